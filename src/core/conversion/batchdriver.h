#pragma once

#include "core/conversion/encoderprogress.h"
#include "core/conversion/outputcheck.h"
#include "core/conversion/timeleft.h"
#include "core/filelist/fileitem.h"
#include "core/media/mediaquery.h"
#include "core/media/mediastreams.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

class IUserDialogs;
class TErrorLog;
class TRedirector;

// What the batch needs of the main window: the list's rows, the selection
// (which makes the information panel show the row), the panel's command
// line, and the labels and the bar of the progress display.
class IBatchView
{
public:
    virtual ~IBatchView() = default;

    // The rows of the file list, in list order.
    virtual int FileCount() const = 0;
    virtual TFileItem FileAt(int index) const = 0;
    // Selects the row (or none for -1) and follows the selection as a click
    // into the list does: the panel shows the row's file and is enabled, or
    // shows nothing and is disabled.
    virtual void SelectFile(int index) = 0;
    // The panel's command line for the file it shows and the chosen
    // profile; empty when no profile is chosen.
    virtual QString GetCommandLine() const = 0;
    // The full path of the file the panel shows.
    virtual QString GetFileName() const = 0;

    virtual void SetFileNameLabel(const QString &text) = 0;
    // The time-left line (TimeLeftText) while a batch runs; empty otherwise.
    virtual void SetRemainingLabel(const QString &text) = 0;
    // The width of the bar's frame, in pixels.
    virtual int ProgressFrameWidth() const = 0;
    // The filled part of the bar: its width, and its caption when given.
    virtual void ShowProgress(int barWidth, const std::optional<QString> &caption) = 0;

    // Opens the log viewer on Log.txt and returns when it is closed.
    virtual void ShowLogViewer() = 0;

    // A batch has run to its end: called once, before the end-of-batch
    // report's dialogs, with the number of files this batch judged (whose
    // encoder ended; skipped rows are not counted) and how many of them
    // failed. A batch of nothing to convert (an empty list, every row
    // skipped) ends with 0 files. Not called for a batch that Stop or a
    // Cancel ended, nor for one whose first file could not start, nor for one
    // that another batch took over. ErrorLog is no measure of this: the
    // Encode command does not empty it.
    virtual void BatchEnded(int files, int failed) = 0;
};

// Starts the re-compression of a failed input's audio; returns at once.
class IRecompressor
{
public:
    virtual ~IRecompressor() = default;
    // Throws OrventoError when it cannot start; the batch goes on either way.
    virtual void StartRecompression(const QString &inputPath) = 0;
};

