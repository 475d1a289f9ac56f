#include "mediaquery.h"

#include "base/parentdeath.h"
#include "base/programdir.h"

#include <algorithm>
#include <csignal>
#include <QProcess>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString &helperOverride()
{
    static QString path;
    return path;
}

// No report comes near this; a helper that writes more has gone wrong.
constexpr qsizetype MaxOutput = 16 * 1024 * 1024;

// The helper's exit code for a file it cannot read (mediainfohelper.cpp).
constexpr int CannotRead = 3;

// Whole seconds of processor time, at least one.
rlim_t cpuSeconds(std::chrono::milliseconds limit)
{
    return rlim_t(std::max<std::int64_t>(1, (limit.count() + 999) / 1000));
}

// In the child, before exec: the limit of work (SIGXCPU, then SIGKILL a
// second later) and no core file from the signal. Async-signal-safe only.
void limitChild(rlim_t seconds)
{
    const rlimit cpu { seconds, seconds + 1 };
    setrlimit(RLIMIT_CPU, &cpu);
    const rlimit core { 0, 0 };
    setrlimit(RLIMIT_CORE, &core);
}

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
    , m_process(new QProcess(this))
{
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] { giveUp(TOutcome::RanOver); });
    connect(m_process, &QProcess::readyReadStandardOutput, this, &TMediaQuery::readOutput);
    connect(m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        helperEnded(exitCode, status == QProcess::CrashExit);
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            giveUp(TOutcome::Failed);
    });

    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    const pid_t program = getpid();
    const rlim_t seconds = cpuSeconds(limit);
    m_process->setChildProcessModifier([program, seconds] {
        DieWithParent(program);
        limitChild(seconds);
    });
    m_limit.start(WallClockLimit(limit));
    // The file is one argument after the mode: the helper has no options, so
    // no name can become one.
    m_process->start(MediaInfoHelperPath(), { kind == TKind::Streams ? u"streams"_s : u"report"_s, path });
}

TMediaQuery::~TMediaQuery()
{
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

void TMediaQuery::readOutput()
{
    m_output += m_process->readAllStandardOutput();
    if (m_output.size() > MaxOutput)
        giveUp(TOutcome::Failed);
}

// A helper ended by its limit of work dies of SIGXCPU (or of SIGKILL, one
// second on); QProcess gives the signal as the exit code of a crash.
void TMediaQuery::helperEnded(int exitCode, bool crashed)
{
    if (IsFinished())
        return;
    m_limit.stop();
    readOutput();
    if (IsFinished())
        return;
    if (crashed) {
        finish(exitCode == SIGXCPU || exitCode == SIGKILL ? TOutcome::RanOver : TOutcome::Failed);
        return;
    }
    if (exitCode == CannotRead) {
        finish(TOutcome::Unreadable);
        return;
    }
    if (exitCode != 0) {
        finish(TOutcome::Failed);
        return;
    }
    if (m_kind == TKind::Streams) {
        m_streams = ParseStreamsOutput(m_output);
        finish(m_streams ? TOutcome::Read : TOutcome::Failed);
    } else {
        m_report = QString::fromUtf8(m_output);
        finish(TOutcome::Read);
    }
}

void TMediaQuery::giveUp(TOutcome outcome)
{
    if (IsFinished())
        return;
    m_limit.stop();
    if (m_process->state() != QProcess::NotRunning)
        m_process->kill();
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
