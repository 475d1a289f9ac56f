#include "core/conversion/batchdriver.h"

#include "base/orventoerror.h"
#include "base/sizetext.h"
#include "base/workfile.h"
#include "core/conversion/encoderabilities.h"
#include "core/logs/errorlog.h"
#include "core/process/redirect.h"
#include "core/profiles/convertprofiles.h"
#include "core/profiles/encodercommandline.h"
#include "userdialogs/userdialogs.h"

#include <algorithm>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QScopeGuard>
#include <QTimer>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Counts the steps under way, so that the close query can see that one of
// them waits on a dialog; the steps nest.
using TStepDepth = QScopedValueRollback<int>;

const QString informationCaption = u"Information"_s;

// How long the end of the program waits for a killed encoder to go.
constexpr std::chrono::milliseconds ShutdownWait { 2000 };

} // namespace

TBatchDriver::TBatchDriver(std::unique_ptr<TRedirector> runner, TErrorLog &errorLog, IUserDialogs &dialogs,
    IBatchView &view, IRecompressor &recompressor, TMediaFacts &media, TSettingsSource settings)
    : m_runners(std::move(runner))
    , m_errorLog(errorLog)
    , m_dialogs(dialogs)
    , m_view(view)
    , m_media(media)
    , m_settingsSource(std::move(settings))
    , m_overwrite(dialogs)
    , m_display(view, media)
    , m_report(errorLog, dialogs, recompressor, view)
{
    QObject::connect(&m_quality, &TQualityQueue::RowMeasured, &m_later,
        [this](int row, std::optional<double> score, const QString &text, bool belowFloor) {
            if (score)
                m_report.Scored(belowFloor);
            m_view.SetRowQuality(row, score, text, belowFloor);
        });
    QObject::connect(&m_quality, &TQualityQueue::Freed, &m_later, [this] {
        Guarded([this] {
            if (m_phase == TPhase::Running)
                StartNextFiles();
        });
    });
}

// The jobs go before their runners, which end their encoders; nothing is
// told to the view any more (it may be going too).
TBatchDriver::~TBatchDriver()
{
    m_quality.Clear();
    m_ended.clear();
    for (const auto &job : m_jobs)
        job->Kill(std::chrono::milliseconds(0));
    m_jobs.clear();
    m_runners.Clear();
}

TBatchSettings TBatchDriver::ReadSettings() const
{
    TBatchSettings settings = m_settingsSource ? m_settingsSource() : TBatchSettings();
    settings.Jobs = std::max(settings.Jobs, 1);
    return settings;
}