// Runs the file list through the encoder, one file at a time, in list
// order: Go, the Encode command, Stop, the close query, the judging of each
// output and the end-of-batch report. GUI thread only; owns its runner, and
// at most one encoder runs at a time.
//
// A file's turn: its row is selected (the panel then shows it), and the
// encoder starts on the panel's command line, which writes OutputPathFor
// the input. The encoder is never started onto an existing output (it would
// wait for ever for an answer on its standard input):
// - an input that is its own output (a ".3gp" converted beside itself) is
//   skipped with the "must be different" message, and nothing is deleted;
// - an existing output is deleted without a question when OverwriteAll is
//   set or the Encode command's check was answered Yes for it in this
//   batch (that Yes covers one start); otherwise the check's question is
//   asked for it: Yes (or Yes to All confirmed) deletes it and starts, No
//   (or Yes to All, then No) skips the file, Cancel (at either question)
//   stops the batch as Stop does. An output that cannot be deleted is named
//   in an error dialog and the file is skipped.
//
// When the encoder ends, the file that was started is judged, whatever row
// is selected by then and even when the list has been cleared, by
// OutputVerdict (outputcheck.h) over the facts gathered for it. A failed
// file shows "failed", adds its line to the error log and starts the
// re-compression of the input; its output, if any, is deleted. The output of
// an encoder that the user stopped is unfinished: it is deleted, and nothing
// is logged. An output that exists but cannot be opened or read is no
// verdict either way. Errors while judging are swallowed. Then the next row
// starts, or the report ends the batch (after IBatchView::BatchEnded).
//
// MediaInfo: every reading (the input of each file, its output when the
// encoder has ended, the durations of the waiting files for the time left)
// is a TMediaQuery, made by a helper process with a time limit
// (MediaReadLimit), never on the GUI thread. A reading that runs over counts
// as unreadable. While the output is read the batch is between files: no
// encoder runs (IsEncoding is false), but Stop still stops the batch after
// that file's verdict, and a new batch started meanwhile takes over: the
// file being judged then keeps its output and gets no verdict.
//
// Stall guard: an encoder that still runs and has reported no new position
// ("time=") for StallLimit() (a broken input can make it wait for ever) is
// killed and its file fails. The time of a position is when the runner's
// reader found it in the pipe, not when the GUI thread came to it: a GUI
// thread that was held up, with the encoder's report still waiting in the
// pipe, never makes a working encoder look stalled, and an encoder that has
// ended is never judged by the guard.
//
// Time left: while a file converts, the remaining label shows its place in
// the list and the time left for it and for the batch (TimeLeftText), from
// the encoder's report and its smoothed speed (TEncodingSpeed); the
// durations of the waiting files are read once per file and batch, one at a
// time, in the background. Stop, a Cancel, a start error and the end of the
// batch empty the label.
//
// The Encode command: when its overwrite check fails (No, Cancel, or Yes to
// All not confirmed) nothing starts and nothing more is shown; the user has
// just answered, and a report for a batch that never ran would mislead.
//
// Errors: Go and Encode throw OrventoError when their first file cannot be
// started (the runner's texts, e.g. "Error creating process : 2", or the
// view's) or when the report cannot save Log.txt; the caller shows it. The
// steps before the failure stay done (BatchIndex, the selection), but the
// file-name label is emptied, as no file converts. The same errors when the
// next file starts after an encoder's end are shown through the dialogs'
// error box, and the batch stops with the runner idle.
//
// Re-entrancy: every dialog runs a nested event loop, in which the user
// may press Go, Encode or Stop, clear or change the list, and in which the
// runner's events arrive. Every step re-reads the list after a dialog, and
// a step that resumes after a dialog does nothing more once another batch
// has started meanwhile (it would start a second encoder or a file twice).
// While a step waits on a dialog, InBatchStep() is true and CanClose()
// refuses silently (the open dialog asks for the user's answer first); the
// driver must not be destroyed then.
class TBatchDriver final
{
public:
    TBatchDriver(std::unique_ptr<TRedirector> runner, TErrorLog &errorLog, IUserDialogs &dialogs,
        IBatchView &view, IRecompressor &recompressor);
    ~TBatchDriver();
    TBatchDriver(const TBatchDriver &) = delete;
    TBatchDriver &operator=(const TBatchDriver &) = delete;

    // Go: empties the error log, then StartBatch().
    void Go();
    // The Encode command: the encoder must exist, the list must not be
    // empty, no input may be its own ".3gp" output, existing outputs must
    // be confirmed; then StartBatch(). Leaves the error log as it is.
    void Encode();
    // Stop: asks, then kills the running encoder and ends the batch; once
    // the encoder's end has been judged, no row is selected.
    void Stop();
    // The close query: false (with its message) while the encoder runs, and
    // false without a message while a step of the batch waits on a dialog.
    bool CanClose();
    bool IsEncoding() const;
    // A step of the batch waits on a dialog (see Re-entrancy above).
    bool InBatchStep() const { return m_stepDepth > 0; }
    // The output of a file whose encoder has ended is being read.
    bool IsJudging() const { return m_judging != nullptr; }

    // Ends everything at once, without a question, for the end of the
    // program (a signal to end, a log-out): the running encoder is killed
    // and, once it has gone, its unfinished output deleted; readings stop;
    // no file starts any more, and nothing more is judged or shown.
    void Shutdown();

    // Starts at the first row. Throws "Cannot change InititalPriority while
    // process is active" while the encoder runs, after BatchIndex has been
    // set to 0: the running file goes on, and so does the batch, from the
    // first row.
    void StartBatch();
    // Starts the row at BatchIndex (skipping rows as described above), runs
    // the report after the last row, or turns idle after Stop.
    void StartNextFile();
    // Judges the file whose encoder has ended, then StartNextFile() (once
    // the readings the verdict needs are in). Runs when the runner reports
    // the end; does not judge while the encoder runs.
    void FileFinished();

    // The output folder of the Encode command's checks for an input folder
    // (joined to the file name without a separator).
    QString GetOutputDir(const QString &folder) const;
    bool CheckEncoderExists();
    bool CheckInputOutputDiffer(const QString &extension);
    bool ConfirmOverwrite(const QString &extension);

    // The row the next start looks at; the running file is at BatchIndex - 1;
    // -1 after Stop.
    int BatchIndex() const { return m_batchIndex; }

