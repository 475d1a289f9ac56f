#include "core/conversion/batchdriver.h"

#include "base/orventoerror.h"
#include "base/sizetext.h"
#include "base/workfile.h"
#include "core/conversion/encoderpriority.h"
#include "core/conversion/sizefit.h"
#include "core/logs/errorlog.h"
#include "core/process/redirect.h"
#include "core/profiles/convertprofiles.h"
#include "core/profiles/encodercommandline.h"
#include "userdialogs/userdialogs.h"

#include <algorithm>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QTimer>
#include <utility>

using namespace Qt::StringLiterals;

// A file fitted under a size limit: a first pass, then second passes at the
// rates the search asks for, each into the job's own temporary folder,
// until one output is kept (copied into the job's work file) or the fitting
// fails. The folder, with the encoder's pass log and every try, goes with
// the job, however it ends.
struct TBatchDriver::TFitting
{
    QString Profile;
    // The profile's sound, for the audio's rate once the duration is known.
    int Frequency = 0;
    int Channels = 0;
    // The limit and the lowest rates from the start, the duration and the
    // audio's rate once it has been read.
    TFitInput Input;
    QList<TFitTry> Tries;
    TWorkFolder Folder;
    // 0 while the input's duration is read, then 1 for the first pass and
    // 2 for a second one.
    int Pass = 0;
    // The video rate of the second pass that runs.
    double Rate = 0;
    // The last part of what the running pass printed.
    QByteArray Report;
    // How long a first pass takes against a second one: measured once
    // both have run.
    double FirstPassWeight = 0.6;
    std::chrono::steady_clock::time_point PassStarted;
    double FirstPassMs = 0;
    // Why the output could not be fitted.
    QString Failure;

    QString PassLog() const { return Folder.FilePath(u"pass"_s); }
    QString FirstPassOutput() const { return Folder.FilePath(u"first.3gp"_s); }
    QString TryOutput(qsizetype index) const { return Folder.FilePath(u"try%1.3gp"_s.arg(index + 1)); }
};

// One row of the batch, from its encoder's start until its verdict.
struct TBatchDriver::TJob
{
    std::uint64_t Id = 0;
    TFileItem Item;
    // Its row when it started (0-based), and its place in the list (from 1).
    int Row = 0;
    int Position = 0;
    // The batch (m_batchSerial) it belongs to.
    std::uint64_t Batch = 0;
    // Its encoder's runner; another job's once this one's encoder has ended.
    TRedirector *Runner = nullptr;
    TEncoderProgress Progress;
    TEncodingSpeed Speed;
    TStallGuard Guard;
    std::unique_ptr<QTimer> StallTimer = std::make_unique<QTimer>();
    bool StoppedByUser = false;
    // The stall guard killed its encoder.
    bool Stalled = false;
    // Its encoder has ended: the job is being judged.
    bool Ended = false;
    TOutputFacts Facts;
    // The hidden file its output is made in, moved to the output's name
    // once judged converted; and whether the user chose to replace what is
    // at that name.
    TWorkFile Work;
    bool Replace = false;
    std::unique_ptr<TMediaQuery> OutputQuery;
    // Only for a file with a size limit.
    std::unique_ptr<TFitting> Fit;

    QString FullPath() const { return Item.FullPath(); }
};

namespace {

const QString informationCaption = u"Information"_s;

// How long the end of the program waits for a killed encoder to go.
constexpr int ShutdownWaitMs = 2000;

// What a pass prints that is kept for its verdict: the sizes come last.
constexpr qsizetype FitReportBytes = 8192;

// Counts the steps under way, so that the close query can see that one of
// them waits on a dialog.
class TStepGuard
{
public:
    explicit TStepGuard(int &depth)
        : m_depth(depth)
    {
        ++m_depth;
    }
    ~TStepGuard() { --m_depth; }
    TStepGuard(const TStepGuard &) = delete;
    TStepGuard &operator=(const TStepGuard &) = delete;

private:
    int &m_depth;
};

// `name` with its extension (from its last ".") replaced by `extension`;
// a name without one gets it appended.
QString WithExtension(const QString &name, const QString &extension)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return (dot < 0 ? name : name.left(dot)) + extension;
}

