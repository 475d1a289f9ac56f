#include "filejob.h"

#include "base/commandline.h"
#include "base/orventoerror.h"
#include "core/conversion/encoderabilities.h"
#include "core/conversion/encoderpriority.h"
#include "core/conversion/levelcheck.h"
#include "core/process/redirect.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {
qint64 MillisecondsOf(std::chrono::steady_clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}
} // namespace

TJobState RowStateOf(TVerdict verdict)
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

TFileJob::TFileJob(
    TSetup setup, TWorkFile work, TRedirector &runner, TMediaFacts &media, IFileJobOwner &owner)
    : m_setup(std::move(setup))
    , m_profileName(m_setup.Profile.Name())
    , m_work(std::move(work))
    , m_runner(runner)
    , m_media(media)
    , m_owner(owner)
    , m_guard(m_setup.StallLimit)
{
    TPlanInput plan(m_setup.Profile);
    plan.Input = FullPath();
    plan.WorkFile = m_work.Path();
    plan.SizeLimit = m_setup.SizeLimit;
    plan.Loudness = m_setup.Loudness;
    plan.Range = m_setup.Range;
    plan.TooLong = m_setup.TooLong;
    m_plan = MakeEncodePlan(plan);
    m_facts.StallLimit = m_setup.StallLimit;
    m_facts.SizeLimit = m_plan->SizeLimit();
    m_stallTimer.setSingleShot(true);
    QObject::connect(&m_stallTimer, &QTimer::timeout, &m_context, [this] { CheckStall(); });
    m_runner.SetInitialPriority(PriorityToProcessPriority(m_setup.Priority));
    m_runner.SetDefaultErrorMode(true);
    m_runner.SetTerminateOnDestroy(true);
    // The runner goes on to other jobs: what it tells is taken only while it
    // runs this one's encoder.
    const auto output = [this](TRedirector *, const char *buffer, int size) { OnOutput(buffer, size); };
    m_runner.SetOnData(output);
    m_runner.SetOnErrorData(output);
    m_runner.SetOnTerminated([this](TRedirector *) { OnRunEnded(); });
    QObject::connect(&m_media, &TMediaFacts::Read, &m_context, [this](const QString &path) {
        if (path == FullPath())
            InputKnown();
    });
}

TFileJob::~TFileJob()
{
    m_stallTimer.stop();
    if (!m_encoded) {
        m_runner.SetOnData(nullptr);
        m_runner.SetOnErrorData(nullptr);
        m_runner.SetOnTerminated(nullptr);
    }
}

void TFileJob::Start()
{
    // The input is read while the encoder works: for the verdict, and for
    // the duration a plan may wait for.
    m_media.Request(FullPath(), m_setup.ReadLimit, true);
    const auto now = std::chrono::steady_clock::now();
    RestartEncodingSpeed(m_speed, MillisecondsOf(now));
    if (!m_plan->NeedsDuration()) {
        RunStep(m_plan->First(std::nullopt), true);
        return;
    }
    m_waitsForDuration = true;
    if (!m_media.IsPending(FullPath())) {
        QTimer::singleShot(0, &m_context, [this] { InputKnown(); });
    }
}

// The input's reading is in: the duration a plan waits for, or the last fact
// of a verdict.
void TFileJob::InputKnown()
{
    if (m_waitsForDuration && !m_facts.StoppedByUser && !m_killed) {
        m_waitsForDuration = false;
        const std::optional<TMediaReading> reading = m_media.Known(FullPath());
        RunStep(m_plan->First(reading ? reading->Duration() : std::nullopt), false);
        return;
    }
    ContinueJudging();
}

// A run to start, or the plan's end. A run that cannot start ends the plan
// with the reason, unless the caller wants to hear of it.
void TFileJob::RunStep(const TEncodePlan::TStep &step, bool throwOnFailure)
{
    if (step.Action == TEncodePlan::TStep::TAction::Done) {
        Encoded(step);
        return;
    }
    m_report.clear();
    ResetEncoderProgress(m_run);
    try {
        m_runner.SetCommandLine(CommandLineOf(step));
        m_runner.Execute();
    } catch (const OrventoError &error) {
        if (throwOnFailure)
            throw;
        TEncodePlan::TStep failed;
        const bool helper = step.Program == TEncodePlan::TStep::TProgram::AmrHelper;
        failed.Failure
            = (helper ? u"the AMR-NB helper could not start: "_s : u"the encoder could not start: "_s)
            + error.message();
        Encoded(failed);
        return;
    }
    m_runStarted = std::chrono::steady_clock::now();
    m_guard.Started(m_runStarted);
    m_stallTimer.start(m_setup.StallLimit);
    if (!step.StateText.isEmpty())
        m_owner.JobStateText(*this, step.StateText);
}

