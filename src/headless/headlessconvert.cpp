#include "headlessconvert.h"

#include "base/orventoerror.h"
#include "base/quitsignals.h"
#include "consolebatch.h"
#include "core/conversion/encodeplan.h"
#include "core/conversion/encoderabilities.h"
#include "core/filelist/filearguments.h"
#include "core/logs/errorlog.h"
#include "core/media/mediaframework.h"
#include "core/profiles/convertprofiles.h"
#include "core/recompress/recompressor.h"
#include "session/batchsession.h"
#include "settings/globals.h"
#include "settings/settings.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
constexpr int UsageExit = 2;
// How long re-compressions still running at a signal may take to close
// their files.
constexpr std::chrono::milliseconds SignalFinishWait { 1000 };

void PrintLine(std::FILE *stream, const QString &text)
{
    const QByteArray line = (text + u'\n').toLocal8Bit();
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stream);
    std::fflush(stream);
}

QString SignalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGINT:
        return u"SIGINT"_s;
    case SIGTERM:
        return u"SIGTERM"_s;
    case SIGHUP:
        return u"SIGHUP"_s;
    default:
        return u"a signal"_s;
    }
}

// One run: the batch converts every file there is, and the loop ends once
// the batch and the re-compressions it started are over.
class THeadlessRun
{
public:
    THeadlessRun(const TConvertOptions &options, const QString &profile)
        : m_options(options)
        , m_batch(profile, options.Json, stdout, stderr, isatty(STDERR_FILENO) == 1)
        , m_recompressor(m_batch)
    {
        // Whatever would have asked or told the user goes to the streams.
        SetUserDialogs(&m_batch);
        m_batch.SetOnChange([this] { CheckEndSoon(); });
        QObject::connect(
            &m_quitSignals, &TQuitSignals::received, &m_loop, [this](int signal) { Stop(signal); });
        QObject::connect(
            &m_recompressor, &TRecompressor::RecompressionFinished, &m_loop, [this] { CheckEndSoon(); });
    }

    ~THeadlessRun() { SetUserDialogs(nullptr); }
    THeadlessRun(const THeadlessRun &) = delete;
    THeadlessRun &operator=(const THeadlessRun &) = delete;

    int Run(const QStringList &files)
    {
        for (const QString &file : files)
            Collect(file);
        QMetaObject::invokeMethod(
            &m_loop, [this] { StartBatch(); }, Qt::QueuedConnection);
        const int code = m_loop.exec();
        m_session.reset();
        return code;
    }

private:
    void Collect(const QString &file)
    {
        const QFileInfo info(file);
        if (IsSkippedWhenAdding(file))
            m_batch.Reject(file, TJobState::Skipped, u"a .wav file is not converted"_s);
        else if (!info.exists())
            m_batch.Reject(file, TJobState::Failed, u"no such file"_s);
        else if (!info.isFile())
            m_batch.Reject(file, TJobState::Failed, u"it is not a regular file; only files are converted"_s);
        else
            m_batch.AddRow(file, m_options.Range);
    }

    void StartBatch()
    {
        if (m_stopped)
            return;
        TBatchSession::TOptions options;
        options.Adjust = [this](TBatchSettings &settings) {
            settings.Jobs = EffectiveJobs(m_options.Jobs, QThread::idealThreadCount());
            settings.ExistingOutputs = m_options.ExistingOutputs;
            settings.MaxFileSize = m_options.MaxFileSize;
            settings.Loudness = m_options.Loudness;
            settings.TooLong = m_options.TooLong;
            if (m_options.QualityFloor)
                settings.QualityFloor = *m_options.QualityFloor;
            // Nobody waits on a box here: an output is read while the next
            // file converts.
            settings.NextStartsWhileJudging = true;
        };
        m_session = std::make_unique<TBatchSession>(m_batch, m_batch, m_recompressor, ErrorLog, options);
        m_driver = &m_session->Driver();
        try {
            m_driver->Go();
        } catch (const OrventoError &error) {
            m_batch.showError(error.message());
        }
        CheckEndSoon();
    }

    // Looked at once the step that may have ended the batch has returned:
    // the batch's closing report runs after its last row's end.
    void CheckEndSoon()
    {
        QMetaObject::invokeMethod(
            &m_loop, [this] { CheckEnd(); }, Qt::QueuedConnection);
    }

    void CheckEnd()
    {
        if (m_stopped || !m_driver)
            return;
        if (m_driver->Phase() != TBatchDriver::TPhase::Idle || m_driver->IsEncoding() || m_driver->IsJudging()
            || m_recompressor.RunningCount() > 0)
            return;
        Finish();
    }

