#pragma once

#include "core/batchseams/batchview.h"
#include "core/batchseams/irecompressor.h"
#include "core/conversion/batchsettings.h"
#include "core/conversion/encoderprogress.h"
#include "core/conversion/outputcheck.h"
#include "core/conversion/overwritepolicy.h"
#include "core/conversion/stallguard.h"
#include "core/conversion/timeleft.h"
#include "core/filelist/fileitem.h"
#include "core/media/mediaquery.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <QHash>
#include <QObject>
#include <QString>
#include <vector>

class IUserDialogs;
class TErrorLog;
class TRedirector;

// The fitting's passes run in a folder of their own in the temporary
// folder, named this and six characters, locked while its run lives.
inline constexpr QStringView FitFolderPrefix = u"orvento-fit-";
// Removes the passes' folders that runs killed mid-file left (the program's
// start calls it); those of running programs stay.
int SweepStaleFitFolders();

// Runs the file list through the encoder: Go, the Encode command, Stop, the
// close query, the judging of each output and the end-of-batch report. GUI
// thread only.
//
// Jobs: a batch runs up to TBatchSettings::Jobs encoders at once, each on a
// runner of its own (the first one the driver was given). Files start in
// list order as runners free up. With one job everything happens one file
// at a time, as the program always did: the file's row is selected (the
// panel then shows it), the bar and the time-left line are the file's, and
// the file-name label names it. With more, the row of the file that starts
// last is selected, the label names every file that converts, and the bar
// and the line are the batch's. Each row shows its job's state and the
// reason of its result (IBatchView::SetRowState).
//
// A file's turn: the encoder's command line is built for the file from its
// row's own profile (a restored or retried row), else from the profile
// chosen in the panel at that moment (IBatchView::ChosenProfile)
// with the catalogue read anew. What happens to an output that exists is
// TOverwritePolicy's; its question comes at the file's turn, while other
// encoders go on, unless the batch's settings answer it in advance
// (TBatchSettings::ExistingOutputs; Refuse fails the file). Before it, a
// file fails at its turn, with its reason in its row and the log and
// nothing touched, when it is no regular file or when another file of this
// batch writes the same output (OutputPathFor).
//
// Outputs: the encoder writes a work file of the job's own beside the
// output (TWorkFile: hidden, created new, locked; the view learns its name
// for the journal), never the output's name itself. An output judged
// converted (or kept unchecked) is moved to its name: onto a free name, or
// onto the old output the user chose to replace; one that cannot be moved
// fails with its reason. A job deletes nothing but its own work file, and
// a work file a killed run left of the same output goes when its file
// starts.
//
// When an encoder ends, its file is judged by JudgeOutput (outputcheck.h)
// over the facts gathered for it, whatever row is selected by then and even
// when the list has been cleared. A failed file shows "failed" (other
// encoders go on meanwhile), adds its line to the error log and starts the
// re-compression of its input (unless the failure says nothing against the
// input). The output of an encoder that the user stopped is unfinished:
// nothing is logged. An output that MediaInfo cannot read in time is no
// verdict either way: it is kept, and its row says it was not checked.
// Then the next file starts, or, once every job has ended, the report ends
// the batch (after IBatchView::BatchEnded).
//
// MediaInfo: every reading (the input of each file, its output when the
// encoder has ended, the durations of the waiting files for the time left)
// is a TMediaQuery, made by a helper process with a limit of work
// (MediaReadLimit), never on the GUI thread. While an output is read, its
// job is judging: Stop still stops the batch after that file's verdict, and
// a new batch (Go when no encoder runs) takes over: the file being judged
// then keeps its output (where its name is free) without a verdict.
//
// Stall guard: TStallGuard, for every encoder (StallLimit).
//
// Phases: Idle (no batch), Running (files start as runners free up),
// Stopping (after Stop or a Cancel: no file starts; once every job has
// ended the batch turns idle, no row selected). Every way out of a batch
// (its report, Stop, a Cancel, a start that fails, a batch that takes over,
// the program's end) goes through one wind-down.
//
// Errors: Go and Encode throw OrventoError when their first file cannot be
// started (the runner's texts, e.g. "Error creating process : 2", or the
// view's) or when the report cannot save Log.txt; the caller shows it. The
// steps before the failure stay done (BatchIndex, the selection, the
// file-name label). The same errors when a later file starts are shown
// through the dialogs' error box, and no further file starts. Go while an
// encoder runs throws "Cannot change InititalPriority while process is
// active" and changes nothing else.
//
// Re-entrancy: every dialog runs a nested event loop, in which the user
// may press Go, Encode or Stop, clear or change the list, and in which the
// runners' events arrive. Every step re-reads the list after a dialog, and a
// step that resumes after a dialog does nothing more once another batch has
// started meanwhile. While a step waits on a dialog, InBatchStep() is true
// and CanClose() refuses silently (the open dialog asks for the user's
// answer first); the driver must not be destroyed then.
class TBatchDriver final
{
public:
    enum class TPhase { Idle, Running, Stopping };
    using TSettingsSource = std::function<TBatchSettings()>;