QString TFileJob::CommandLineOf(const TEncodePlan::TStep &step) const
{
    using TProgram = TEncodePlan::TStep::TProgram;
    if (step.Program == TProgram::ProfileLine)
        return BuildEncoderCommandLine(FullPath(), m_setup.Profile, m_setup.EncoderPath, step.Extras);
    QStringList words { step.Program == TProgram::AmrHelper ? AmrHelperPath() : m_setup.EncoderPath };
    words += step.Arguments;
    for (QString &word : words)
        word = QuoteCommandLineArgument(word);
    return words.join(u' ');
}

// The runner stops delivering when a handler throws; the bar is not worth
// that, so nothing leaves here. What a stopped encoder still had in its
// pipes would bring back the bar that Stop emptied.
void TFileJob::OnOutput(const char *buffer, int size)
{
    if (m_facts.StoppedByUser || m_encoded)
        return;
    try {
        if (const qsizetype keep = m_plan->ReportBytes(); keep > 0) {
            m_report.append(buffer, size);
            if (m_report.size() > keep)
                m_report.remove(0, m_report.size() - keep);
        }
        const double done = m_run.DoneSeconds;
        const double total = m_run.TotalSeconds;
        ParseEncoderChunk(m_run, buffer, size);
        const bool moved = m_run.DoneSeconds != done;
        bool timeLeft = m_run.TotalSeconds != total;
        if (moved) {
            const auto found = m_runner.ReadTime();
            m_guard.PositionFound(found);
            timeLeft = UpdateEncodingSpeed(m_speed, MillisecondsOf(found), ShownProgress().DoneSeconds)
                || timeLeft;
        }
        m_owner.JobProgressed(*this, moved || timeLeft, timeLeft);
    } catch (...) { }
}

// A run has ended: the next one the plan asks for, or the plan's end. A run
// that was stopped or stalled ends the plan as it is.
void TFileJob::OnRunEnded()
{
    m_stallTimer.stop();
    if (m_encoded || m_killed)
        return;
    if (m_facts.StoppedByUser || m_facts.Stalled) {
        Encoded({});
        return;
    }
    TEncodePlan::TRunEnd ended;
    ended.Report = m_report;
    ended.Took = std::chrono::steady_clock::now() - m_runStarted;
    RunStep(m_plan->Next(ended), false);
}

void TFileJob::CheckStall()
{
    if (m_facts.StoppedByUser || m_encoded)
        return;
    TStallGuard::TFacts facts;
    facts.Now = std::chrono::steady_clock::now();
    facts.Ended = m_runner.HasChildEnded();
    facts.UnreadOutput = m_runner.HasUnreadOutput();
    facts.LastRead = m_runner.ReadTime();
    const TStallGuard::TDecision decision = m_guard.Check(facts);
    switch (decision.Outcome) {
    case TStallGuard::TOutcome::Ended:
        return;
    case TStallGuard::TOutcome::Working:
        m_stallTimer.start(decision.Wait);
        return;
    case TStallGuard::TOutcome::Stalled:
        try {
            m_runner.Terminate(0);
            m_facts.Stalled = true;
        } catch (const OrventoError &) {
            // Only an idle runner refuses: the encoder has just ended by itself.
        }
        return;
    }
}

void TFileJob::Stop()
{
    if (m_encoded || m_facts.StoppedByUser)
        return;
    m_stallTimer.stop();
    m_facts.StoppedByUser = true;
    // Waiting for its duration, no encoder runs: it ends from the event loop.
    if (m_waitsForDuration || !m_runner.IsProcessActive()) {
        m_waitsForDuration = false;
        QTimer::singleShot(0, &m_context, [this] {
            if (!m_encoded)
                Encoded({});
        });
        return;
    }
    try {
        m_runner.Terminate(0);
    } catch (const OrventoError &) {
        // Only an idle runner refuses: its end is on its way.
    }
}

void TFileJob::Kill(std::chrono::milliseconds wait)
{
    m_killed = true;
    m_stallTimer.stop();
    if (m_encoded)
        return;
    try {
        m_runner.Terminate(0);
    } catch (const OrventoError &) {
        // Only an idle runner refuses: nothing runs.
    }
    // Removed only once the encoder has gone: until then it could still
    // write, or even create, the file.
    m_runner.HasChildEnded(int(wait.count()));
}

void TFileJob::KeepUnjudged()
{
    m_killed = true;
    m_outputQuery.reset();
    QString error;
    if (m_work.MoveIntoPlace(m_setup.Replace, &error) != TWorkFile::TPlace::Moved)
        m_work.Remove();
}