// Something is at `path`: a file, a folder, or a link, even a dangling one
// (the encoder would write through it).
bool Occupied(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

TMediaReading ReadingOf(const TMediaQuery &query)
{
    return { query.Completed(), query.Streams() };
}

qint64 MillisecondsOf(std::chrono::steady_clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// The encoder writes the job's work file, which it finds there (empty) and
// must not ask about; its name says nothing of the format.
TEncoderLineExtras WorkFileExtras(const TWorkFile &work)
{
    TEncoderLineExtras extras;
    extras.ArgumentsBeforeOutput = { u"-f"_s, u"3gp"_s, u"-y"_s };
    extras.Output = work.Path();
    return extras;
}

TJobState StateOf(TVerdict verdict)
{
    switch (verdict) {
    case TVerdict::Converted:
        return TJobState::Converted;
    case TVerdict::NoVerdict:
        return TJobState::Unchecked;
    case TVerdict::Failed:
        return TJobState::Failed;
    case TVerdict::Unfinished:
        return TJobState::Stopped;
    }
    return TJobState::None;
}

} // namespace

TBatchDriver::TBatchDriver(std::unique_ptr<TRedirector> runner, TErrorLog &errorLog, IUserDialogs &dialogs,
    IBatchView &view, IRecompressor &recompressor, TSettingsSource settings)
    : m_errorLog(errorLog)
    , m_dialogs(dialogs)
    , m_view(view)
    , m_recompressor(recompressor)
    , m_settingsSource(std::move(settings))
    , m_overwrite(dialogs)
{
    m_runners.push_back(std::move(runner));
}

// The runners go first, while everything their handlers use still exists;
// they raise no event once their destructors have begun.
TBatchDriver::~TBatchDriver()
{
    m_runners.clear();
}

TBatchSettings TBatchDriver::ReadSettings() const
{
    TBatchSettings settings = m_settingsSource ? m_settingsSource() : TBatchSettings();
    settings.Jobs = std::max(settings.Jobs, 1);
    return settings;
}

void TBatchDriver::Go()
{
    const TStepGuard guard(m_stepDepth);
    // The running files, the log and the position stay as they are.
    if (IsEncoding())
        throw OrventoError(u"Cannot change InititalPriority while process is active"_s);
    if (!CheckEncoderExists())
        return;
    m_errorLog.clear();
    m_overwrite.ForgetAnswers();
    StartBatch();
}

void TBatchDriver::Encode()
{
    const TStepGuard guard(m_stepDepth);
    m_overwrite.ForgetAnswers();
    if (!CheckEncoderExists())
        return;
    if (m_view.FileCount() == 0) {
        m_dialogs.showMessageBox(u"There are no files to encode!"_s, u"Hint"_s, MB_ICONWARNING);
        return;
    }
    if (!CheckInputOutputDiffer(u".3gp"_s))
        return;
    if (!ConfirmOverwrite(u".3gp"_s)) {
        m_overwrite.ForgetAnswers();
        return;
    }
    StartBatch();
}

void TBatchDriver::Stop()
{
    const TStepGuard guard(m_stepDepth);
    if (!IsEncoding() && !IsJudging()) {
        m_dialogs.showDialog(u"No running extracting process!"_s, informationCaption,
            TMsgDlgType::mtInformation, TMsgDlgBtn::mbOK, {});
        return;
    }
    if (m_dialogs.showMessageBox(u"Are you sure to stop converting files?"_s, u"Stop converting files?"_s,
            MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return;
    // The question ran an event loop: the encoders may have ended, or the
    // next files started, which are then the ones to stop. A file being
    // judged keeps its verdict; the batch stops after it.
    if (!IsEncoding() && !IsJudging())
        return;
    CancelBatch();
}

bool TBatchDriver::CanClose()
{
    if (IsEncoding()) {
        m_dialogs.showDialog(u"Please Stop the extract process first!"_s, informationCaption,
            TMsgDlgType::mtInformation, TMsgDlgBtn::mbOK, {});
        return false;
    }
    return m_stepDepth == 0;
}

// A file being fitted counts from its start to its verdict, also while its
// duration is read and between its passes.
bool TBatchDriver::IsEncoding() const
{
    return std::any_of(m_runners.begin(), m_runners.end(), [](const auto &runner) {
        return runner->IsProcessActive();
    }) || std::any_of(m_jobs.begin(), m_jobs.end(), [](const auto &job) { return !job->Ended; });
}

bool TBatchDriver::IsJudging() const
{
    return std::any_of(m_jobs.begin(), m_jobs.end(), [](const auto &job) { return job->Ended; });
}

QStringList TBatchDriver::FilesBeingJudged() const
{
    QStringList files;
    for (const auto &job : m_jobs) {
        if (job->Ended)
            files << job->FullPath();
    }
    return files;
}

int SweepStaleFitFolders()
{
    return SweepStaleWorkFolders(QDir::tempPath(), FitFolderPrefix.toString());
}

void TBatchDriver::Shutdown()
{
    m_shutDown = true;
    WindDown(TEnd::Shutdown);
}

// The view learns when a batch begins and when it is over, however it ends.
void TBatchDriver::SetPhase(TPhase phase)
{
    const bool wasActive = m_phase != TPhase::Idle;
    m_phase = phase;
    if (wasActive != (phase != TPhase::Idle))
        m_view.BatchActive(phase != TPhase::Idle);
}

void TBatchDriver::StartBatch()
{
    const TStepGuard guard(m_stepDepth);
    if (m_shutDown)
        return;
    if (IsEncoding())
        throw OrventoError(u"Cannot change InititalPriority while process is active"_s);
    // This batch takes over from files still being judged: their outputs
    // stay as they are, without a verdict.
    WindDown(TEnd::TakenOver);
    m_settings = ReadSettings();
    m_batchIndex = 0;
    ++m_batchSerial;
    m_judgedFiles = 0;
    m_failedFiles = 0;
    m_endedSeconds = 0;
    m_failureBoxes = 0;
    m_media.clear();
    m_claimedOutputs.clear();
    m_durationRow = 0;
    SetPhase(TPhase::Running);
    for (int row = 0; row < m_view.FileCount(); ++row)
        m_view.SetRowState(row, TJobState::Waiting, QString());
    StartNextFiles();
}

// Starts files in list order while runners are free. Only one call a batch
// does so at a time: a question at a file's turn runs an event loop, in
// which other encoders end and would start files of their own (a batch that
// takes over in that loop starts its own).
void TBatchDriver::StartNextFiles()
{
    const std::uint64_t batch = m_batchSerial;
    if (m_startingBatch == batch)
        return;
    const TStepGuard guard(m_stepDepth);
    const QScopedValueRollback starting(m_startingBatch, std::optional(batch));
    while (m_phase == TPhase::Running && !Superseded(batch)) {
        if (m_batchIndex >= m_view.FileCount()) {
            // The report comes last: after every job, and after every
            // "failed" box (the one still open ends in here again).
            if (m_jobs.empty() && m_failureBoxes == 0)
                WindDown(TEnd::Report);
            return;
        }
        if (!FreeRunner() || !StartOneFile(batch))
            return;
    }
}

// The file at BatchIndex: skipped, started, or the batch cancelled. False
// when nothing more is to start now.
bool TBatchDriver::StartOneFile(std::uint64_t batch)
{
    const int index = m_batchIndex;
    const TFileItem item = m_view.FileAt(index);
    const QString input = item.FullPath();
    const QString output = OutputPathFor(input);
    m_view.SelectFile(index);
    if (const QString refusal = RefusalAtTurn(input, output); !refusal.isEmpty()) {
        FailAtTurn(index, item, refusal);
        return true;
    }
    TOverwritePolicy::TAction action
        = m_overwrite.BeforeStart(input, output, Occupied(output), m_settings.ExistingOutputs);
    // A question may have let another batch start or changed the rows.
    if (Superseded(batch))
        return false;
    if (!RowIs(index, item))
        return true;
    if (action == TOverwritePolicy::TAction::Overwrite && !MayReplace(item)) {
        if (Superseded(batch))
            return false;
        if (!RowIs(index, item))
            return true;
        m_view.SetRowState(index, TJobState::Skipped, u"the old output cannot be replaced"_s);
        ++m_batchIndex;
        return true;
    }
    switch (action) {
    case TOverwritePolicy::TAction::Start:
    case TOverwritePolicy::TAction::Overwrite:
        if (TRedirector *runner = FreeRunner()) {
            StartJob(index, item, *runner, action == TOverwritePolicy::TAction::Overwrite);
            return true;
        }
        return false;
    case TOverwritePolicy::TAction::Skip:
        m_view.SetRowState(index, TJobState::Skipped, u"the output exists; skipped"_s);
        ++m_batchIndex;
        return true;
    case TOverwritePolicy::TAction::MustDiffer:
        m_view.SetRowState(index, TJobState::Skipped, u"the input is its own output; skipped"_s);
        ++m_batchIndex;
        return true;
    case TOverwritePolicy::TAction::Refuse:
        m_view.SetRowState(index, TJobState::Failed, u"the output exists; not replaced"_s);
        ++m_batchIndex;
        return true;
    case TOverwritePolicy::TAction::Cancel:
    case TOverwritePolicy::TAction::Ask:
        CancelBatch();
        return false;
    }
    return false;
}

// What no encoder should be started for: something that is no file (a
// FIFO would keep the encoder, and the re-compression after it, waiting
// for ever), and a second file of this batch with the same output, which
// would take the first one's result. An input that is its own output is
// left to the overwrite rule, which says so.
QString TBatchDriver::RefusalAtTurn(const QString &input, const QString &output) const
{
    if (input == output)
        return QString();
    const QFileInfo info(input);
    if (info.exists() && !info.isFile())
        return u"it is not a regular file; only files are converted"_s;
    const auto other = m_claimedOutputs.constFind(output);
    if (other != m_claimedOutputs.cend()) {
        return u"%1 writes the same output %2 in this batch"_s.arg(
            QFileInfo(*other).fileName(), QFileInfo(output).fileName());
    }
    return QString();
}

// A file that fails before its encoder starts: its reason in its row and
// in the log, no "failed" box and no re-compression (nothing is wrong with
// what it holds).
void TBatchDriver::FailAtTurn(int index, const TFileItem &item, const QString &reason)
{
    m_view.SetRowState(index, TJobState::Failed, reason);
    m_errorLog.add(item.FullPath() + u" Encode failed, "_s + reason);
    ++m_batchIndex;
}

// An idle runner that no encoder of the batch uses, made when the batch
// may run more encoders than there are runners.
TRedirector *TBatchDriver::FreeRunner()
{
    const auto limit = std::size_t(m_settings.Jobs);
    // A file being fitted keeps its runner between its passes.
    const auto held = [this](const TRedirector *runner) {
        return std::any_of(m_jobs.begin(), m_jobs.end(),
            [runner](const auto &job) { return job->Runner == runner && !job->Ended; });
    };
    for (std::size_t i = 0; i < m_runners.size() && i < limit; ++i) {
        if (!m_runners[i]->IsProcessActive() && !held(m_runners[i].get()))
            return m_runners[i].get();
    }
    if (m_runners.size() >= limit)
        return nullptr;
    m_runners.push_back(std::make_unique<TRedirector>());
    return m_runners.back().get();
}

void TBatchDriver::StartJob(int index, const TFileItem &item, TRedirector &runner, bool replace)
{
    const QString output = OutputPathFor(item.FullPath());
    // What a run killed while converting this file left goes first.
    SweepStaleWorkFiles(output);
    int error = 0;
    TWorkFile work = TWorkFile::CreateFor(output, &error);
    if (!work.IsOpen()) {
        FailAtTurn(index, item, u"its output cannot be written in its folder: "_s + qt_error_string(error));
        return;
    }
    m_claimedOutputs.insert(output, item.FullPath());
    auto job = std::make_unique<TJob>();
    job->Id = ++m_jobSerial;
    job->Item = item;
    job->Row = index;
    job->Batch = m_batchSerial;
    job->Runner = &runner;
    job->Guard = TStallGuard(m_stallLimit);
    job->Work = std::move(work);
    job->Replace = replace;
    const QString profile = item.ProfileOr(m_view.ChosenProfile());
    try {
        job->Fit = FittingFor(profile);
        if (!job->Fit) {
            runner.SetCommandLine(BuildEncoderCommandLine(
                item.FullPath(), profile, m_settings.EncoderPath, WorkFileExtras(job->Work)));
        }
        runner.SetInitialPriority(PriorityToProcessPriority(m_settings.Priority));
        runner.SetDefaultErrorMode(true);
        runner.SetTerminateOnDestroy(true);
        AttachRunner(*job);
        if (m_settings.Jobs == 1) {
            m_view.SetFileNameLabel(item.FullPath());
            m_shownProgress.reset();
            ShowProgressDisplay(ResetEncoderProgress(job->Progress));
        }
        if (!job->Fit)
            runner.Execute();
    } catch (const OrventoError &error) {
        m_view.SetRowState(index, TJobState::Failed, u"the encoder could not start: "_s + error.message());
        WindDown(TEnd::StartFailed);
        throw;
    }
    ++m_batchIndex;
    job->Position = m_batchIndex;
    // The speed seen so far in the batch, until this encoder shows its own.
    if (!m_jobs.empty())
        job->Speed = m_jobs.back()->Speed;
    const auto now = std::chrono::steady_clock::now();
    RestartEncodingSpeed(job->Speed, MillisecondsOf(now));
    job->Guard.Started(now);
    TJob &started = *job;
    m_jobs.push_back(std::move(job));
    started.StallTimer->setSingleShot(true);
    const std::uint64_t id = started.Id;
    QObject::connect(started.StallTimer.get(), &QTimer::timeout, started.StallTimer.get(), [this, id] {
        for (const auto &job : m_jobs) {
            if (job->Id == id)
                CheckStall(*job);
        }
    });
    if (!started.Fit)
        started.StallTimer->start(m_stallLimit);
    m_view.SetRowWorkFile(index, started.Work.Record());
    m_view.SetRowState(
        index, TJobState::Converting, started.Fit ? u"fitting: reading the duration"_s : QString());
    ShowFileNames();
    ShowTimeLeft();
    ReadInput(item.FullPath());
    if (!m_durationQuery)
        ReadNextWaitingDuration();
    if (started.Fit)
        AdvanceFittings();
}

// The size limit of a file converted with `profile`: the batch's, else the
// profile's own. Nothing for a file without one.
std::unique_ptr<TBatchDriver::TFitting> TBatchDriver::FittingFor(const QString &profile) const
{
    const TXMLProfilesDefType profiles = LoadProfilesDef(ProfilesDefPath());
    const std::optional<TXMLProfileType> found = FindProfile(profiles, profile);
    if (!found)
        return nullptr;
    const qint64 limit = m_settings.MaxFileSize > 0 ? m_settings.MaxFileSize : found->MaxFileSize();
    if (limit <= 0)
        return nullptr;
    auto fit = std::make_unique<TFitting>();
    fit->Profile = profile;
    fit->Frequency = found->Frequency();
    fit->Channels = found->Channel();
    fit->Input.Limit = limit;
    fit->Input.LowestAudioRate = FitLowestAudioRate(fit->Channels);
    fit->Input.LowestVideoRate = FitLowestVideoRate(found->Width(), found->Height(), found->FrameRate());
    return fit;
}

// Files being fitted whose input's duration has been read start their
// first pass (or fail, when the clip cannot fit).
void TBatchDriver::AdvanceFittings()
{
    std::vector<std::uint64_t> ready;
    for (const auto &job : m_jobs) {
        if (job->Fit && job->Fit->Pass == 0 && !job->Ended && !job->StoppedByUser
            && m_media.contains(job->FullPath()))
            ready.push_back(job->Id);
    }
    for (const std::uint64_t id : ready) {
        if (TJob *job = JobWithId(id))
            BeginFitting(*job);
    }
}

void TBatchDriver::BeginFitting(TJob &job)
{
    TFitting &fit = *job.Fit;
    const std::optional<double> duration = KnownDuration(job.FullPath());
    if (!duration || *duration <= 0) {
        EndFitting(job,
            u"the input's duration cannot be read, so its output cannot be fitted under %1"_s.arg(
                DecimalSizeText(fit.Input.Limit)));
        return;
    }
    fit.Input.DurationSeconds = *duration;
    fit.Input.AudioRate = FitAudioRate(fit.Input.Limit, *duration, fit.Frequency, fit.Channels);
    const TFitStep step = NextFitStep(fit.Input, fit.Tries);
    if (step.Action != TFitStep::TAction::Encode) {
        EndFitting(job, step.Reason);
        return;
    }
    fit.Rate = step.VideoRate;
    int error = 0;
    fit.Folder = TWorkFolder::Create(QDir::tempPath(), FitFolderPrefix.toString(), &error);
    if (!fit.Folder.IsValid()) {
        EndFitting(job, u"no temporary folder for the passes: "_s + qt_error_string(error));
        return;
    }
    if (!RunPass(job, 1))
        EncoderEnded(job);
}

// One pass of the encoder, at the fitting's rate. False when it cannot
// start: the fitting has failed, and the caller has the job judged.
bool TBatchDriver::RunPass(TJob &job, int pass)
{
    TFitting &fit = *job.Fit;
    TEncoderLineExtras extras;
    extras.ArgumentsBeforeOutput = { u"-b:v"_s, QString::number(qint64(fit.Rate)), u"-b:a"_s,
        QString::number(qint64(fit.Input.AudioRate)), u"-pass"_s, QString::number(pass), u"-passlogfile"_s,
        fit.PassLog(), u"-y"_s };
    if (pass == 1)
        extras.ArgumentsBeforeOutput << u"-an"_s;
    extras.Output = pass == 1 ? fit.FirstPassOutput() : fit.TryOutput(fit.Tries.size());
    fit.Pass = pass;
    fit.Report.clear();
    ResetEncoderProgress(job.Progress);
    try {
        job.Runner->SetCommandLine(
            BuildEncoderCommandLine(job.FullPath(), fit.Profile, m_settings.EncoderPath, extras));
        job.Runner->Execute();
    } catch (const OrventoError &error) {
        fit.Failure = u"the encoder could not start: "_s + error.message();
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    fit.PassStarted = now;
    job.Guard.Started(now);
    job.StallTimer->start(m_stallLimit);
    QString state = u"fitting: first pass"_s;
    if (pass == 2)
        state = fit.Tries.isEmpty() ? u"fitting: second pass"_s
                                    : u"fitting: second pass, try %1"_s.arg(fit.Tries.size() + 1);
    ShowRowState(job, TJobState::Converting, state);
    return true;
}

// A pass has ended by itself. True while the fitting goes on (the next
// pass runs); false once the job is to be judged: its output in place,
// or the reason it has none.
bool TBatchDriver::FitPassEnded(TJob &job)
{
    TFitting &fit = *job.Fit;
    const double passMs
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - fit.PassStarted)
              .count();
    if (fit.Pass == 1) {
        fit.FirstPassMs = passMs;
        QFile::remove(fit.FirstPassOutput());
        // No pass log: the input could not be read through; judged as
        // any file without an output.
        if (QFileInfo(fit.PassLog() + u"-0.log"_s).size() <= 0)
            return false;
        return RunPass(job, 2);
    }
    TFitTry done;
    done.VideoRate = fit.Rate;
    done.Size = QFileInfo(fit.TryOutput(fit.Tries.size())).size();
    done.VideoBytes = EncoderReportedVideoBytes(fit.Report);
    done.RateRefused = EncoderRefusedRate(fit.Report);
    done.BestQuality = EncoderAtBestQuality(fit.Report);
    if (fit.Tries.isEmpty() && fit.FirstPassMs > 0 && passMs > 0)
        fit.FirstPassWeight = std::clamp(fit.FirstPassMs / passMs, 0.1, 2.0);
    fit.Tries.append(done);
    if (done.Size <= 0 && !done.RateRefused)
        return false;
    const TFitStep step = NextFitStep(fit.Input, fit.Tries);
    switch (step.Action) {
    case TFitStep::TAction::Encode:
        fit.Rate = step.VideoRate;
        if (step.AudioRate > 0)
            fit.Input.AudioRate = step.AudioRate;
        return RunPass(job, 2);
    case TFitStep::TAction::Keep: {
        QString error;
        if (!job.Work.CopyFrom(fit.TryOutput(step.Keep), &error))
            fit.Failure = u"the fitted output cannot be written in its folder: "_s + error;
        return false;
    }
    case TFitStep::TAction::Fail:
        fit.Failure = step.Reason;
        return false;
    }
    return false;
}

// The fitting fails before or between passes: the job is judged at once.
void TBatchDriver::EndFitting(TJob &job, const QString &reason)
{
    job.Fit->Failure = reason;
    if (job.Runner->IsProcessActive())
        return;
    EncoderEnded(job);
}

TBatchDriver::TJob *TBatchDriver::JobWithId(std::uint64_t id) const
{
    for (const auto &job : m_jobs) {
        if (job->Id == id)
            return job.get();
    }
    return nullptr;
}

void TBatchDriver::AttachRunner(TJob &job)
{
    const std::uint64_t id = job.Id;
    const auto output = [this, id](TRedirector *runner, const char *buffer, int size) {
        if (TJob *job = FindJob(runner); job && job->Id == id)
            OnEncoderOutput(*job, buffer, size);
    };
    job.Runner->SetOnData(output);
    job.Runner->SetOnErrorData(output);
    job.Runner->SetOnTerminated([this, id](TRedirector *runner) {
        if (TJob *job = FindJob(runner); job && job->Id == id)
            OnEncoderEnded(*job);
    });
}

TBatchDriver::TJob *TBatchDriver::FindJob(const TRedirector *runner) const
{
    for (const auto &job : m_jobs) {
        if (job->Runner == runner && !job->Ended)
            return job.get();
    }
    return nullptr;
}

// The runner stops delivering when a handler throws; the bar is not worth
// that, so nothing leaves here. What a stopped encoder still had in its
// pipes would bring back the bar that Stop emptied.
void TBatchDriver::OnEncoderOutput(TJob &job, const char *buffer, int size)
{
    if (job.StoppedByUser)
        return;
    try {
        if (job.Fit) {
            job.Fit->Report.append(buffer, size);
            if (job.Fit->Report.size() > FitReportBytes)
                job.Fit->Report.remove(0, job.Fit->Report.size() - FitReportBytes);
        }
        const double done = job.Progress.DoneSeconds;
        const double total = job.Progress.TotalSeconds;
        ParseEncoderChunk(job.Progress, buffer, size);
        bool redo = job.Progress.TotalSeconds != total;
        const TEncoderProgress shown = ShownProgress(job);
        if (job.Progress.DoneSeconds != done || redo) {
            if (const int row = RowOf(job); row >= 0)
                m_view.ShowJobProgress(row, shown.DoneSeconds, shown.TotalSeconds);
        }
        if (job.Progress.DoneSeconds != done) {
            const auto found = job.Runner->ReadTime();
            job.Guard.PositionFound(found);
            redo = UpdateEncodingSpeed(job.Speed, MillisecondsOf(found), shown.DoneSeconds) || redo;
        }
        ShowProgress();
        // The line is redone when a speed took a sample (at most a few
        // times a second, however fast the reports come) or a duration
        // became known.
        if (redo)
            ShowTimeLeft();
    } catch (...) { }
}

// The runner swallows what escapes its end event, so the failure to start
// the next file is shown here; no further file starts.
void TBatchDriver::OnEncoderEnded(TJob &job)
{
    const TStepGuard guard(m_stepDepth);
    try {
        EncoderEnded(job);
    } catch (const OrventoError &error) {
        m_dialogs.showError(error.message());
    } catch (const std::exception &error) {
        m_dialogs.showError(QString::fromLocal8Bit(error.what()));
    }
}

void TBatchDriver::CheckStall(TJob &job)
{
    if (job.StoppedByUser || job.Ended)
        return;
    TStallGuard::TFacts facts;
    facts.Now = std::chrono::steady_clock::now();
    facts.Ended = job.Runner->HasChildEnded();
    facts.UnreadOutput = job.Runner->HasUnreadOutput();
    facts.LastRead = job.Runner->ReadTime();
    const TStallGuard::TDecision decision = job.Guard.Check(facts);
    switch (decision.Outcome) {
    case TStallGuard::TOutcome::Ended:
        return;
    case TStallGuard::TOutcome::Working:
        job.StallTimer->start(decision.Wait);
        return;
    case TStallGuard::TOutcome::Stalled:
        try {
            job.Runner->Terminate(0);
            job.Stalled = true;
        } catch (const OrventoError &) {
            // Only an idle runner refuses: the encoder has just ended by itself.
        }
        return;
    }
}

void TBatchDriver::EncoderEnded(TJob &job)
{
    job.StallTimer->stop();
    if (job.Fit && job.Fit->Pass > 0 && job.Fit->Failure.isEmpty() && !job.StoppedByUser && !job.Stalled
        && !m_shutDown && FitPassEnded(job))
        return;
    job.Ended = true;
    const std::uint64_t batch = m_batchSerial;
    // The job may have its verdict, and be gone, on return.
    BeginJudging(job);
    if (m_settings.NextStartsWhileJudging && !Superseded(batch) && m_phase == TPhase::Running)
        StartNextFiles();
}

bool TBatchDriver::Superseded(std::uint64_t batch) const
{
    return m_shutDown || m_batchSerial != batch;
}

bool TBatchDriver::RowIs(int index, const TFileItem &item) const
{
    return index < m_view.FileCount() && m_view.FileAt(index).FullPath() == item.FullPath();
}

// The old output is replaced only once the new one is judged converted,
// and a folder is never replaced: the file is skipped at once, with the
// reason, rather than converted for nothing.
bool TBatchDriver::MayReplace(const TFileItem &item)
{
    const QString output = OutputPathFor(item.FullPath());
    const QFileInfo old(output);
    if (!old.isDir() || old.isSymLink())
        return true;
    m_dialogs.showDialog(u"The file \"%1\" already exists and cannot be replaced: it is a folder.\r\n\r\n"
                         u"\"%2\" is skipped: remove or rename the folder, then convert it again."_s.arg(
                             output, item.FullPath()),
        u"Error"_s, TMsgDlgType::mtError, TMsgDlgBtn::mbOK, {});
    return false;
}

// Stop, and Cancel at a question: every encoder killed, no file starts any
// more; once the last job has been judged the batch turns idle.
void TBatchDriver::CancelBatch()
{
    bool stopped = false;
    for (const auto &job : m_jobs) {
        if (job->Ended)
            continue;
        job->StallTimer->stop();
        // A file being fitted whose encoder does not run (its duration is
        // being read) ends as stopped, from the event loop.
        if (job->Fit && !job->Runner->IsProcessActive()) {
            job->StoppedByUser = true;
            stopped = true;
            QTimer::singleShot(0, &m_readings, [this, id = job->Id] {
                if (TJob *idle = JobWithId(id); idle && !idle->Ended)
                    OnEncoderEnded(*idle);
            });
            continue;
        }
        try {
            job->Runner->Terminate(0);
            job->StoppedByUser = true;
            stopped = true;
        } catch (const OrventoError &) {
            // Only an idle runner refuses, and then there is nothing to stop.
        }
    }
    if (stopped || m_settings.Jobs > 1 || m_jobs.empty())
        m_view.ShowProgress(0, std::nullopt);
    // A file being judged may wait for this reading (of its input).
    if (!IsJudging())
        m_durationQuery.reset();
    m_batchIndex = -1;
    SetPhase(TPhase::Stopping);
    ClearTimeLeft();
    m_view.SetFileNameLabel(QString());
    m_shownFileNames.clear();
    if (m_jobs.empty())
        WindDown(TEnd::Stopped);
}

// The one way out of a batch.
void TBatchDriver::WindDown(TEnd end)
{
    switch (end) {
    case TEnd::Report:
        SetPhase(TPhase::Idle);
        StopReadings();
        m_view.SetFileNameLabel(QString());
        m_shownFileNames.clear();
        ClearTimeLeft();
        m_view.ShowProgress(0, std::nullopt);
        m_overwrite.ForgetAnswers();
        EndOfBatchReport();
        return;
    case TEnd::Stopped:
        SetPhase(TPhase::Idle);
        StopReadings();
        m_view.SelectFile(-1);
        m_view.SetFileNameLabel(QString());
        m_shownFileNames.clear();
        m_overwrite.ForgetAnswers();
        return;
    case TEnd::StartFailed:
        // The encoders that run go on and are judged; nothing more starts.
        // The file-name label keeps the file that could not start.
        SetPhase(m_jobs.empty() ? TPhase::Idle : TPhase::Stopping);
        m_durationQuery.reset();
        ClearTimeLeft();
        return;
    case TEnd::TakenOver:
        // Files still being judged keep their outputs, unchecked, where
        // their names are free (or were to be replaced).
        for (const auto &job : m_jobs) {
            QString error;
            if (job->Ended && job->Work.MoveIntoPlace(job->Replace, &error) != TWorkFile::TPlace::Moved)
                job->Work.Remove();
        }
        m_jobs.clear();
        StopReadings();
        return;
    case TEnd::Shutdown:
        SetPhase(TPhase::Idle);
        StopReadings();
        for (const auto &job : m_jobs) {
            job->StallTimer->stop();
            if (job->Ended)
                continue;
            try {
                job->Runner->Terminate(0);
            } catch (const OrventoError &) {
                // Only an idle runner refuses: nothing runs.
            }
            job->Runner->HasChildEnded(ShutdownWaitMs);
        }
        // Nothing is judged any more: no output of this batch that is not
        // yet in its place will be, and its work file goes.
        m_jobs.clear();
        return;
    }
}

void TBatchDriver::EndOfBatchReport()
{
    m_view.BatchEnded(m_judgedFiles, m_failedFiles);
    if (m_errorLog.count() == 0) {
        m_dialogs.showMessage(u"All work has been done!"_s);
        return;
    }
    SaveLogLines(m_errorLog.lines());
    if (m_dialogs.showMessageBox(u"Would you like to view the logs?"_s, u"Error Detected"_s, MB_YESNO)
        == IDYES)
        m_view.ShowLogViewer();
}

// Gathers what the file system tells of the output at once; the readings,
// when the verdict needs them, come later (ContinueJudging).
void TBatchDriver::BeginJudging(TJob &job)
{
    TOutputFacts &facts = job.Facts;
    facts.StoppedByUser = job.StoppedByUser;
    facts.Stalled = job.Stalled;
    facts.StallLimit = job.Guard.Limit();
    if (job.Fit) {
        facts.SizeLimit = job.Fit->Input.Limit;
        facts.FitFailure = job.Fit->Failure;
    }
    // The work file was made empty: an encoder that wrote nothing into it
    // left no output.
    facts.Size = job.Work.IsAtName() ? job.Work.Size() : 0;
    facts.Exists = facts.Size > 0;
    facts.Readable = facts.Exists;
    if (!VerdictNeedsReadings(facts)) {
        FinishJob(job);
        return;
    }
    // The input's reading started with the encoder; it may still be under way.
    job.OutputQuery = ReadStreams(job.Work.Path(), &TBatchDriver::ContinueJudging);
}

// Runs when a reading a verdict may wait for is in: every job whose output
// and input readings are both in gets its verdict, one after the other.
void TBatchDriver::ContinueJudging()
{
    for (;;) {
        const auto ready = std::find_if(m_jobs.begin(), m_jobs.end(), [this](const auto &job) {
            return job->Ended && job->OutputQuery && job->OutputQuery->IsFinished()
                && !ReadingUnderWay(job->FullPath());
        });
        if (ready == m_jobs.end())
            return;
        TJob &job = **ready;
        job.Facts.Input = m_media.value(job.FullPath());
        job.Facts.Output = ReadingOf(*job.OutputQuery);
        job.OutputQuery.reset();
        const TStepGuard guard(m_stepDepth);
        try {
            FinishJob(job);
        } catch (const OrventoError &error) {
            m_dialogs.showError(error.message());
        } catch (const std::exception &error) {
            m_dialogs.showError(QString::fromLocal8Bit(error.what()));
        }
    }
}

// The verdict on a job whose facts are complete, then the next file (or the
// batch's end). The job leaves the batch before any dialog, so that an event
// loop of one can neither judge it twice nor count it as running.
void TBatchDriver::FinishJob(TJob &finished)
{
    const auto found = std::find_if(
        m_jobs.begin(), m_jobs.end(), [&finished](const auto &job) { return job.get() == &finished; });
    if (found == m_jobs.end())
        return;
    const std::unique_ptr<TJob> job = std::move(*found);
    m_jobs.erase(found);
    const std::uint64_t batch = m_batchSerial;
    if (job->Batch == batch) {
        ++m_judgedFiles;
        m_endedSeconds += std::max(ShownProgress(*job).TotalSeconds, 0.0);
    }
    const TJudgement judgement = PlaceOutput(*job, JudgeOutput(job->Facts));
    ShowRowState(*job, StateOf(judgement.Verdict), judgement.Reason);
    ShowFileNames();
    ApplyJudgement(*job, judgement);
    if (Superseded(batch))
        return;
    if (m_phase == TPhase::Running)
        StartNextFiles();
    else if (m_phase == TPhase::Stopping && m_jobs.empty())
        WindDown(TEnd::Stopped);
}

// A judged output takes its name: onto a free name, or onto the old output
// the user chose to replace. One that cannot is a failure of its own, which
// says nothing against the input.
TJudgement TBatchDriver::PlaceOutput(TJob &job, const TJudgement &judgement)
{
    if (judgement.Verdict != TVerdict::Converted && judgement.Verdict != TVerdict::NoVerdict)
        return judgement;
    const QString output = OutputPathFor(job.FullPath());
    QString error;
    switch (job.Work.MoveIntoPlace(job.Replace, &error)) {
    case TWorkFile::TPlace::Moved:
        return judgement;
    case TWorkFile::TPlace::Occupied:
        return { TVerdict::Failed,
            u"%1 appeared while it was converted, and was not replaced"_s.arg(QFileInfo(output).fileName()),
            true };
    case TWorkFile::TPlace::Failed:
        break;
    }
    return { TVerdict::Failed, u"the output cannot be put in its place: "_s + error, true };
}

// Errors while acting on a verdict are swallowed: judging one file never
// stops the batch. Only the job's own work file is ever deleted.
void TBatchDriver::ApplyJudgement(TJob &job, const TJudgement &judgement)
{
    try {
        switch (judgement.Verdict) {
        case TVerdict::Converted:
        case TVerdict::NoVerdict:
            return;
        case TVerdict::Unfinished:
            job.Work.Remove();
            return;
        case TVerdict::Failed:
            job.Work.Remove();
            ReportFailure(job, judgement);
            return;
        }
    } catch (...) { }
}

// The line goes to the log before the box: a Go pressed while the box is
// open empties the log for its own batch, and the old failure must not
// reach that batch's report.
void TBatchDriver::ReportFailure(const TJob &job, const TJudgement &judgement)
{
    if (job.Batch == m_batchSerial)
        ++m_failedFiles;
    // An output that cannot be fitted under its limit, or put in its place,
    // says nothing against the input.
    m_errorLog.add(job.FullPath() + u" Encode failed, "_s
        + (judgement.NotTheInput ? judgement.Reason : u"Input file format unsupported!"_s));
    // A box of an earlier batch does not hold up the report of one that
    // took over while it was open.
    const std::uint64_t batch = m_batchSerial;
    ++m_failureBoxes;
    m_dialogs.showMessage(u"failed"_s);
    if (m_batchSerial == batch)
        --m_failureBoxes;
    if (!judgement.NotTheInput)
        m_recompressor.StartRecompression(job.FullPath());
}

// The job's row now (rows may have moved since it started); -1 when its
// file has left the list or the job is of an earlier batch.
int TBatchDriver::RowOf(const TJob &job) const
{
    if (job.Batch != m_batchSerial)
        return -1;
    if (RowIs(job.Row, job.Item))
        return job.Row;
    for (int i = 0; i < m_view.FileCount(); ++i) {
        if (m_view.FileAt(i).FullPath() == job.FullPath())
            return i;
    }
    return -1;
}

void TBatchDriver::ShowRowState(const TJob &job, TJobState state, const QString &reason)
{
    if (const int row = RowOf(job); row >= 0)
        m_view.SetRowState(row, state, reason);
}

std::vector<TBatchDriver::TJob *> TBatchDriver::Converting() const
{
    std::vector<TJob *> converting;
    for (const auto &job : m_jobs) {
        if (!job->Ended && !job->StoppedByUser)
            converting.push_back(job.get());
    }
    return converting;
}

// One job: the file's bar, as the encoder's report moves it. More: the
// batch's, over the seconds of all its files.
void TBatchDriver::ShowProgress()
{
    if (m_settings.Jobs == 1) {
        const std::vector<TJob *> converting = Converting();
        if (converting.empty())
            return;
        if (const auto display
            = EncoderProgressDisplay(ShownProgress(*converting.front()), m_view.ProgressFrameWidth()))
            ShowProgressDisplay(*display);
        return;
    }
    TBatchTimeInput input;
    for (const TJob *job : Converting()) {
        const TEncoderProgress shown = ShownProgress(*job);
        input.Running.append({ job->Position, shown.DoneSeconds, shown.TotalSeconds, job->Speed.Speed });
    }
    for (int row = std::max(m_batchIndex, 0); row < m_view.FileCount(); ++row)
        input.WaitingSeconds.append(KnownDuration(m_view.FileAt(row).FullPath()));
    input.EndedSeconds = m_endedSeconds;
    if (const auto display = BatchProgressDisplay(input, m_view.ProgressFrameWidth()))
        ShowProgressDisplay(*display);
}

void TBatchDriver::ShowProgressDisplay(const TProgressDisplay &display)
{
    if (m_shownProgress == display)
        return;
    m_shownProgress = display;
    m_view.ShowProgress(display.BarWidth, display.Caption);
}

// With more than one job the label names every file that converts.
void TBatchDriver::ShowFileNames()
{
    if (m_settings.Jobs == 1)
        return;
    QStringList names;
    for (const TJob *job : Converting())
        names << job->FullPath();
    if (names.isEmpty() || names.join(u"; "_s) == m_shownFileNames)
        return;
    m_shownFileNames = names.join(u"; "_s);
    m_view.SetFileNameLabel(m_shownFileNames);
}

void TBatchDriver::ShowTimeLeft()
{
    const std::vector<TJob *> converting = Converting();
    if (converting.empty())
        return;
    QString text;
    if (m_settings.Jobs == 1) {
        const TJob &job = *converting.front();
        const TEncoderProgress shown = ShownProgress(job);
        TTimeLeftInput input;
        input.Position = job.Position;
        input.Count = std::max(m_view.FileCount(), input.Position);
        input.DoneSeconds = shown.DoneSeconds;
        input.TotalSeconds = shown.TotalSeconds;
        input.Speed = job.Speed.Speed;
        // The waiting files matter only once there is an estimate to add to.
        if (input.Speed && input.TotalSeconds > 0) {
            for (int row = std::max(m_batchIndex, 0); row < m_view.FileCount(); ++row)
                input.WaitingSeconds.append(KnownDuration(m_view.FileAt(row).FullPath()));
        }
        text = TimeLeftText(input);
    } else {
        TBatchTimeInput input;
        input.Count = m_view.FileCount();
        for (const TJob *job : converting) {
            const TEncoderProgress shown = ShownProgress(*job);
            input.Running.append({ job->Position, shown.DoneSeconds, shown.TotalSeconds, job->Speed.Speed });
            input.Count = std::max(input.Count, job->Position);
        }
        for (int row = std::max(m_batchIndex, 0); row < m_view.FileCount(); ++row)
            input.WaitingSeconds.append(KnownDuration(m_view.FileAt(row).FullPath()));
        input.EndedSeconds = m_endedSeconds;
        text = BatchTimeLeftText(input);
    }
    if (text == m_shownTimeLeft)
        return;
    m_shownTimeLeft = text;
    m_view.SetRemainingLabel(text);
}

void TBatchDriver::ClearTimeLeft()
{
    m_shownTimeLeft.clear();
    m_view.SetRemainingLabel(QString());
}

void TBatchDriver::StopReadings()
{
    m_inputQueries.clear();
    m_durationQuery.reset();
}

// The waiting files' durations, one reading at a time, each once a batch.
void TBatchDriver::ReadNextWaitingDuration()
{
    m_durationQuery.reset();
    if (m_batchIndex < 0)
        return;
    while (m_durationRow < m_view.FileCount()) {
        const int row = m_durationRow++;
        if (row < m_batchIndex)
            continue;
        const QString path = m_view.FileAt(row).FullPath();
        if (m_media.contains(path) || ReadingUnderWay(path))
            continue;
        m_durationQuery = ReadStreams(path, &TBatchDriver::WaitingDurationRead);
        return;
    }
}

void TBatchDriver::WaitingDurationRead()
{
    if (!m_durationQuery || !m_durationQuery->IsFinished())
        return;
    const TMediaQuery *query = m_durationQuery.get();
    m_media.insert(query->Path(), ReadingOf(*query));
    // It may be the input of a file being judged, or of one being fitted.
    ContinueJudging();
    AdvanceFittings();
    // Unless a batch that took over meanwhile has readings of its own.
    if (m_durationQuery.get() == query)
        ReadNextWaitingDuration();
}

// The input is read while the encoder already works: the reading costs no
// time of the batch. Each file is read once a batch: a reading that did not
// finish would most likely not finish again, and its file gets no verdict
// either way.
void TBatchDriver::ReadInput(const QString &path)
{
    if (m_media.contains(path) || ReadingUnderWay(path))
        return;
    m_inputQueries.push_back(ReadStreams(path, &TBatchDriver::InputRead));
}

void TBatchDriver::InputRead()
{
    for (auto it = m_inputQueries.begin(); it != m_inputQueries.end();) {
        if ((*it)->IsFinished()) {
            m_media.insert((*it)->Path(), ReadingOf(**it));
            it = m_inputQueries.erase(it);
        } else {
            ++it;
        }
    }
    ContinueJudging();
    AdvanceFittings();
}

// What the bar and the time left see of a job: a file being fitted counts
// every pass, the first one weighted by its measured cost against a second
// one, and one more second pass than have run, as long as it runs.
TEncoderProgress TBatchDriver::ShownProgress(const TJob &job) const
{
    if (!job.Fit)
        return job.Progress;
    const TFitting &fit = *job.Fit;
    TEncoderProgress shown;
    const double seconds = fit.Input.DurationSeconds;
    const double secondPasses = double(fit.Tries.size()) + 1;
    shown.TotalSeconds = seconds * (fit.FirstPassWeight + secondPasses);
    const double passDone = std::clamp(job.Progress.DoneSeconds, 0.0, seconds);
    if (fit.Pass == 1)
        shown.DoneSeconds = passDone * fit.FirstPassWeight;
    else if (fit.Pass == 2)
        shown.DoneSeconds = seconds * (fit.FirstPassWeight + double(fit.Tries.size())) + passDone;
    return shown;
}

bool TBatchDriver::ReadingUnderWay(const QString &path) const
{
    const auto reads = [&path](const std::unique_ptr<TMediaQuery> &query) {
        return query && !query->IsFinished() && query->Path() == path;
    };
    return reads(m_durationQuery) || std::any_of(m_inputQueries.begin(), m_inputQueries.end(), reads);
}

std::unique_ptr<TMediaQuery> TBatchDriver::ReadStreams(const QString &path, void (TBatchDriver::*done)())
{
    auto query = std::make_unique<TMediaQuery>(TMediaQuery::TKind::Streams, path, m_readLimit);
    QObject::connect(
        query.get(), &TMediaQuery::finished, &m_readings, [this, done] { (this->*done)(); },
        Qt::QueuedConnection);
    return query;
}

std::optional<double> TBatchDriver::KnownDuration(const QString &path) const
{
    const auto found = m_media.constFind(path);
    if (found == m_media.constEnd() || !found->Streams)
        return std::nullopt;
    return found->Streams->DurationSeconds;
}

QString TBatchDriver::GetOutputDir(const QString &folder) const
{
    const QString outDir = ReadSettings().OutDir;
    return outDir.isEmpty() ? folder : outDir;
}

bool TBatchDriver::CheckEncoderExists()
{
    const TBatchSettings settings = ReadSettings();
    if (QFileInfo::exists(settings.EncoderPath))
        return true;
    m_dialogs.showMessageBox(u"The file \"%1\" couldn't be found.\r\nPlease set the correct location of the "
                             u"encoder as \"Encoder\" in the [System] section of \"%2\"."_s.arg(
                                 settings.EncoderPath, settings.SettingsFile),
        u"Hint"_s, MB_ICONWARNING);
    return false;
}

bool TBatchDriver::CheckInputOutputDiffer(const QString &extension)
{
    QStringList inputs;
    QStringList outputs;
    for (int i = 0; i < m_view.FileCount(); ++i) {
        const TFileItem item = m_view.FileAt(i);
        inputs << item.FullPath();
        outputs << GetOutputDir(item.Path) + WithExtension(item.Name, extension);
    }
    return m_overwrite.CheckInputOutputDiffer(inputs, outputs);
}

bool TBatchDriver::ConfirmOverwrite(const QString &extension)
{
    QStringList outputs;
    QList<bool> occupied;
    for (int i = 0; i < m_view.FileCount(); ++i) {
        const TFileItem item = m_view.FileAt(i);
        outputs << GetOutputDir(item.Path) + WithExtension(item.Name, extension);
        occupied << Occupied(outputs.last());
    }
    return m_overwrite.ConfirmOverwrite(outputs, occupied);
}