    // `settings` is asked once at the start of each batch (and by the
    // Encode command's checks).
    TBatchDriver(std::unique_ptr<TRedirector> runner, TErrorLog &errorLog, IUserDialogs &dialogs,
        IBatchView &view, IRecompressor &recompressor, TSettingsSource settings);
    ~TBatchDriver();
    TBatchDriver(const TBatchDriver &) = delete;
    TBatchDriver &operator=(const TBatchDriver &) = delete;

    // Go: the encoder must exist (the Encode command's message otherwise);
    // then empties the error log and starts the batch.
    void Go();
    // The Encode command: the encoder must exist, the list must not be
    // empty, no input may be its own ".3gp" output, existing outputs must
    // be confirmed; then the batch starts. Leaves the error log as it is.
    void Encode();
    // Stop: asks once, then kills every running encoder and ends the batch;
    // once their ends have been judged, no row is selected.
    void Stop();
    // The close query: false (with its message) while an encoder runs, and
    // false without a message while a step of the batch waits on a dialog.
    bool CanClose();
    // An encoder runs.
    bool IsEncoding() const;
    // A step of the batch waits on a dialog (see Re-entrancy above).
    bool InBatchStep() const { return m_stepDepth > 0; }
    // The output of a file whose encoder has ended is being read.
    bool IsJudging() const;
    // The files whose outputs are being read for their verdict.
    QStringList FilesBeingJudged() const;
    TPhase Phase() const { return m_phase; }

    // Ends everything at once, without a question, for the end of the
    // program (a signal to end, a log-out): the running encoders are killed
    // (each waited for a moment) and every output not yet in its place is
    // deleted, also one whose check was under way (FilesBeingJudged tells
    // which those are); readings stop; no file starts any more, and nothing
    // more is judged or shown.
    void Shutdown();

    // The output folder of the Encode command's checks for an input folder
    // (joined to the file name without a separator).
    QString GetOutputDir(const QString &folder) const;
    bool CheckEncoderExists();
    bool CheckInputOutputDiffer(const QString &extension);
    bool ConfirmOverwrite(const QString &extension);

    // The row the next start looks at (the running file of one job is at
    // BatchIndex - 1); -1 after Stop or a Cancel.
    int BatchIndex() const { return m_batchIndex; }
    // How many encoders the running (or last) batch may run at once.
    int Jobs() const { return m_settings.Jobs; }

    // How long an encoder may go without reporting a new position before
    // the stall guard ends it. Tests shorten it; applies to encoders that
    // start afterwards.
    static constexpr std::chrono::milliseconds DefaultStallLimit { 60000 };
    std::chrono::milliseconds StallLimit() const { return m_stallLimit; }
    void SetStallLimit(std::chrono::milliseconds limit) { m_stallLimit = limit; }
    // The limit of work of each MediaInfo reading; applies to readings that
    // start afterwards.
    std::chrono::milliseconds MediaReadLimit() const { return m_readLimit; }
    void SetMediaReadLimit(std::chrono::milliseconds limit) { m_readLimit = limit; }
    bool OverwriteAll() const { return m_overwrite.OverwriteAll(); }
    // The first runner: the only one of a batch of one job.
    TRedirector &Runner() { return *m_runners.front(); }

private:
    struct TJob;
    struct TFitting;
    enum class TEnd { Report, Stopped, StartFailed, TakenOver, Shutdown };

