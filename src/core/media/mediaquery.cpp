#include "mediaquery.h"

#include "base/parentdeath.h"
#include "base/programdir.h"

#include <algorithm>
#include <csignal>
#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QString &helperOverride()
{
    static QString path;
    return path;
}

// No report comes near this; a helper that writes more has gone wrong.
constexpr qsizetype MaxOutput = 16 * 1024 * 1024;

// The helper's answer for a file it cannot read (mediainfohelper.cpp).
constexpr int CannotRead = 3;

// Helpers kept between readings, and how long they wait for the next one.
constexpr std::size_t MaxIdleHelpers = 4;
constexpr std::chrono::seconds IdleHelperLife { 60 };
// How long the program's end waits for a helper to go (milliseconds).
constexpr int IdleHelperEndWait = 500;

// Whole seconds of processor time, at least one.
long cpuSeconds(std::chrono::milliseconds limit)
{
    return long(std::max<std::int64_t>(1, (limit.count() + 999) / 1000));
}

// The helpers that serve readings one after another ("orvento-mediainfo
// serve"), so that a reading costs no process start and no loading of
// MediaInfo: taken for a reading, given back when its answer is complete,
// thrown away when the reading ends otherwise (its limit, a crash, the
// query destroyed). A helper dies with the program, as every child does.
// Belongs to the thread of the application object.
class TMediaHelpers final : public QObject
{
public:
    static TMediaHelpers &Instance()
    {
        static QPointer<TMediaHelpers> helpers;
        if (!helpers)
            helpers = new TMediaHelpers(QCoreApplication::instance());
        return *helpers;
    }

    // An idle helper of `program`, or a new one (possibly failing to start:
    // then it is not running).
    QProcess *Take(const QString &program)
    {
        for (auto it = m_idle.begin(); it != m_idle.end(); ++it) {
            QProcess *helper = *it;
            if (helper->program() == program && helper->state() == QProcess::Running) {
                m_idle.erase(it);
                helper->disconnect(this);
                return helper;
            }
        }
        auto *helper = new QProcess(this);
        helper->setStandardErrorFile(QProcess::nullDevice());
        const pid_t program_ = getpid();
        helper->setChildProcessModifier([program_] {
            DieWithParent(program_);
            // A reading that uses up its processor time ends the helper with
            // SIGXCPU: no core file of it.
            const rlimit noCore { 0, 0 };
            setrlimit(RLIMIT_CORE, &noCore);
        });
        helper->start(program, { u"serve"_s });
        return helper;
    }

    void Give(QProcess *helper)
    {
        helper->disconnect();
        if (m_idle.size() >= MaxIdleHelpers || helper->state() != QProcess::Running) {
            Close(helper);
            return;
        }
        // One that ends while idle is simply forgotten.
        connect(helper, &QProcess::finished, this, [this, helper] {
            m_idle.erase(std::remove(m_idle.begin(), m_idle.end(), helper), m_idle.end());
            helper->deleteLater();
        });
        m_idle.push_back(helper);
        m_expiry.start(IdleHelperLife);
    }

    void Discard(QProcess *helper)
    {
        helper->disconnect();
        if (helper->state() != QProcess::NotRunning)
            helper->kill();
        connect(helper, &QProcess::finished, helper, &QObject::deleteLater);
        if (helper->state() == QProcess::NotRunning)
            helper->deleteLater();
    }

    void CloseIdle()
    {
        const std::vector<QProcess *> idle = std::exchange(m_idle, {});
        for (QProcess *helper : idle) {
            helper->disconnect(this);
            Close(helper);
        }
    }

    int IdleCount() const { return int(m_idle.size()); }

    // The program ends: an idle helper ends at the end of its input, one
    // still reading is killed; none is left behind or unreaped.
    ~TMediaHelpers() override
    {
        const QList<QProcess *> helpers = findChildren<QProcess *>(Qt::FindDirectChildrenOnly);
        for (QProcess *helper : helpers) {
            helper->disconnect();
            if (helper->state() == QProcess::NotRunning)
                continue;
            const bool idle = std::find(m_idle.cbegin(), m_idle.cend(), helper) != m_idle.cend();
            if (idle) {
                helper->closeWriteChannel();
                if (helper->waitForFinished(IdleHelperEndWait))
                    continue;
            }
            helper->kill();
            helper->waitForFinished(IdleHelperEndWait);
        }
    }

private:
    explicit TMediaHelpers(QObject *parent)
        : QObject(parent)
    {
        m_expiry.setSingleShot(true);
        connect(&m_expiry, &QTimer::timeout, this, &TMediaHelpers::CloseIdle);
    }

    // The end of its input ends a helper between readings.
    void Close(QProcess *helper)
    {
        connect(helper, &QProcess::finished, helper, &QObject::deleteLater);
        helper->closeWriteChannel();
        if (helper->state() == QProcess::NotRunning)
            helper->deleteLater();
    }

    std::vector<QProcess *> m_idle;
    QTimer m_expiry;
};

} // namespace

QString MediaInfoHelperPath()
{
    const QString &path = helperOverride();
    return path.isEmpty() ? ProgramDirectory() + u"orvento-mediainfo"_s : path;
}

