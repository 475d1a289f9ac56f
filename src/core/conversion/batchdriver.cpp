#include "core/conversion/batchdriver.h"

#include "base/orventoerror.h"
#include "core/conversion/encoderpriority.h"
#include "core/conversion/outputcheck.h"
#include "core/logs/errorlog.h"
#include "core/process/redirect.h"
#include "core/profiles/encodercommandline.h"
#include "userdialogs/userdialogs.h"
#include "settings/globals.h"
#include "settings/settings.h"

#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <utility>

using namespace Qt::StringLiterals;

struct TBatchDriver::TJudging
{
    TStartedFile File;
    TOutputFacts Facts;
    std::unique_ptr<TMediaQuery> Output;
};

namespace {

const QString informationCaption = u"Information"_s;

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

// How long the end of the program waits for a killed encoder to go.
constexpr int ShutdownWaitMs = 2000;
// The stall guard takes this thread to be behind the encoder's report when
// report waits in the pipe and the last one taken is older than this (or
// half the stall limit, if less): a hold-up long enough to make the encoder
// look stalled is always longer than that, while the reports of a talking
// encoder are taken within milliseconds.
constexpr std::chrono::milliseconds MaxCatchUpTime { 1000 };

TMediaReading ReadingOf(const TMediaQuery &query)
{
    return { query.Completed(), query.Streams() };
}

qint64 MillisecondsOf(std::chrono::steady_clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// Something is at `path`: a file, a folder, or a link, even a dangling one
// (the encoder would write through it).
bool Occupied(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

TBatchDriver::TBatchDriver(std::unique_ptr<TRedirector> runner, TErrorLog &errorLog, IUserDialogs &dialogs,
    IBatchView &view, IRecompressor &recompressor)
    : m_runner(std::move(runner))
    , m_errorLog(errorLog)
    , m_dialogs(dialogs)
    , m_view(view)
    , m_recompressor(recompressor)
{
    m_stallTimer.setSingleShot(true);
    QObject::connect(&m_stallTimer, &QTimer::timeout, &m_stallTimer, [this] { CheckStall(); });
}

// The runner goes first, while everything its handlers use still exists;
// it raises no event once its destructor has begun.
TBatchDriver::~TBatchDriver()
{
    m_runner.reset();
}

void TBatchDriver::Go()
{
    const TStepGuard guard(m_stepDepth);
    m_errorLog.clear();
    m_confirmedOutputs.clear();
    StartBatch();
}

void TBatchDriver::Encode()
{
    const TStepGuard guard(m_stepDepth);
    m_confirmedOutputs.clear();
    if (!CheckEncoderExists())
        return;
    if (m_view.FileCount() == 0) {
        m_dialogs.showMessageBox(u"There are no files to encode!"_s, u"Hint"_s, MB_ICONWARNING);
        return;
    }
    if (!CheckInputOutputDiffer(u".3gp"_s))
        return;
    if (!ConfirmOverwrite(u".3gp"_s)) {
        m_confirmedOutputs.clear();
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
    // The question ran an event loop: the encoder may have ended, or the
    // next file's started, which is then the one to stop. A file being
    // judged keeps its verdict; the batch stops after it.
    if (!IsEncoding() && !IsJudging())
        return;
    if (IsEncoding()) {
        try {
            m_runner->Terminate(0);
            if (m_running)
                m_running->StoppedByUser = true;
            m_view.ShowProgress(0, std::nullopt);
        } catch (const OrventoError &) {
            // Only an idle runner refuses, and then there is nothing to stop.
        }
    }
    m_stallTimer.stop();
    // A file being judged may wait for this reading (of its input).
    if (!IsJudging())
        m_durationQuery.reset();
    m_batchIndex = -1;
    ClearTimeLeft();
    m_view.SetFileNameLabel(QString());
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
    return m_runner->IsProcessActive();
}

void TBatchDriver::Shutdown()
{
    m_shutDown = true;
    m_stallTimer.stop();
    StopReadings();
    m_judging.reset();
    if (!IsEncoding())
        return;
    const std::optional<TStartedFile> file = std::exchange(m_running, std::nullopt);
    try {
        m_runner->Terminate(0);
    } catch (const OrventoError &) {
        // Only an idle runner refuses: nothing runs.
    }
    // Deleted only once the encoder has gone: until then it could still
    // write, or even create, the file.
    if (file && m_runner->HasChildEnded(ShutdownWaitMs))
        QFile::remove(OutputPathFor(file->FullPath()));
}

void TBatchDriver::StopReadings()
{
    m_inputQuery.reset();
    m_durationQuery.reset();
}

void TBatchDriver::StartBatch()
{
    const TStepGuard guard(m_stepDepth);
    if (m_shutDown)
        return;
    m_batchIndex = 0;
    m_runner->SetInitialPriority(PriorityToProcessPriority(GlobalVars.Priority));
    m_runner->SetDefaultErrorMode(true);
    AttachRunner();
    m_runner->SetTerminateOnDestroy(true);
    ++m_batchSerial;
    m_judgedFiles = 0;
    m_failedFiles = 0;
    // This batch takes over from a file still being judged: its output
    // stays as it is, without a verdict.
    m_judging.reset();
    // Files may have changed since the last batch.
    StopReadings();
    m_media.clear();
    ResetEncodingSpeed(m_speed);
    m_durationRow = 0;
    StartNextFile();
}

void TBatchDriver::AttachRunner()
{
    const auto output
        = [this](TRedirector *, const char *buffer, int size) { OnEncoderOutput(buffer, size); };
    m_runner->SetOnData(output);
    m_runner->SetOnErrorData(output);
    m_runner->SetOnTerminated([this](TRedirector *) { OnEncoderEnded(); });
}

// The runner stops delivering when a handler throws; the bar is not worth
// that, so nothing leaves here. What a stopped encoder still had in its
// pipes would bring back the bar that Stop emptied.
void TBatchDriver::OnEncoderOutput(const char *buffer, int size)
{
    if (m_running && m_running->StoppedByUser)
        return;
    try {
        const double done = m_progress.DoneSeconds;
        const double total = m_progress.TotalSeconds;
        ParseEncoderChunk(m_progress, buffer, size);
        if (const auto display = EncoderProgressDisplay(m_progress, m_view.ProgressFrameWidth()))
            ShowProgressDisplay(*display);
        OnProgressRead(done, total);
    } catch (...) { }
}

// A new position feeds the stall guard and the speed; the line is redone
// when the speed took a sample (at most a few times a second, however fast
// the reports come) or the file's duration became known.
void TBatchDriver::OnProgressRead(double previousDone, double previousTotal)
{
    bool redo = m_progress.TotalSeconds != previousTotal;
    if (m_progress.DoneSeconds != previousDone) {
        m_lastProgress = m_runner->ReadTime();
        redo = UpdateEncodingSpeed(m_speed, MillisecondsOf(m_lastProgress), m_progress.DoneSeconds) || redo;
    }
    if (redo)
        ShowTimeLeft();
}

void TBatchDriver::ShowTimeLeft()
{
    if (!m_running)
        return;
    TTimeLeftInput input;
    input.Position = m_running->Position;
    input.Count = std::max(m_view.FileCount(), input.Position);
    input.DoneSeconds = m_progress.DoneSeconds;
    input.TotalSeconds = m_progress.TotalSeconds;
    input.Speed = m_speed.Speed;
    // The waiting files matter only once there is an estimate to add to.
    if (input.Speed && input.TotalSeconds > 0) {
        for (int row = std::max(m_batchIndex, 0); row < m_view.FileCount(); ++row)
            input.WaitingSeconds.append(KnownDuration(m_view.FileAt(row).FullPath()));
    }
    const QString text = TimeLeftText(input);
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

// Re-armed for the rest of the limit after each position, rather than
// restarted on every report: a flood of reports costs the guard nothing.
// Only an encoder that still runs is judged, and only when its reports have
// reached the batch: report left in the pipe while the last one taken is
// old means that this thread was held up, not the encoder.
void TBatchDriver::CheckStall()
{
    if (!m_running || m_running->StoppedByUser || m_runner->HasChildEnded())
        return;
    const auto now = std::chrono::steady_clock::now();
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastProgress);
    if (idle < m_stallLimit) {
        m_stallTimer.start(m_stallLimit - idle);
        return;
    }
    const auto catchUp = std::min(MaxCatchUpTime, m_stallLimit / 2);
    if (m_runner->HasUnreadOutput() && now - m_runner->ReadTime() >= catchUp) {
        m_stallTimer.start(catchUp);
        return;
    }
    try {
        m_runner->Terminate(0);
        m_running->Stalled = true;
    } catch (const OrventoError &) {
        // Only an idle runner refuses: the encoder has just ended by itself.
    }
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
    // It may be the input of a file being judged.
    ContinueJudging();
    // Unless a batch that took over meanwhile has readings of its own.
    if (m_durationQuery.get() == query)
        ReadNextWaitingDuration();
}

// The input is read while the encoder already works: the reading costs no
// time of the batch.
void TBatchDriver::ReadInput(const QString &path)
{
    // Each file is read once a batch: a reading that did not finish would
    // most likely not finish again, and its file gets no verdict either way.
    if (m_media.contains(path) || ReadingUnderWay(path))
        return;
    m_inputQuery = ReadStreams(path, &TBatchDriver::InputRead);
}

void TBatchDriver::InputRead()
{
    if (!m_inputQuery || !m_inputQuery->IsFinished())
        return;
    const std::unique_ptr<TMediaQuery> query = std::move(m_inputQuery);
    m_media.insert(query->Path(), ReadingOf(*query));
    ContinueJudging();
}

bool TBatchDriver::ReadingUnderWay(const QString &path) const
{
    const auto reads = [&path](const std::unique_ptr<TMediaQuery> &query) {
        return query && !query->IsFinished() && query->Path() == path;
    };
    return reads(m_inputQuery) || reads(m_durationQuery);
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

// The runner swallows what escapes its end event, so the failure to start
// the next file is shown here; the batch stops with the runner idle.
void TBatchDriver::OnEncoderEnded()
{
    const TStepGuard guard(m_stepDepth);
    try {
        FileFinished();
    } catch (const OrventoError &error) {
        m_dialogs.showError(error.message());
    } catch (const std::exception &error) {
        m_dialogs.showError(QString::fromLocal8Bit(error.what()));
    }
}

void TBatchDriver::ShowProgressDisplay(const TProgressDisplay &display)
{
    if (m_shownProgress == display)
        return;
    m_shownProgress = display;
    m_view.ShowProgress(display.BarWidth, display.Caption);
}

bool TBatchDriver::Superseded(std::uint64_t batch) const
{
    return m_shutDown || m_batchSerial != batch || m_runner->IsProcessActive();
}

bool TBatchDriver::RowIs(int index, const TFileItem &item) const
{
    return index < m_view.FileCount() && m_view.FileAt(index).FullPath() == item.FullPath();
}

void TBatchDriver::StartNextFile()
{
    const TStepGuard guard(m_stepDepth);
    const std::uint64_t batch = m_batchSerial;
    while (!Superseded(batch)) {
        if (m_batchIndex >= m_view.FileCount()) {
            EndOfBatchReport();
            return;
        }
        if (m_batchIndex < 0) {
            TurnIdleAfterStop();
            return;
        }
        const int index = m_batchIndex;
        const TFileItem item = m_view.FileAt(index);
        m_view.SelectFile(index);
        TStartAction action = ActionBeforeStart(item);
        // A dialog may have let another batch start or changed the rows.
        if (Superseded(batch))
            return;
        if (!RowIs(index, item))
            continue;
        if (action == TStartAction::Overwrite && !RemoveOldOutput(item)) {
            if (Superseded(batch))
                return;
            if (!RowIs(index, item))
                continue;
            action = TStartAction::Skip;
        }
        switch (action) {
        case TStartAction::Start:
        case TStartAction::Overwrite:
            // The panel builds the command line for the file it shows; a
            // click during a question may have shown another.
            if (m_view.GetFileName() != item.FullPath())
                m_view.SelectFile(index);
            StartEncoder(item);
            return;
        case TStartAction::Skip:
            ++m_batchIndex;
            break;
        case TStartAction::Cancel:
            CancelBatch();
            break;
        }
    }
}

TBatchDriver::TStartAction TBatchDriver::ActionBeforeStart(const TFileItem &item)
{
    const QString input = item.FullPath();
    const QString output = OutputPathFor(input);
    if (output == input) {
        m_dialogs.showDialog(u"Input file and output file must be different!\r\n\r\n"
                             u"Please correct this for \"%1\"."_s.arg(output),
            informationCaption, TMsgDlgType::mtInformation, TMsgDlgBtn::mbOK, {});
        return TStartAction::Skip;
    }
    if (!Occupied(output))
        return TStartAction::Start;
    // A Yes of the Encode check covers one start: a second row with the
    // same output would otherwise replace the first one's fresh result.
    if (m_overwriteAll || m_confirmedOutputs.remove(output))
        return TStartAction::Overwrite;
    return AskOverwriteAtStart(output);
}

TBatchDriver::TStartAction TBatchDriver::AskOverwriteAtStart(const QString &output)
{
    switch (AskOverwrite(output)) {
    case mrYes:
        return TStartAction::Overwrite;
    case mrNo:
        return TStartAction::Skip;
    case mrYesToAll:
        // Declining "all" says no for this file; Cancel still stops.
        switch (AskOverwriteAll()) {
        case IDYES:
            return TStartAction::Overwrite;
        case IDNO:
            return TStartAction::Skip;
        default:
            return TStartAction::Cancel;
        }
    default:
        return TStartAction::Cancel;
    }
}

bool TBatchDriver::RemoveOldOutput(const TFileItem &item)
{
    const QString output = OutputPathFor(item.FullPath());
    QFile file(output);
    if (file.remove() && !Occupied(output))
        return true;
    m_dialogs.showDialog(u"The file \"%1\" already exists and cannot be deleted (%2).\r\n\r\n"
                         u"\"%3\" is skipped: remove or rename the old file, then convert it again."_s.arg(
                             output, file.errorString(), item.FullPath()),
        u"Error"_s, TMsgDlgType::mtError, TMsgDlgBtn::mbOK, {});
    return false;
}

void TBatchDriver::StartEncoder(const TFileItem &item)
{
    m_runner->SetCommandLine(m_view.GetCommandLine());
    m_view.SetFileNameLabel(m_view.GetFileName());
    m_shownProgress.reset();
    ShowProgressDisplay(ResetEncoderProgress(m_progress));
    try {
        m_runner->Execute();
    } catch (...) {
        m_view.SetFileNameLabel(QString());
        ClearTimeLeft();
        m_durationQuery.reset();
        throw;
    }
    ++m_batchIndex;
    m_running = TStartedFile { item.Path, item.Name, false, false, m_batchIndex, m_batchSerial };
    m_lastProgress = std::chrono::steady_clock::now();
    RestartEncodingSpeed(m_speed, MillisecondsOf(m_lastProgress));
    m_stallTimer.start(m_stallLimit);
    ShowTimeLeft();
    ReadInput(item.FullPath());
    if (!m_durationQuery)
        ReadNextWaitingDuration();
}

// Cancel at an existing output: the batch stops as Stop leaves it.
void TBatchDriver::CancelBatch()
{
    m_batchIndex = -1;
    m_durationQuery.reset();
    m_view.ShowProgress(0, std::nullopt);
    ClearTimeLeft();
    m_view.SetFileNameLabel(QString());
}

void TBatchDriver::TurnIdleAfterStop()
{
    StopReadings();
    m_view.SelectFile(-1);
    m_view.SetFileNameLabel(QString());
    m_confirmedOutputs.clear();
}

void TBatchDriver::EndOfBatchReport()
{
    StopReadings();
    m_view.SetFileNameLabel(QString());
    ClearTimeLeft();
    m_view.ShowProgress(0, std::nullopt);
    m_confirmedOutputs.clear();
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

void TBatchDriver::FileFinished()
{
    const TStepGuard guard(m_stepDepth);
    const std::uint64_t batch = m_batchSerial;
    if (!m_runner->IsProcessActive()) {
        m_stallTimer.stop();
        if (const std::optional<TStartedFile> file = std::exchange(m_running, std::nullopt)) {
            // The verdict waits for MediaInfo; ContinueJudging goes on.
            if (!BeginJudging(*file))
                return;
        }
    }
    if (!Superseded(batch))
        StartNextFile();
}

// Gathers what the file system tells of the output at once; the readings,
// when the verdict needs them, come later. True when the verdict is done.
// An output that exists but cannot be opened is no verdict either way.
bool TBatchDriver::BeginJudging(const TStartedFile &file)
{
    if (file.Batch == m_batchSerial)
        ++m_judgedFiles;
    TOutputFacts facts;
    facts.StoppedByUser = file.StoppedByUser;
    facts.Stalled = file.Stalled;
    const QString output = OutputPathFor(file.FullPath());
    facts.Exists = Occupied(output);
    QFile result(output);
    // Only a regular file: opening a FIFO put there would wait for ever.
    facts.Readable = QFileInfo(output).isFile() && result.open(QIODevice::ReadOnly);
    facts.Size = facts.Readable ? result.size() : 0;
    result.close();
    if (!VerdictNeedsReadings(facts)) {
        ApplyVerdict(file, facts);
        return true;
    }
    m_judging = std::make_unique<TJudging>(
        TJudging { file, facts, ReadStreams(output, &TBatchDriver::ContinueJudging) });
    // The input's reading started with the encoder; it may still be under way.
    return false;
}

// Runs when a reading the verdict waits for is in: once both the output's
// and the input's are, the verdict follows, then the next file.
void TBatchDriver::ContinueJudging()
{
    if (!m_judging || !m_judging->Output->IsFinished())
        return;
    const QString input = m_judging->File.FullPath();
    if (ReadingUnderWay(input))
        return;
    const std::unique_ptr<TJudging> judging = std::move(m_judging);
    judging->Facts.Input = m_media.value(input);
    judging->Facts.Output = ReadingOf(*judging->Output);
    const TStepGuard guard(m_stepDepth);
    const std::uint64_t batch = m_batchSerial;
    try {
        ApplyVerdict(judging->File, judging->Facts);
        if (!Superseded(batch))
            StartNextFile();
    } catch (const OrventoError &error) {
        m_dialogs.showError(error.message());
    } catch (const std::exception &error) {
        m_dialogs.showError(QString::fromLocal8Bit(error.what()));
    }
}

// Errors while acting on a verdict are swallowed: judging one file never
// stops the batch.
void TBatchDriver::ApplyVerdict(const TStartedFile &file, const TOutputFacts &facts)
{
    try {
        switch (OutputVerdict(facts)) {
        case TVerdict::Converted:
        case TVerdict::NoVerdict:
            return;
        case TVerdict::Unfinished:
            QFile::remove(OutputPathFor(file.FullPath()));
            return;
        case TVerdict::Failed:
            QFile::remove(OutputPathFor(file.FullPath()));
            ReportFailure(file);
            return;
        }
    } catch (...) { }
}

// The line goes to the log before the box: a Go pressed while the box is
// open empties the log for its own batch, and the old failure must not
// reach that batch's report.
void TBatchDriver::ReportFailure(const TStartedFile &file)
{
    if (file.Batch == m_batchSerial)
        ++m_failedFiles;
    m_errorLog.add(file.FullPath() + u" Encode failed, Input file format unsupported!"_s);
    m_dialogs.showMessage(u"failed"_s);
    m_recompressor.StartRecompression(file.FullPath());
}

QString TBatchDriver::GetOutputDir(const QString &folder) const
{
    return OutputFolderFor(folder, MP3Settings);
}

bool TBatchDriver::CheckEncoderExists()
{
    const QString encoder = ResolvedEncoderPath();
    if (QFileInfo::exists(encoder))
        return true;
    m_dialogs.showMessageBox(
        u"The file \"%1\" couldn't be found.\r\nPlease set the correct location of the "
        u"encoder as \"Encoder\" in the [System] section of \"%2\"."_s.arg(encoder, SettingsFileName()),
        u"Hint"_s, MB_ICONWARNING);
    return false;
}

bool TBatchDriver::CheckInputOutputDiffer(const QString &extension)
{
    for (int i = 0; i < m_view.FileCount(); ++i) {
        const TFileItem item = m_view.FileAt(i);
        const QString output = GetOutputDir(item.Path) + WithExtension(item.Name, extension);
        if (output == item.FullPath()) {
            m_dialogs.showDialog(u"Input file and output file must be different!\r\n\r\n"
                                 u"Please correct this for \"%1\"."_s.arg(output),
                informationCaption, TMsgDlgType::mtInformation, TMsgDlgBtn::mbOK, {});
            return false;
        }
    }
    return true;
}

bool TBatchDriver::ConfirmOverwrite(const QString &extension)
{
    for (int i = 0; i < m_view.FileCount(); ++i) {
        const TFileItem item = m_view.FileAt(i);
        const QString output = GetOutputDir(item.Path) + WithExtension(item.Name, extension);
        if (m_overwriteAll || !Occupied(output))
            continue;
        const int answer = AskOverwrite(output);
        if (answer == mrYes) {
            m_confirmedOutputs.insert(output);
            continue;
        }
        return answer == mrYesToAll && AskOverwriteAll() == IDYES;
    }
    return true;
}

int TBatchDriver::AskOverwrite(const QString &output)
{
    return m_dialogs.showDialog(
        u"File \"%1\" already exists.\r\n\r\nAre you sure you want to overwrite it?"_s.arg(output),
        u"Overwrite file?"_s, TMsgDlgType::mtConfirmation,
        TMsgDlgBtn::mbYes | TMsgDlgBtn::mbNo | TMsgDlgBtn::mbCancel | TMsgDlgBtn::mbYesToAll, {});
}

// The second question of Yes to All; IDYES sets OverwriteAll.
int TBatchDriver::AskOverwriteAll()
{
    const int answer = m_dialogs.showMessageBox(u"Are you sure to overwrite all existing files?"_s,
        u"Overwrite files?"_s, MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
    if (answer == IDYES)
        m_overwriteAll = true;
    return answer;
}
