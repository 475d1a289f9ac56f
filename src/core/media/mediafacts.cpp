#include "mediafacts.h"

#include <algorithm>
#include <QFileInfo>

TMediaFacts::TMediaFacts(QObject *parent)
    : QObject(parent)
{ }

TMediaFacts::~TMediaFacts()
{
    CancelAll();
}

std::optional<TMediaReading> TMediaFacts::Known(const QString &path) const
{
    const auto found = m_known.constFind(path);
    if (found == m_known.cend())
        return std::nullopt;
    return found->Reading;
}

std::optional<double> TMediaFacts::KnownDuration(const QString &path) const
{
    const auto found = m_known.constFind(path);
    return found == m_known.cend() ? std::nullopt : found->Reading.Duration();
}

void TMediaFacts::Request(const QString &path, std::chrono::milliseconds limit, bool first)
{
    if (IsPending(path))
        return;
    const auto found = m_known.constFind(path);
    if (found != m_known.cend()) {
        const QFileInfo info(path);
        if (info.size() == found->Size && info.lastModified() == found->Modified)
            return;
    }
    if (first)
        m_waiting.prepend({ path, limit });
    else
        m_waiting.append({ path, limit });
    StartNext();
}

bool TMediaFacts::IsPending(const QString &path) const
{
    return m_running.contains(path)
        || std::any_of(m_waiting.begin(), m_waiting.end(), [&path](const TWaiting &w) { return w.Path == path; });
}

void TMediaFacts::ForgetIncomplete()
{
    m_known.removeIf([](const auto &entry) { return !entry.value().Reading.Completed; });
}

void TMediaFacts::CancelAll()
{
    m_waiting.clear();
    const QList<TMediaQuery *> running = m_running.values();
    m_running.clear();
    qDeleteAll(running);
}

void TMediaFacts::StartNext()
{
    while (m_running.size() < ReadingsAtOnce && !m_waiting.isEmpty()) {
        const TWaiting next = m_waiting.takeFirst();
        auto *query = new TMediaQuery(TMediaQuery::TKind::Streams, next.Path, next.Limit, this);
        m_running.insert(next.Path, query);
        ++m_started;
        // Queued, and to the query itself: the slot lets go of the query,
        // which is emitting, and a query deleted before the slot runs takes
        // its call with it.
        connect(query, &TMediaQuery::finished, query, [this, query] { Finished(query); }, Qt::QueuedConnection);
    }
}

void TMediaFacts::Finished(TMediaQuery *query)
{
    const QString path = query->Path();
    if (m_running.value(path) != query)
        return;
    m_running.remove(path);
    // The file as it was read: its size and time from before the reading
    // would be as good, and a file that changes meanwhile is read anew at
    // the next request either way.
    const QFileInfo info(path);
    m_known.insert(path, { info.size(), info.lastModified(), { query->Completed(), query->Streams() } });
    query->deleteLater();
    StartNext();
    Q_EMIT Read(path);
}