// The plan is over: a kept try goes into the work file, and the output is
// judged.
void TFileJob::Encoded(const TEncodePlan::TStep &last)
{
    m_encoded = true;
    m_stallTimer.stop();
    m_note = last.Note;
    if (!last.Parts.isEmpty()) {
        // No output of its own: the parts are files of the batch's.
        m_parts = last.Parts;
        m_owner.JobEncoded(*this);
        if (m_killed)
            return;
        m_ended = true;
        m_work.Remove();
        m_judgement = { TVerdict::NoVerdict, u"in %1 parts"_s.arg(m_parts.size()) };
        m_owner.JobEnded(*this);
        return;
    }
    m_facts.PlanFailure = last.Failure;
    if (!last.Keep.isEmpty() && last.Failure.isEmpty()) {
        QString error;
        if (!m_work.CopyFrom(last.Keep, &error))
            m_facts.PlanFailure = u"the fitted output cannot be written in its folder: "_s + error;
    }
    // The level a phone reads before it plays the file; the check below
    // finds an output where it could not be written.
    if (const std::optional<TCodecLevel> level = LevelOf(m_setup.Profile); level && m_work.Size() > 0)
        DeclareLevel(m_work, *level);
    m_owner.JobEncoded(*this);
    BeginJudging();
}

// What the file system tells of the output at once; the readings, when the
// verdict needs them, come later (ContinueJudging).
void TFileJob::BeginJudging()
{
    if (m_killed)
        return;
    // The work file was made empty: an encoder that wrote nothing into it
    // left no output.
    m_facts.Size = m_work.IsAtName() ? m_work.Size() : 0;
    m_facts.Exists = m_facts.Size > 0;
    m_facts.Readable = m_facts.Exists;
    if (const std::optional<TCodecLevel> level = LevelOf(m_setup.Profile); level && m_facts.Exists)
        m_facts.LevelBreach = LevelBreachOf(m_work.Path(), *level);
    if (!VerdictNeedsReadings(m_facts)) {
        Finish();
        return;
    }
    m_outputQuery
        = std::make_unique<TMediaQuery>(TMediaQuery::TKind::Streams, m_work.Path(), m_setup.ReadLimit);
    QObject::connect(
        m_outputQuery.get(), &TMediaQuery::finished, &m_context, [this] { ContinueJudging(); },
        Qt::QueuedConnection);
}

// Both readings in: the verdict.
void TFileJob::ContinueJudging()
{
    if (!IsJudging() || m_killed || !m_outputQuery || !m_outputQuery->IsFinished()
        || m_media.IsPending(FullPath()))
        return;
    m_facts.Input = m_media.Known(FullPath()).value_or(TMediaReading());
    // Of a range, the output holds the range's length.
    if (const std::optional<TTimeRange> range = m_plan->Range(); range && m_facts.Input.Streams)
        m_facts.Input.Streams->DurationSeconds = range->LengthIn(m_facts.Input.Duration());
    m_facts.Output = { m_outputQuery->Completed(), m_outputQuery->Streams() };
    m_outputQuery.reset();
    Finish();
}

void TFileJob::Finish()
{
    m_ended = true;
    m_judgement = m_setup.KeepsWorkFile ? JudgeOutput(m_facts) : PlaceOutput(JudgeOutput(m_facts));
    if (m_judgement.Verdict == TVerdict::Converted && m_judgement.Reason.isEmpty())
        m_judgement.Reason = m_note;
    if (m_judgement.Verdict == TVerdict::Failed || m_judgement.Verdict == TVerdict::Unfinished)
        m_work.Remove();
    m_owner.JobEnded(*this);
}

// A judged output takes its name: onto a free name, or onto the old output
// the user chose to replace. One that cannot is a failure of its own, which
// says nothing against the input.
TJudgement TFileJob::PlaceOutput(const TJudgement &judgement)
{
    if (judgement.Verdict != TVerdict::Converted && judgement.Verdict != TVerdict::NoVerdict)
        return judgement;
    QString error;
    switch (m_work.MoveIntoPlace(m_setup.Replace, &error)) {
    case TWorkFile::TPlace::Moved:
        return judgement;
    case TWorkFile::TPlace::Occupied:
        return { TVerdict::Failed,
            u"%1 appeared while it was converted, and was not replaced"_s.arg(
                QFileInfo(m_work.Target()).fileName()),
            true };
    case TWorkFile::TPlace::Failed:
        break;
    }
    return { TVerdict::Failed, u"the output cannot be put in its place: "_s + error, true };
}

TEncoderProgress TFileJob::ShownProgress() const
{
    return m_plan->Shown(m_run);
}