void SetMediaInfoHelperPath(const QString &path)
{
    helperOverride() = path;
}

void CloseIdleMediaHelpers()
{
    TMediaHelpers::Instance().CloseIdle();
}

int IdleMediaHelpers()
{
    return TMediaHelpers::Instance().IdleCount();
}

std::optional<TMediaStreams> ParseStreamsOutput(const QByteArray &text)
{
    TMediaStreams streams;
    bool video = false;
    bool audio = false;
    for (const QByteArray &line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        const qsizetype blank = line.indexOf(' ');
        if (blank <= 0)
            return std::nullopt;
        const QByteArray name = line.left(blank);
        const QByteArray value = line.mid(blank + 1);
        bool ok = false;
        if (name == "video") {
            streams.VideoStreams = value.toInt(&ok);
            video = ok;
        } else if (name == "audio") {
            streams.AudioStreams = value.toInt(&ok);
            audio = ok;
        } else if (name == "duration") {
            // QByteArray reads numbers with ".", whatever the locale.
            const double seconds = value.toDouble(&ok);
            if (ok && seconds >= 0)
                streams.DurationSeconds = seconds;
        }
        if (!ok)
            return std::nullopt;
    }
    if (!video || !audio)
        return std::nullopt;
    return streams;
}

std::chrono::milliseconds TMediaQuery::WallClockLimit(std::chrono::milliseconds limit)
{
    return std::chrono::seconds(cpuSeconds(limit)) * 2 + std::chrono::seconds(5);
}

TMediaQuery::TMediaQuery(TKind kind, const QString &path, std::chrono::milliseconds limit, QObject *parent)
    : QObject(parent)
    , m_kind(kind)
    , m_path(path)
{
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] { giveUp(TOutcome::RanOver); });
    m_limit.start(WallClockLimit(limit));

    m_process = TMediaHelpers::Instance().Take(MediaInfoHelperPath());
    if (m_process->state() == QProcess::NotRunning) {
        giveUp(TOutcome::Failed);
        return;
    }
    connect(m_process, &QProcess::readyReadStandardOutput, this, &TMediaQuery::readOutput);
    connect(m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        helperEnded(exitCode, status == QProcess::CrashExit);
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            giveUp(TOutcome::Failed);
    });
    // The path travels with its length: it may hold any character, and no
    // name can become anything but the file to read.
    const QByteArray name = QFile::encodeName(path);
    m_process->write((kind == TKind::Streams ? "streams " : "report ") + QByteArray::number(cpuSeconds(limit))
        + ' ' + QByteArray::number(name.size()) + '\n' + name);
}

TMediaQuery::~TMediaQuery()
{
    if (m_process)
        TMediaHelpers::Instance().Discard(m_process);
}

// The answer is a line "CODE LENGTH" and LENGTH bytes.
void TMediaQuery::readOutput()
{
    if (!m_process)
        return;
    m_output += m_process->readAllStandardOutput();
    if (m_output.size() > MaxOutput) {
        giveUp(TOutcome::Failed);
        return;
    }
    const qsizetype lineEnd = m_output.indexOf('\n');
    if (lineEnd < 0)
        return;
    const QList<QByteArray> header = m_output.left(lineEnd).split(' ');
    bool codeOk = false;
    bool lengthOk = false;
    const int code = header.value(0).toInt(&codeOk);
    const qsizetype length = header.value(1).toLongLong(&lengthOk);
    if (header.size() != 2 || !codeOk || !lengthOk || length < 0) {
        giveUp(TOutcome::Failed);
        return;
    }
    if (m_output.size() - lineEnd - 1 < length)
        return;
    const QByteArray answer = m_output.mid(lineEnd + 1, length);
    m_limit.stop();
    TMediaHelpers::Instance().Give(std::exchange(m_process, nullptr));
    if (code == CannotRead) {
        finish(TOutcome::Unreadable);
    } else if (code != 0) {
        finish(TOutcome::Failed);
    } else if (m_kind == TKind::Streams) {
        m_streams = ParseStreamsOutput(answer);
        finish(m_streams ? TOutcome::Read : TOutcome::Failed);
    } else {
        m_report = QString::fromUtf8(answer);
        finish(TOutcome::Read);
    }
}

// A helper ended by its limit of work dies of SIGXCPU (or of SIGKILL);
// QProcess gives the signal as the exit code of a crash.
void TMediaQuery::helperEnded(int exitCode, bool crashed)
{
    if (IsFinished() || !m_process)
        return;
    readOutput();
    if (IsFinished())
        return;
    giveUp(crashed && (exitCode == SIGXCPU || exitCode == SIGKILL) ? TOutcome::RanOver : TOutcome::Failed);
}

void TMediaQuery::giveUp(TOutcome outcome)
{
    if (IsFinished())
        return;
    m_limit.stop();
    if (m_process)
        TMediaHelpers::Instance().Discard(std::exchange(m_process, nullptr));
    finish(outcome);
}

// Settled now, announced from the event loop: a helper that fails to start
// fails inside the constructor, before anyone could connect.
void TMediaQuery::finish(TOutcome outcome)
{
    m_outcome = outcome;
    m_output.clear();
    QMetaObject::invokeMethod(this, &TMediaQuery::finished, Qt::QueuedConnection);
}