    TBatchSettings ReadSettings() const;
    void SetPhase(TPhase phase);
    void StartBatch();
    void StartNextFiles();
    bool StartOneFile(std::uint64_t batch);
    TRedirector *FreeRunner();
    void StartJob(int index, const TFileItem &item, TRedirector &runner, bool replace);
    void AttachRunner(TJob &job);
    void OnEncoderOutput(TJob &job, const char *buffer, int size);
    void OnEncoderEnded(TJob &job);
    void CheckStall(TJob &job);
    void EncoderEnded(TJob &job);
    bool Superseded(std::uint64_t batch) const;
    bool RowIs(int index, const TFileItem &item) const;
    QString RefusalAtTurn(const QString &input, const QString &output) const;
    void FailAtTurn(int index, const TFileItem &item, const QString &reason);
    bool MayReplace(const TFileItem &item);
    void CancelBatch();
    void WindDown(TEnd end);
    void EndOfBatchReport();
    void BeginJudging(TJob &job);
    void ContinueJudging();
    void FinishJob(TJob &job);
    TJudgement PlaceOutput(TJob &job, const TJudgement &judgement);
    void ApplyJudgement(TJob &job, const TJudgement &judgement);
    void ReportFailure(const TJob &job, const TJudgement &judgement);
    TJob *FindJob(const TRedirector *runner) const;
    void RemoveJob(const TJob &job);
    int RowOf(const TJob &job) const;
    void ShowRowState(const TJob &job, TJobState state, const QString &reason);
    void ShowProgress();
    void ShowProgressDisplay(const TProgressDisplay &display);
    void ShowFileNames();
    void ShowTimeLeft();
    void ClearTimeLeft();
    void StopReadings();
    void ReadInput(const QString &path);
    bool ReadingUnderWay(const QString &path) const;
    void ReadNextWaitingDuration();
    std::unique_ptr<TMediaQuery> ReadStreams(const QString &path, void (TBatchDriver::*done)());
    void InputRead();
    void WaitingDurationRead();
    std::optional<double> KnownDuration(const QString &path) const;
    std::vector<TJob *> Converting() const;
    TJob *JobWithId(std::uint64_t id) const;
    TEncoderProgress ShownProgress(const TJob &job) const;
    std::unique_ptr<TFitting> FittingFor(const QString &profile) const;
    void AdvanceFittings();
    void BeginFitting(TJob &job);
    bool RunPass(TJob &job, int pass);
    bool FitPassEnded(TJob &job);
    void EndFitting(TJob &job, const QString &reason);

    std::vector<std::unique_ptr<TRedirector>> m_runners;
    TErrorLog &m_errorLog;
    IUserDialogs &m_dialogs;
    IBatchView &m_view;
    IRecompressor &m_recompressor;
    TSettingsSource m_settingsSource;
    TBatchSettings m_settings;
    TOverwritePolicy m_overwrite;
    TPhase m_phase = TPhase::Idle;
    int m_batchIndex = 0;
    bool m_shutDown = false;
    // The batch whose files are being started (a question may be open):
    // they start in one place at a time.
    std::optional<std::uint64_t> m_startingBatch;
    // "failed" boxes of this batch open now (other encoders go on
    // meanwhile).
    int m_failureBoxes = 0;
    // Counts the batches started, so that a step resuming after a dialog
    // can tell that another batch has taken over.
    std::uint64_t m_batchSerial = 0;
    int m_stepDepth = 0;
    // The jobs of the batch that run or are being judged, oldest first.
    std::vector<std::unique_ptr<TJob>> m_jobs;
    std::uint64_t m_jobSerial = 0;

    // The files this batch judged, and those of them that failed.
    int m_judgedFiles = 0;
    int m_failedFiles = 0;
    // The seconds of input of the files of this batch that have ended.
    double m_endedSeconds = 0;
    // The outputs of the files this batch started, and their inputs: one
    // output is written by one file.
    QHash<QString, QString> m_claimedOutputs;
    // MediaInfo's reading of each input of this batch, by path.
    QHash<QString, TMediaReading> m_media;
    std::chrono::milliseconds m_readLimit = TMediaQuery::StreamsTimeLimit;
    // The reading of a waiting file's duration, and the next row to look at.
    std::unique_ptr<TMediaQuery> m_durationQuery;
    int m_durationRow = 0;
    // Readings of the inputs of files that convert, by path.
    std::vector<std::unique_ptr<TMediaQuery>> m_inputQueries;
    // Receives the readings' ends, queued: a query is destroyed by the
    // slot that takes its result, never inside its own signal.
    QObject m_readings;
    std::optional<TProgressDisplay> m_shownProgress;
    QString m_shownTimeLeft;
    QString m_shownFileNames;
    std::chrono::milliseconds m_stallLimit = DefaultStallLimit;
};