    // How long an encoder may go without reporting a new position before
    // the stall guard ends it. Tests shorten it; a change applies from the
    // guard's next check.
    static constexpr std::chrono::milliseconds DefaultStallLimit { 60000 };
    std::chrono::milliseconds StallLimit() const { return m_stallLimit; }
    void SetStallLimit(std::chrono::milliseconds limit) { m_stallLimit = limit; }
    // The time limit of each MediaInfo reading; applies to readings that
    // start afterwards.
    std::chrono::milliseconds MediaReadLimit() const { return m_readLimit; }
    void SetMediaReadLimit(std::chrono::milliseconds limit) { m_readLimit = limit; }
    bool OverwriteAll() const { return m_overwriteAll; }
    TRedirector &Runner() { return *m_runner; }

private:
    // The file the running encoder converts, as it was when it started.
    struct TStartedFile
    {
        QString Folder;
        QString Name;
        bool StoppedByUser = false;
        // The stall guard killed its encoder.
        bool Stalled = false;
        // Its row (from 1) when it started, for the time-left line.
        int Position = 0;
        // The batch (m_batchSerial) it belongs to.
        std::uint64_t Batch = 0;
        QString FullPath() const { return Folder + Name; }
    };
    // A file whose output is being read before its verdict.
    struct TJudging;
    enum class TStartAction { Start, Overwrite, Skip, Cancel };

    void AttachRunner();
    void OnEncoderOutput(const char *buffer, int size);
    void OnEncoderEnded();
    bool Superseded(std::uint64_t batch) const;
    bool RowIs(int index, const TFileItem &item) const;
    TStartAction ActionBeforeStart(const TFileItem &item);
    TStartAction AskOverwriteAtStart(const QString &output);
    bool RemoveOldOutput(const TFileItem &item);
    void StartEncoder(const TFileItem &item);
    void CancelBatch();
    void TurnIdleAfterStop();
    void EndOfBatchReport();
    bool BeginJudging(const TStartedFile &file);
    void ContinueJudging();
    void ApplyVerdict(const TStartedFile &file, const TOutputFacts &facts);
    void ReportFailure(const TStartedFile &file);
    int AskOverwrite(const QString &output);
    int AskOverwriteAll();
    void ShowProgressDisplay(const TProgressDisplay &display);
    void OnProgressRead(double previousDone, double previousTotal);
    void ShowTimeLeft();
    void ClearTimeLeft();
    void CheckStall();
    void StopReadings();
    void ReadInput(const QString &path);
    bool ReadingUnderWay(const QString &path) const;
    void ReadNextWaitingDuration();
    std::unique_ptr<TMediaQuery> ReadStreams(const QString &path, void (TBatchDriver::*done)());
    void InputRead();
    void WaitingDurationRead();
    std::optional<double> KnownDuration(const QString &path) const;

    std::unique_ptr<TRedirector> m_runner;
    TErrorLog &m_errorLog;
    IUserDialogs &m_dialogs;
    IBatchView &m_view;
    IRecompressor &m_recompressor;
    int m_batchIndex = 0;
    bool m_overwriteAll = false;
    bool m_shutDown = false;
    TEncoderProgress m_progress;
    std::optional<TProgressDisplay> m_shownProgress;
    std::optional<TStartedFile> m_running;
    std::unique_ptr<TJudging> m_judging;
    // Outputs the Encode command's check was answered Yes for.
    QSet<QString> m_confirmedOutputs;
    // Counts the batches started, so that a step resuming after a dialog
    // can tell that another batch has taken over.
    std::uint64_t m_batchSerial = 0;
    int m_stepDepth = 0;

    // The files this batch judged, and those of them that failed.
    int m_judgedFiles = 0;
    int m_failedFiles = 0;
    // MediaInfo's reading of each input of this batch, by path.
    QHash<QString, TMediaReading> m_media;
    std::chrono::milliseconds m_readLimit = TMediaQuery::StreamsTimeLimit;
    // The reading of the running file's input.
    std::unique_ptr<TMediaQuery> m_inputQuery;
    // The reading of a waiting file's duration, and the next row to look at.
    std::unique_ptr<TMediaQuery> m_durationQuery;
    int m_durationRow = 0;
    // Receives the readings' ends, queued: a query is destroyed by the
    // slot that takes its result, never inside its own signal.
    QObject m_readings;
    TEncodingSpeed m_speed;
    QString m_shownTimeLeft;
    std::chrono::milliseconds m_stallLimit = DefaultStallLimit;
    // When the reader found the last new position of the running encoder.
    std::chrono::steady_clock::time_point m_lastProgress;
    QTimer m_stallTimer;
};
