#include "core/conversion/batchdriver.h"

#include "base/orventoerror.h"
#include "core/conversion/encoderpriority.h"
#include "core/conversion/outputcheck.h"
#include "core/logs/errorlog.h"
#include "core/process/redirect.h"
#include "core/profiles/encodercommandline.h"
#include "settings/dialogs.h"
#include "settings/globals.h"
#include "settings/settings.h"

#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <utility>

using namespace Qt::StringLiterals;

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
    m_clock.start();
    m_stallTimer.setSingleShot(true);
    QObject::connect(&m_stallTimer, &QTimer::timeout, &m_stallTimer, [this] { CheckStall(); });
    // One file per turn of the event loop: each reading blocks the GUI
    // thread for a few milliseconds, a whole list at once would for seconds.
    m_durationTimer.setInterval(0);
    QObject::connect(
        &m_durationTimer, &QTimer::timeout, &m_durationTimer, [this] { ReadNextWaitingDuration(); });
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
    if (!IsEncoding()) {
        m_dialogs.showDialog(u"No running extracting process!"_s, informationCaption,
            TMsgDlgType::mtInformation, TMsgDlgBtn::mbOK, {});
        return;
    }
    if (m_dialogs.showMessageBox(u"Are you sure to stop converting files?"_s, u"Stop converting files?"_s,
            MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return;
    // The question ran an event loop: the encoder may have ended, or the
    // next file's started, which is then the one to stop.
    if (!IsEncoding())
        return;
    try {
        m_runner->Terminate(0);
        if (m_running)
            m_running->StoppedByUser = true;
        m_view.ShowProgress(0, std::nullopt);
    } catch (const OrventoError &) {
        // Only an idle runner refuses, and then there is nothing to stop.
    }
    m_stallTimer.stop();
    m_durationTimer.stop();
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

void TBatchDriver::StartBatch()
{
    const TStepGuard guard(m_stepDepth);
    m_batchIndex = 0;
    m_runner->SetInitialPriority(PriorityToProcessPriority(GlobalVars.Priority));
    m_runner->SetDefaultErrorMode(true);
    AttachRunner();
    m_runner->SetTerminateOnDestroy(true);
    ++m_batchSerial;
    m_judgedFiles = 0;
    m_failedFiles = 0;
    // Files may have changed since the last batch.
    m_media.clear();
    ResetEncodingSpeed(m_speed);
    m_durationRow = 0;
    m_durationTimer.start();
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
        const qint64 now = m_clock.elapsed();
        m_lastProgressMs = now;
        redo = UpdateEncodingSpeed(m_speed, now, m_progress.DoneSeconds) || redo;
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
void TBatchDriver::CheckStall()
{
    if (!m_running || m_running->StoppedByUser || !m_runner->IsProcessActive())
        return;
    const qint64 idle = m_clock.elapsed() - m_lastProgressMs;
    const qint64 limit = m_stallLimit.count();
    if (idle < limit) {
        m_stallTimer.start(std::chrono::milliseconds(limit - idle));
        return;
    }
    try {
        m_runner->Terminate(0);
        m_running->Stalled = true;
    } catch (const OrventoError &) {
        // Only an idle runner refuses: the encoder has just ended by itself.
    }
}

void TBatchDriver::ReadNextWaitingDuration()
{
    while (m_durationRow < m_view.FileCount()) {
        const int row = m_durationRow++;
        if (row < m_batchIndex)
            continue;
        const QString path = m_view.FileAt(row).FullPath();
        if (m_media.contains(path))
            continue;
        m_media.insert(path, MediaStreamInfo(path));
        return;
    }
    m_durationTimer.stop();
}

std::optional<TMediaStreams> TBatchDriver::MediaOf(const QString &path)
{
    auto found = m_media.find(path);
    if (found == m_media.end())
        found = m_media.insert(path, MediaStreamInfo(path));
    return *found;
}

std::optional<double> TBatchDriver::KnownDuration(const QString &path) const
{
    const auto found = m_media.constFind(path);
    if (found == m_media.constEnd() || !*found)
        return std::nullopt;
    return (*found)->DurationSeconds;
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
    return m_batchSerial != batch || m_runner->IsProcessActive();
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
        m_durationTimer.stop();
        throw;
    }
    ++m_batchIndex;
    m_running
        = TStartedFile { item.Path, item.Name, false, false, m_batchIndex, m_batchSerial, std::nullopt };
    const qint64 now = m_clock.elapsed();
    RestartEncodingSpeed(m_speed, now);
    m_lastProgressMs = now;
    m_stallTimer.start(m_stallLimit);
    ShowTimeLeft();
    // Read while the encoder already works: the reading costs no time of
    // the batch.
    m_running->Input = MediaOf(item.FullPath());
}

// Cancel at an existing output: the batch stops as Stop leaves it.
void TBatchDriver::CancelBatch()
{
    m_batchIndex = -1;
    m_durationTimer.stop();
    m_view.ShowProgress(0, std::nullopt);
    ClearTimeLeft();
    m_view.SetFileNameLabel(QString());
}

void TBatchDriver::TurnIdleAfterStop()
{
    m_view.SelectFile(-1);
    m_view.SetFileNameLabel(QString());
    m_confirmedOutputs.clear();
}

void TBatchDriver::EndOfBatchReport()
{
    m_durationTimer.stop();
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
        if (const std::optional<TStartedFile> file = std::exchange(m_running, std::nullopt))
            JudgeOutput(*file);
    }
    if (!Superseded(batch))
        StartNextFile();
}

// An output that exists but cannot be opened is no verdict either way.
void TBatchDriver::JudgeOutput(const TStartedFile &file)
{
    if (file.Batch == m_batchSerial)
        ++m_judgedFiles;
    try {
        const QString output = OutputPathFor(file.Folder + file.Name);
        if (file.Stalled) {
            // What the encoder got written before it hung.
            QFile::remove(output);
            ReportFailure(file);
            return;
        }
        if (!Occupied(output)) {
            if (!file.StoppedByUser)
                ReportFailure(file);
            return;
        }
        QFile result(output);
        if (!result.open(QIODevice::ReadOnly))
            return;
        const qint64 size = result.size();
        result.close();
        if (size > 0 && (file.StoppedByUser || OutputHoldsInput(file, output)))
            return;
        result.remove();
        ReportFailure(file);
    } catch (...) {
        // Judging one file never stops the batch.
    }
}

// An output MediaInfo cannot read at all is no verdict, as one that cannot
// be opened.
bool TBatchDriver::OutputHoldsInput(const TStartedFile &file, const QString &output) const
{
    const std::optional<TOutputFault> fault = CheckOutputFile(file.Input, output);
    return !fault || *fault == TOutputFault::None;
}

// The line goes to the log before the box: a Go pressed while the box is
// open empties the log for its own batch, and the old failure must not
// reach that batch's report.
void TBatchDriver::ReportFailure(const TStartedFile &file)
{
    if (file.Batch == m_batchSerial)
        ++m_failedFiles;
    m_errorLog.add(file.Folder + file.Name + u" Encode failed, Input file format unsupported!"_s);
    m_dialogs.showMessage(u"failed"_s);
    m_recompressor.StartRecompression(file.Folder + file.Name);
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
