#include "playabilitychecker.h"

#include "base/orventoerror.h"
#include "discoveryjob.h"
#include "playability.h"

TPlayabilityChecker::TPlayabilityChecker(QObject *parent)
    : QObject(parent)
{
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, [this] { finish(m_runningTest, false); });
}

TPlayabilityChecker::~TPlayabilityChecker()
{
    abandonRunning();
}

void TPlayabilityChecker::check(const QString &path)
{
    m_queue.push_back(path);
    startNext();
}

void TPlayabilityChecker::cancel()
{
    m_queue.clear();
    abandonRunning();
}

bool TPlayabilityChecker::isBusy() const
{
    return m_testing || !m_queue.empty();
}

void TPlayabilityChecker::startNext()
{
    if (m_testing || m_queue.empty())
        return;
    m_runningPath = m_queue.front();
    m_queue.pop_front();
    m_testing = true;
    const quint64 test = ++m_runningTest;
    // The result comes back as an event to this object: the job calls this
    // only until it is abandoned, which cancel() and the destructor do first,
    // and an event still queued then dies with the object.
    const auto report = [this, test](bool playable) {
        QMetaObject::invokeMethod(
            this, [this, test, playable] { finish(test, playable); }, Qt::QueuedConnection);
    };
    const auto limit = PlayabilityTimeLimit();
    try {
        m_running = DiscoveryJob::start(m_runningPath, limit, report);
        m_watchdog.start(DiscoveryWatchdogTime(limit));
    } catch (const OrventoError &) {
        report(false);
    }
}

void TPlayabilityChecker::finish(quint64 test, bool playable)
{
    if (!m_testing || test != m_runningTest)
        return;
    abandonRunning();
    const QString path = std::exchange(m_runningPath, QString());
    // The next test starts before the report, so that a file queued by a
    // receiver of `checked` comes after those already waiting, and a
    // receiver that destroys the checker finds nothing left to do.
    startNext();
    Q_EMIT checked(path, playable);
}

void TPlayabilityChecker::abandonRunning()
{
    m_watchdog.stop();
    if (m_running) {
        m_running->abandon();
        m_running.reset();
    }
    m_testing = false;
}