    void Finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        m_batch.PrintSummary();
        m_loop.exit(m_batch.AllConverted() ? 0 : 1);
    }

    // Ctrl+C or a kill: the encoders stop and their unfinished outputs go;
    // what is converted stays, and so do the failures logged so far.
    void Stop(int signal)
    {
        if (m_stopped || m_finished)
            return;
        m_stopped = true;
        const QStringList checked = m_driver ? m_driver->FilesBeingJudged() : QStringList();
        if (m_driver)
            m_driver->Shutdown();
        m_batch.ReportConvertingStopped(
            u"stopped by %1; the unfinished output was deleted"_s.arg(SignalName(signal)), checked,
            u"stopped by %1 while its output was being checked; the output was deleted unchecked"_s.arg(
                SignalName(signal)));
        m_recompressor.FinishAll(SignalFinishWait);
        try {
            if (ErrorLog.count() > 0)
                SaveLogLines(ErrorLog.lines());
        } catch (const OrventoError &error) {
            m_batch.showError(error.message());
        }
        m_batch.PrintSummary();
        m_finished = true;
        m_loop.exit(128 + signal);
    }

    const TConvertOptions &m_options;
    QEventLoop m_loop;
    TConsoleBatch m_batch;
    TRecompressor m_recompressor;
    TQuitSignals m_quitSignals;
    std::unique_ptr<TBatchSession> m_session;
    TBatchDriver *m_driver = nullptr;
    bool m_stopped = false;
    bool m_finished = false;
};

// The profile to convert with: the one asked for, or the first. Empty,
// after saying why, when there is none; `code` is the exit code then.
QString ChooseProfile(const QString &asked, int &code)
{
    QStringList names;
    try {
        names = ConvertibleProfileNames();
    } catch (const OrventoError &error) {
        PrintLine(stderr, u"orvento: error: "_s + error.message());
        code = 1;
        return QString();
    }
    if (asked.isEmpty() && !names.isEmpty())
        return names.first();
    if (names.contains(asked))
        return asked;
    if (asked.isEmpty()) {
        PrintLine(stderr,
            u"orvento: error: the catalogue \"%1\" offers no profile to convert with"_s.arg(
                ProfilesDefPath()));
        code = 1;
    } else {
        PrintLine(stderr,
            u"orvento: unknown profile \"%1\". Try \"orvento --list-profiles\" for the profiles."_s.arg(
                asked));
        code = UsageExit;
    }
    return QString();
}
// The settings a run reads: the encoder's, the priority's. False, after
// saying why, when they cannot be read.
bool LoadRunSettings()
{
    try {
        GlobalVars.EncoderPath = DefaultEncoderPath();
        SetDefaultSettings();
        LoadSettings();
    } catch (const OrventoError &error) {
        PrintLine(stderr, u"orvento: error: "_s + error.message());
        return false;
    }
    return true;
}

// Why the profile called `name` cannot be converted here; empty when it
// can (or when it cannot be read: the conversion says why).
QString Unavailable(const QString &name)
{
    try {
        const std::optional<TXMLProfileType> profile = FindProfile(LoadProfilesDef(ProfilesDefPath()), name);
        return profile ? ProfileUnavailable(ResolvedEncoderPath(), *profile) : QString();
    } catch (const OrventoError &) {
        return QString();
    }
}
} // namespace

int RunHeadlessConversion(const TConvertOptions &options)
{
    // A folder that gives nothing is said, not passed over in silence.
    for (const QString &path : options.Paths) {
        if (QFileInfo(path).isDir() && FilesOfPaths({ path }).isEmpty())
            PrintLine(stderr, u"orvento: "_s + EscapedForTerminal(u"no files in the folder %1"_s.arg(path)));
    }
    const QStringList files = FilesOfPaths(options.Paths);
    if (files.isEmpty()) {
        PrintLine(stderr, u"orvento: nothing to convert. Try \"orvento --help\" for more information."_s);
        return UsageExit;
    }
    int code = 0;
    const QString profile = ChooseProfile(options.Profile, code);
    if (profile.isEmpty())
        return code;
    if (!LoadRunSettings())
        return 1;
    // A profile this machine cannot encode converts nothing.
    if (const QString missing = Unavailable(profile); !missing.isEmpty()) {
        PrintLine(stderr, u"orvento: error: "_s + ProfileUnavailableText(profile, missing));
        return 1;
    }
    // Passes' folders of runs that were killed mid-file.
    SweepStaleFitFolders();
    // GStreamer starts with the first re-compression, if any.
    const auto shutdown = qScopeGuard([] { ShutdownMediaFramework(); });
    THeadlessRun run(options, profile);
    return run.Run(files);
}

int ListConvertibleProfiles()
{
    QStringList names;
    try {
        names = ConvertibleProfileNames();
    } catch (const OrventoError &error) {
        PrintLine(stderr, u"orvento: error: "_s + error.message());
        return 1;
    }
    if (!LoadRunSettings())
        return 1;
    // The names alone on standard output, for scripts; what cannot be used
    // here is said on standard error.
    for (const QString &name : names) {
        if (const QString missing = Unavailable(name); missing.isEmpty())
            PrintLine(stdout, name);
        else
            PrintLine(stderr, u"orvento: unavailable: %1 (%2)"_s.arg(name, missing));
    }
    return 0;
}