void TBatchDriver::Go()
{
    const TStepDepth depth(m_stepDepth, m_stepDepth + 1);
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
    const TStepDepth depth(m_stepDepth, m_stepDepth + 1);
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
    const TStepDepth depth(m_stepDepth, m_stepDepth + 1);
    // A batch that only measures its last pictures is still running.
    const auto running = [this] { return IsEncoding() || IsJudging() || !m_quality.IsIdle(); };
    if (!running()) {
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
    if (!running())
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

bool TBatchDriver::IsEncoding() const
{
    return m_runners.AnyActive()
        || std::any_of(m_jobs.begin(), m_jobs.end(), [](const auto &job) { return job->IsEncoding(); });
}

bool TBatchDriver::IsJudging() const
{
    return std::any_of(m_jobs.begin(), m_jobs.end(), [](const auto &job) { return job->IsJudging(); });
}

QStringList TBatchDriver::FilesBeingJudged() const
{
    QStringList files;
    for (const auto &job : m_jobs) {
        if (job->IsJudging())
            files << job->FullPath();
    }
    return files;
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
    const TStepDepth depth(m_stepDepth, m_stepDepth + 1);
    if (m_shutDown)
        return;
    if (IsEncoding())
        throw OrventoError(u"Cannot change InititalPriority while process is active"_s);
    // This batch takes over from files still being judged: their outputs
    // stay as they are, without a verdict.
    WindDown(TEnd::TakenOver);
    m_settings = ReadSettings();
    m_quality.Start(m_settings.QualityFloor);
    m_batchIndex = 0;
    ++m_batchSerial;
    m_report.Start();
    m_endedSeconds = 0;
    m_overwrite.ForgetClaims();
    // A reading that did not finish gets one more chance a batch.
    m_media.ForgetIncomplete();
    SetPhase(TPhase::Running);
    for (int row = 0; row < m_view.FileCount(); ++row) {
        m_view.SetRowState(row, TJobState::Waiting, QString());
        // The durations of the files to come, for the time left.
        m_media.Request(m_view.FileAt(row).FullPath(), m_readLimit);
    }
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
    const TStepDepth depth(m_stepDepth, m_stepDepth + 1);
    const QScopedValueRollback starting(m_startingBatch, std::optional(batch));
    while (m_phase == TPhase::Running && !Superseded(batch)) {
        // A measure of a picture takes its turn as a job does, beside
        // the encoders when there is one.
        m_quality.StartWaiting(m_settings.Jobs > 1 ? std::optional(FreeSlots()) : std::nullopt);
        // The parts of a file go before the next file.
        if (m_parts.HasWaiting()) {
            TRedirector *runner = FreeRunner();
            if (!runner)
                return;
            StartPart(*runner);
            continue;
        }
        if (m_batchIndex >= m_view.FileCount()) {
            // The report comes last: after every job and measure, and
            // after every "failed" box (the one still open ends in here
            // again).
            if (m_jobs.empty() && !m_report.BoxesOpen() && m_quality.IsIdle())
                WindDown(TEnd::Report);
            return;
        }
        if (!FreeRunner() || !StartOneFile(batch))
            return;
    }
}

// The file at BatchIndex: refused, skipped, started, or the batch
// cancelled. False when nothing more is to start now.
bool TBatchDriver::StartOneFile(std::uint64_t batch)
{
    const int index = m_batchIndex;
    const TFileItem item = m_view.FileAt(index);
    const QString input = item.FullPath();
    const QString output = OutputPathFor(input);
    m_view.SelectFile(index);
    if (const QString refusal = m_overwrite.RefusalAtTurn(input, output); !refusal.isEmpty()) {
        FailAtTurn(index, item, refusal);
        return true;
    }
    const TOverwritePolicy::TAction action
        = m_overwrite.BeforeStart(input, output, IsOccupied(output), m_settings.ExistingOutputs);
    // A question may have let another batch start or changed the rows.
    if (Superseded(batch))
        return false;
    if (!RowIs(index, item))
        return true;
    return StartWithAction(batch, index, item, action);
}

bool TBatchDriver::StartWithAction(
    std::uint64_t batch, int index, const TFileItem &item, TOverwritePolicy::TAction action)
{
    const auto passOver = [this, index](TJobState state, const QString &reason) {
        m_view.SetRowState(index, state, reason);
        ++m_batchIndex;
        return true;
    };
    switch (action) {
    case TOverwritePolicy::TAction::Overwrite:
        if (!m_overwrite.MayReplace(item.FullPath(), OutputPathFor(item.FullPath()))) {
            if (Superseded(batch))
                return false;
            return !RowIs(index, item)
                || passOver(TJobState::Skipped, u"the old output cannot be replaced"_s);
        }
        [[fallthrough]];
    case TOverwritePolicy::TAction::Start:
        if (TRedirector *runner = FreeRunner()) {
            StartJob(index, item, *runner, action == TOverwritePolicy::TAction::Overwrite);
            return true;
        }
        return false;
    case TOverwritePolicy::TAction::Skip:
        return passOver(TJobState::Skipped, u"the output exists; skipped"_s);
    case TOverwritePolicy::TAction::MustDiffer:
        return passOver(TJobState::Skipped, u"the input is its own output; skipped"_s);
    case TOverwritePolicy::TAction::Refuse:
        return passOver(TJobState::Failed, u"the output exists; not replaced"_s);
    case TOverwritePolicy::TAction::Cancel:
    case TOverwritePolicy::TAction::Ask:
        CancelBatch();
        return false;
    }
    return false;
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

// How many more encoders or measures may run now.
int TBatchDriver::FreeSlots() const
{
    const auto encoding
        = std::count_if(m_jobs.begin(), m_jobs.end(), [](const auto &job) { return job->IsEncoding(); });
    return std::max(m_settings.Jobs - int(encoding) - m_quality.Running(), 0);
}

// An idle runner that no job of the batch holds between its runs, made
// when the batch may run more encoders than there are runners.
TRedirector *TBatchDriver::FreeRunner()
{
    if (m_settings.Jobs > 1 && FreeSlots() == 0)
        return nullptr;
    return m_runners.Free(std::size_t(m_settings.Jobs), [this](const TRedirector *runner) {
        return std::any_of(m_jobs.begin(), m_jobs.end(),
            [runner](const auto &job) { return &job->Runner() == runner && job->IsEncoding(); });
    });
}

void TBatchDriver::StartJob(int index, const TFileItem &item, TRedirector &runner, bool replace)
{
    std::optional<TXMLProfileType> profile;
    try {
        profile = ProfileForTurn(item);
    } catch (const OrventoError &error) {
        // The label names the file that could not start.
        if (m_settings.Jobs == 1)
            m_display.FileStarts(item.FullPath());
        CannotStart(index, error);
        throw;
    }
    // A profile this machine cannot encode fails its file before anything
    // runs, with the piece that is missing.
    if (const QString missing = ProfileUnavailable(m_settings.EncoderPath, *profile); !missing.isEmpty()) {
        FailAtTurn(index, item, ProfileUnavailableText(profile->Name(), missing));
        return;
    }
    const QString output = OutputPathFor(item.FullPath());
    // What a run killed while converting this file left goes first.
    SweepStaleWorkFiles(output);
    int error = 0;
    TWorkFile work = TWorkFile::CreateFor(output, &error);
    if (!work.IsOpen()) {
        FailAtTurn(index, item, u"its output cannot be written in its folder: "_s + qt_error_string(error));
        return;
    }
    std::unique_ptr<TFileJob> job;
    try {
        if (m_settings.Jobs == 1)
            m_display.FileStarts(item.FullPath());
        job = MakeJob(index, item, *profile, runner, replace, std::move(work));
        job->Start();
    } catch (const OrventoError &error) {
        CannotStart(index, error);
        throw;
    }
    m_overwrite.Claim(output, item.FullPath());
    ++m_batchIndex;
    TFileJob &started = Started(std::move(job));
    m_view.RowStartedWith(index, started.ProfileName());
    m_view.SetRowWorkFile(index, started.Work().Record());
    m_view.SetRowState(index, TJobState::Converting,
        started.WaitsForDuration() ? u"fitting: reading the duration"_s : QString());
    ShowFileNames();
    ShowTimeLeft();
}

// A job that has started joins the batch's.
TFileJob &TBatchDriver::Started(std::unique_ptr<TFileJob> job)
{
    job->Position = m_batchIndex;
    job->Batch = m_batchSerial;
    // The speed seen so far in the batch, until this encoder shows its own.
    if (!m_jobs.empty())
        job->Speed().Speed = m_jobs.back()->Speed().Speed;
    m_jobs.push_back(std::move(job));
    return *m_jobs.back();
}

// The file's clip is too long for its limit and is cut into parts: unless
// the user keeps outputs of those names (asked once for all the parts, as
// for one output), the parts start before the next file.
void TBatchDriver::StartParts(const TFileJob &lead)
{
    const int row = RowOf(lead);
    const QStringList outputs = TPartSets::PartOutputs(lead.FullPath(), int(lead.Parts().size()));
    const auto taken
        = std::find_if(outputs.begin(), outputs.end(), [](const QString &path) { return IsOccupied(path); });
    TOverwritePolicy::TAction action = TOverwritePolicy::TAction::Start;
    if (taken != outputs.end())
        action = m_overwrite.BeforeStart(lead.FullPath(), *taken, true, m_settings.ExistingOutputs);
    if (action == TOverwritePolicy::TAction::Overwrite && !m_overwrite.MayReplace(lead.FullPath(), *taken))
        action = TOverwritePolicy::TAction::Skip;
    switch (action) {
    case TOverwritePolicy::TAction::Start:
    case TOverwritePolicy::TAction::Overwrite:
        for (const QString &output : outputs) {
            SweepStaleWorkFiles(output);
            m_overwrite.Claim(output, lead.FullPath());
        }
        m_parts.Add(row, lead.Item(), lead.Profile(), lead.Parts(),
            action == TOverwritePolicy::TAction::Overwrite, lead.SizeLimit());
        ShowRowState(lead, TJobState::Converting, u"in %1 parts"_s.arg(outputs.size()));
        return;
    case TOverwritePolicy::TAction::Skip:
        ShowRowState(lead, TJobState::Skipped, u"the parts' outputs exist; skipped"_s);
        return;
    case TOverwritePolicy::TAction::Refuse:
    case TOverwritePolicy::TAction::MustDiffer:
        ShowRowState(lead, TJobState::Failed, u"the parts' outputs exist; not replaced"_s);
        return;
    case TOverwritePolicy::TAction::Cancel:
    case TOverwritePolicy::TAction::Ask:
        CancelBatch();
        return;
    }
}

// The next part of a file in parts, as a file of its own.
void TBatchDriver::StartPart(TRedirector &runner)
{
    const TPartSets::TPart part = m_parts.TakeNext();
    int error = 0;
    TWorkFile work = TWorkFile::CreateFor(part.Output, &error);
    if (!work.IsOpen()) {
        PartEnded(part.Row, part.Part, part.Parts,
            { TVerdict::Failed, u"its output cannot be written in its folder: "_s + qt_error_string(error),
                true },
            {});
        return;
    }
    std::unique_ptr<TFileJob> job
        = MakeJob(part.Row, part.Item, part.Profile, runner, part.Replace, std::move(work), &part);
    try {
        job->Start();
    } catch (const OrventoError &failed) {
        PartEnded(part.Row, part.Part, part.Parts,
            { TVerdict::Failed, u"the encoder could not start: "_s + failed.message(), false }, {});
        return;
    }
    TFileJob &started = Started(std::move(job));
    started.Position = part.Row + 1;
    m_view.SetRowWorkFile(part.Row, started.Work().Record());
    m_view.PartStarted(part.Row, part.Part, part.Parts, part.Output);
    ShowRowState(started, TJobState::Converting, u"part %1 of %2"_s.arg(part.Part).arg(part.Parts));
    ShowFileNames();
    ShowTimeLeft();
}

// A part's job has ended.
void TBatchDriver::FinishPart(TFileJob &job)
{
    const TJudgement &judgement = job.Judgement();
    const bool kept = judgement.Verdict == TVerdict::Converted || judgement.Verdict == TVerdict::NoVerdict;
    PartEnded(job.StartRow(), job.Part(), job.PartCount(), judgement, kept ? job.TakeWork() : TWorkFile());
}

// A part has ended, or could not start: its row says how the file's parts
// stand, the running others are stopped at the first that failed, and the
// file's verdict comes once all of them have ended.
void TBatchDriver::PartEnded(int row, int part, int parts, const TJudgement &judgement, TWorkFile work)
{
    const TJobState state = RowStateOf(judgement.Verdict);
    const QString file = m_view.FileAt(row).FullPath();
    m_view.PartEnded(row, part, parts, TPartSets::PartOutput(file, part, parts), state, judgement.Reason);
    const TPartSets::TOutcome outcome
        = m_parts.PartEnded(row, part, state, judgement.Reason, judgement.NotTheInput, std::move(work));
    using TState = TPartSets::TOutcome::TState;
    switch (outcome.State) {
    case TState::Open:
        break;
    case TState::Failing:
        for (const auto &sibling : m_jobs) {
            if (sibling->PartCount() > 0 && sibling->StartRow() == row && sibling->IsEncoding())
                sibling->Stop();
        }
        break;
    case TState::Converted:
        m_report.Judged();
        if (!outcome.Unchecked && m_settings.QualityScore && outcome.Profile) {
            QList<std::pair<QString, std::optional<TTimeRange>>> outputs;
            for (qsizetype at = 0; at < outcome.Outputs.size(); ++at)
                outputs.append({ outcome.Outputs.at(at), outcome.Ranges.value(at) });
            MeasureLater(row, *outcome.Profile, outcome.SizeLimit, outputs);
        }
        m_view.SetRowState(
            row, outcome.Unchecked ? TJobState::Unchecked : TJobState::Converted, outcome.Reason);
        break;
    case TState::Failed:
        m_report.Judged();
        m_view.SetRowState(row, TJobState::Failed, outcome.Reason);
        try {
            m_report.Failure(file, { TVerdict::Failed, outcome.Reason, outcome.NotTheInput }, true);
        } catch (...) {
            // Reporting one file's failure never stops the batch.
        }
        break;
    case TState::Stopped:
        m_view.SetRowState(row, TJobState::Stopped, outcome.Reason);
        break;
    }
}

// The file's encoder cannot start: its row says why and the batch ends; the
// caller shows the error.
void TBatchDriver::CannotStart(int index, const OrventoError &error)
{
    m_view.SetRowState(index, TJobState::Failed, u"the encoder could not start: "_s + error.message());
    WindDown(TEnd::StartFailed);
}

// The profile is read once, at the file's turn: a change of the catalogue
// while the file converts changes nothing of it.
TXMLProfileType TBatchDriver::ProfileForTurn(const TFileItem &item) const
{
    const QString name = item.ProfileOr(m_view.ChosenProfile());
    std::optional<TXMLProfileType> profile = FindProfile(LoadProfilesDef(ProfilesDefPath()), name);
    // As the runner says of a line that names no profile.
    if (!profile)
        throw OrventoError(u"No commandline to run"_s);
    return std::move(*profile);
}

// Its size limit is the batch's, else the profile's own; its loudness the
// batch's, else the profile's.
std::unique_ptr<TFileJob> TBatchDriver::MakeJob(int index, const TFileItem &item,
    const TXMLProfileType &profile, TRedirector &runner, bool replace, TWorkFile work,
    const TPartSets::TPart *part)
{
    TFileJob::TSetup setup(profile);
    setup.Item = item;
    setup.Row = index;
    setup.EncoderPath = m_settings.EncoderPath;
    setup.Priority = m_settings.Priority;
    setup.SizeLimit = m_settings.MaxFileSize > 0 ? m_settings.MaxFileSize : profile.MaxFileSize();
    setup.Loudness = m_settings.Loudness ? m_settings.Loudness : profile.Loudness();
    setup.Range = item.Range;
    setup.TooLong = item.TooLong.value_or(m_settings.TooLong);
    setup.Replace = replace;
    // A part of a file: its stretch, its output kept for the others'.
    if (part) {
        setup.Range = part->Range;
        setup.TooLong = TTooLong::Fail;
        setup.KeepsWorkFile = true;
        setup.Part = part->Part;
        setup.Parts = part->Parts;
    }
    setup.StallLimit = m_stallLimit;
    setup.ReadLimit = m_readLimit;
    IFileJobOwner &owner = *this;
    return std::make_unique<TFileJob>(std::move(setup), std::move(work), runner, m_media, owner);
}

bool TBatchDriver::Superseded(std::uint64_t batch) const
{
    return m_shutDown || m_batchSerial != batch;
}

bool TBatchDriver::RowIs(int index, const TFileItem &item) const
{
    return index < m_view.FileCount() && m_view.FileAt(index).FullPath() == item.FullPath();
}

// Stop, and Cancel at a question: every encoder killed, no file starts any
// more; once the last job has been judged the batch turns idle.
void TBatchDriver::CancelBatch()
{
    bool stopped = false;
    for (const auto &job : m_jobs) {
        if (!job->IsEncoding())
            continue;
        job->Stop();
        stopped = true;
    }
    if (stopped || m_settings.Jobs > 1 || m_jobs.empty())
        m_display.EmptyBar();
    for (const int row : m_parts.DropWaiting())
        m_view.SetRowState(row, TJobState::Stopped, QString());
    DropMeasures();
    m_batchIndex = -1;
    SetPhase(TPhase::Stopping);
    m_display.ClearTimeLeft();
    m_display.ClearFileNames();
    if (m_jobs.empty())
        WindDown(TEnd::Stopped);
}

// The one way out of a batch.
void TBatchDriver::WindDown(TEnd end)
{
    switch (end) {
    case TEnd::Report:
        SetPhase(TPhase::Idle);
        m_display.ClearFileNames();
        m_display.ClearTimeLeft();
        m_display.EmptyBar();
        m_overwrite.ForgetAnswers();
        m_report.End();
        return;
    case TEnd::Stopped:
        SetPhase(TPhase::Idle);
        m_view.SelectFile(-1);
        m_display.ClearFileNames();
        m_overwrite.ForgetAnswers();
        return;
    case TEnd::StartFailed:
        // The encoders that run go on and are judged; nothing more starts.
        // The file-name label keeps the file that could not start.
        for (const int row : m_parts.DropWaiting())
            m_view.SetRowState(row, TJobState::Stopped, QString());
        SetPhase(m_jobs.empty() ? TPhase::Idle : TPhase::Stopping);
        m_display.ClearTimeLeft();
        return;
    case TEnd::TakenOver:
        for (const auto &job : m_jobs)
            job->KeepUnjudged();
        m_jobs.clear();
        m_parts.Clear();
        DropMeasures();
        return;
    case TEnd::Shutdown:
        SetPhase(TPhase::Idle);
        for (const auto &job : m_jobs)
            job->Kill(ShutdownWait);
        // Nothing is judged any more: no output of this batch that is not
        // yet in its place will be, and its work file goes with its job.
        m_jobs.clear();
        m_parts.Clear();
        DropMeasures();
        return;
    }
}

// The batch ends before its pictures are measured: the rows that wait for
// a score are told there is none (their verdicts stand), and no measure
// runs any more.
void TBatchDriver::DropMeasures()
{
    for (const int row : m_quality.Clear())
        m_view.SetRowQuality(row, std::nullopt, u"picture not measured: the batch ended first"_s, false);
}

// A row's outputs are to be measured once the runners allow; its row waits
// for the score (a view that tells the verdict with it holds it back).
void TBatchDriver::MeasureLater(int row, const TXMLProfileType &profile, qint64 limit,
    const QList<std::pair<QString, std::optional<TTimeRange>>> &outputs)
{
    QList<TQualitySetup> setups;
    try {
        for (const auto &[output, range] : outputs) {
            TQualitySetup setup;
            setup.Encoder = m_settings.EncoderPath;
            setup.Output = output;
            setup.Input = m_view.FileAt(row).FullPath();
            setup.Range = range;
            setup.PictureArguments = PictureArgumentsOf(profile);
            setup.FrameRate = profile.FrameRate();
            const std::optional<double> duration = m_media.KnownDuration(setup.Input);
            setup.Seconds = (range ? range->LengthIn(duration) : duration).value_or(0);
            setups.append(setup);
        }
    } catch (const OrventoError &) {
        return;
    }
    m_view.RowQualityPending(row);
    m_quality.Add(row, setups, profile.Name(), limit);
    if (m_settings.Jobs == 1)
        m_quality.StartWaiting(std::nullopt);
}

// Steps of the batch that run from a job's news: an error starting the
// next file is shown, and no further file starts.
template<typename TStep> void TBatchDriver::Guarded(TStep &&step)
{
    const TStepDepth depth(m_stepDepth, m_stepDepth + 1);
    try {
        step();
    } catch (const OrventoError &error) {
        m_dialogs.showError(error.message());
    } catch (const std::exception &error) {
        m_dialogs.showError(QString::fromLocal8Bit(error.what()));
    }
}

void TBatchDriver::JobProgressed(TFileJob &job, bool moved, bool timeLeftChanged)
{
    const TEncoderProgress shown = job.ShownProgress();
    if (moved) {
        if (const int row = RowOf(job); row >= 0)
            m_view.ShowJobProgress(row, shown.DoneSeconds, shown.TotalSeconds);
    }
    m_display.ShowProgress(Snapshot());
    // The line is redone when a speed took a sample (at most a few times a
    // second, however fast the reports come) or a duration became known.
    if (timeLeftChanged)
        ShowTimeLeft();
}

void TBatchDriver::JobStateText(TFileJob &job, const QString &text)
{
    if (job.PartCount() == 0) {
        ShowRowState(job, TJobState::Converting, text);
        return;
    }
    const QString part = u"part %1 of %2"_s.arg(job.Part()).arg(job.PartCount());
    ShowRowState(job, TJobState::Converting, text.isEmpty() ? part : part + u": "_s + text);
}

// The runner is free while the output is read: the next file may start,
// from the event loop (the job goes on with its verdict meanwhile).
void TBatchDriver::JobEncoded(TFileJob &)
{
    if (!m_settings.NextStartsWhileJudging)
        return;
    const std::uint64_t batch = m_batchSerial;
    QTimer::singleShot(0, &m_later, [this, batch] {
        if (!Superseded(batch) && m_phase == TPhase::Running)
            Guarded([this] { StartNextFiles(); });
    });
}

void TBatchDriver::JobEnded(TFileJob &job)
{
    Guarded([this, &job] { FinishJob(job); });
}

// The verdict's part of the batch, then the next file (or the batch's end).
// The job leaves the batch before any dialog, so that an event loop of one
// can neither judge it twice nor count it as running; it is destroyed from
// the event loop, once the call that told its end has returned.
void TBatchDriver::FinishJob(TFileJob &finished)
{
    const auto found = std::find_if(
        m_jobs.begin(), m_jobs.end(), [&finished](const auto &job) { return job.get() == &finished; });
    if (found == m_jobs.end())
        return;
    std::unique_ptr<TFileJob> job = std::move(*found);
    m_jobs.erase(found);
    // Not before this step is over: a dialog's event loop runs in it.
    const auto bury = qScopeGuard([this, &job] {
        TFileJob *const ended = job.get();
        m_ended.push_back(std::move(job));
        QTimer::singleShot(0, &m_later, [this, ended] {
            std::erase_if(m_ended, [ended](const auto &buried) { return buried.get() == ended; });
        });
    });
    const std::uint64_t batch = m_batchSerial;
    if (job->Batch == batch)
        m_endedSeconds += std::max(job->ShownProgress().TotalSeconds, 0.0);
    if (job->PartCount() > 0) {
        if (job->Batch == batch)
            FinishPart(*job);
        ShowFileNames();
    } else if (!job->Parts().isEmpty()) {
        if (job->Batch == batch && m_phase == TPhase::Running)
            StartParts(*job);
        else
            ShowRowState(*job, TJobState::Stopped, QString());
    } else {
        FinishFile(*job, batch);
    }
    if (Superseded(batch))
        return;
    if (m_phase == TPhase::Running)
        StartNextFiles();
    else if (m_phase == TPhase::Stopping && m_jobs.empty())
        WindDown(TEnd::Stopped);
}

// A whole file's verdict: its row, its failure reported.
void TBatchDriver::FinishFile(TFileJob &job, std::uint64_t batch)
{
    if (job.Batch == batch)
        m_report.Judged();
    const TJudgement &judgement = job.Judgement();
    if (judgement.Verdict == TVerdict::Converted && job.Batch == batch && m_settings.QualityScore) {
        if (const int row = RowOf(job); row >= 0)
            MeasureLater(row, job.Profile(), job.SizeLimit(),
                { { OutputPathFor(job.FullPath()), job.ConvertedRange() } });
    }
    ShowRowState(job, RowStateOf(judgement.Verdict), judgement.Reason);
    ShowFileNames();
    if (judgement.Verdict == TVerdict::Failed) {
        try {
            m_report.Failure(job.FullPath(), judgement, job.Batch == batch);
        } catch (...) {
            // Reporting one file's failure never stops the batch.
        }
    }
}

// The job's row now (rows may have moved since it started); -1 when its
// file has left the list or the job is of an earlier batch.
int TBatchDriver::RowOf(const TFileJob &job) const
{
    if (job.Batch != m_batchSerial)
        return -1;
    if (RowIs(job.StartRow(), job.Item()))
        return job.StartRow();
    for (int i = 0; i < m_view.FileCount(); ++i) {
        if (m_view.FileAt(i).FullPath() == job.FullPath())
            return i;
    }
    return -1;
}

void TBatchDriver::ShowRowState(const TFileJob &job, TJobState state, const QString &reason)
{
    if (const int row = RowOf(job); row >= 0)
        m_view.SetRowState(row, state, reason);
}

TBatchDisplay::TBatch TBatchDriver::Snapshot() const
{
    TBatchDisplay::TBatch batch = m_display.Of(m_jobs, m_settings.Jobs, m_batchIndex, m_endedSeconds);
    // The parts that wait come before the files that wait.
    if (m_parts.HasWaiting()) {
        batch.Waiting = [rows = std::move(batch.Waiting), parts = m_parts.WaitingSeconds()] {
            return parts + (rows ? rows() : QList<std::optional<double>>());
        };
    }
    return batch;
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

QList<TFileItem> TBatchDriver::Items() const
{
    QList<TFileItem> items;
    for (int i = 0; i < m_view.FileCount(); ++i)
        items << m_view.FileAt(i);
    return items;
}

bool TBatchDriver::CheckInputOutputDiffer(const QString &extension)
{
    const QList<TFileItem> items = Items();
    QStringList inputs;
    for (const TFileItem &item : items)
        inputs << item.FullPath();
    return m_overwrite.CheckInputOutputDiffer(
        inputs, EncodeCheckOutputs(items, ReadSettings().OutDir, extension));
}

bool TBatchDriver::ConfirmOverwrite(const QString &extension)
{
    const QStringList outputs = EncodeCheckOutputs(Items(), ReadSettings().OutDir, extension);
    QList<bool> occupied;
    for (const QString &output : outputs)
        occupied << IsOccupied(output);
    return m_overwrite.ConfirmOverwrite(outputs, occupied);
}
