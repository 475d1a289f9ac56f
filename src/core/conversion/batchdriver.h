#pragma once

#include "core/batchinterfaces/batchview.h"
#include "core/batchinterfaces/irecompressor.h"
#include "core/conversion/batchdisplay.h"
#include "core/conversion/batchreport.h"
#include "core/conversion/batchsettings.h"
#include "core/conversion/filejob.h"
#include "core/conversion/overwritepolicy.h"
#include "core/conversion/partsets.h"
#include "core/conversion/qualityscore.h"
#include "core/conversion/runnerpool.h"
#include "core/filelist/fileitem.h"
#include "core/media/mediafacts.h"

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

// Runs the file list through the encoder: Go, the Encode command, Stop, the
// close query, the scheduling of each file's job (TFileJob), and the
// end-of-batch report. GUI thread only.
//
// Jobs: a batch runs up to TBatchSettings::Jobs files at once, each job on a
// runner of its own (the first one the driver was given). Files start in
// list order as runners free up. With one job everything happens one file
// at a time, as the program always did: the file's row is selected (the
// panel then shows it), the bar and the time-left line are the file's, and
// the file-name label names it. With more, the row of the file that starts
// last is selected, the label names every file that converts, and the bar
// and the line are the batch's (TBatchDisplay). Each row shows its job's
// state and the reason of its result (IBatchView::SetRowState).
//
// A file's turn: the file fails at once, with its reason in its row and the
// log and nothing touched, when it is no regular file or when another file
// of this batch writes the same output (OutputPathFor). What happens to an
// output that exists is TOverwritePolicy's; its question comes at the
// file's turn, while other encoders go on, unless the batch's settings
// answer it in advance (TBatchSettings::ExistingOutputs; Refuse fails the
// file). Then the profile is read once from the catalogue (the row's own, a
// restored or retried row's, else the one chosen in the panel at that
// moment, IBatchView::ChosenProfile), and the file's job starts with it,
// its work file (TWorkFile: the encoder never writes the output's name) and
// a free runner. A work file that a killed run left of the same output goes
// first.
//
// A job ends with its verdict (JudgeOutput), whatever row is selected by
// then and even when the list has been cleared; its output is in its place
// or gone. A failed file shows "failed" (other encoders go on meanwhile),
// adds its line to the error log and starts the re-compression of its input
// (unless the failure says nothing against the input). An output that
// MediaInfo cannot read in time is kept, and its row says it was not
// checked. Then the next file starts, or, once every job has ended, the
// report ends the batch (after IBatchView::BatchEnded).
//
// MediaInfo: the inputs and the durations of the waiting files (for the
// time left) come from the program's store of media facts (TMediaFacts),
// read there once; readings that did not finish are tried again by the next
// batch. While a job's output is read, it is judging: Stop still stops the
// batch after that file's verdict, and a new batch (Go when no encoder
// runs) takes over: the file being judged then keeps its output (where its
// name is free) without a verdict.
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
class OrventoError;

class TBatchDriver final : private IFileJobOwner
{
public:
    enum class TPhase { Idle, Running, Stopping };
    using TSettingsSource = std::function<TBatchSettings()>;

    // `settings` is asked once at the start of each batch (and by the
    // Encode command's checks). `media` is the program's store of media
    // facts; it must outlive the driver.
    TBatchDriver(std::unique_ptr<TRedirector> runner, TErrorLog &errorLog, IUserDialogs &dialogs,
        IBatchView &view, IRecompressor &recompressor, TMediaFacts &media, TSettingsSource settings);
    ~TBatchDriver() override;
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
    // An encoder runs (a file counts from its start to its verdict's
    // reading, also while it waits between runs).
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
    // which those are); no file starts any more, and nothing more is judged
    // or shown.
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
    // the stall guard ends it. Tests shorten it; applies to files that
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
    TRedirector &Runner() { return m_runners.First(); }

private:
    enum class TEnd { Report, Stopped, StartFailed, TakenOver, Shutdown };

    TBatchSettings ReadSettings() const;
    void SetPhase(TPhase phase);
    void StartBatch();
    void StartNextFiles();
    bool StartOneFile(std::uint64_t batch);
    bool StartWithAction(
        std::uint64_t batch, int index, const TFileItem &item, TOverwritePolicy::TAction action);
    void FailAtTurn(int index, const TFileItem &item, const QString &reason);
    void CannotStart(int index, const OrventoError &error);
    TRedirector *FreeRunner();
    void StartJob(int index, const TFileItem &item, TRedirector &runner, bool replace);
    TXMLProfileType ProfileForTurn(const TFileItem &item) const;
    std::unique_ptr<TFileJob> MakeJob(int index, const TFileItem &item, const TXMLProfileType &profile,
        TRedirector &runner, bool replace, TWorkFile work, const TPartSets::TPart *part = nullptr);
    TFileJob &Started(std::unique_ptr<TFileJob> job);
    void StartParts(const TFileJob &lead);
    void StartPart(TRedirector &runner);
    void FinishPart(TFileJob &job);
    void PartEnded(int row, int part, int parts, const TJudgement &judgement, TWorkFile work);
    void FinishFile(TFileJob &job, std::uint64_t batch);
    int FreeSlots() const;
    void DropMeasures();
    void MeasureLater(int row, const TXMLProfileType &profile, qint64 limit,
        const QList<std::pair<QString, std::optional<TTimeRange>>> &outputs);
    bool Superseded(std::uint64_t batch) const;
    bool RowIs(int index, const TFileItem &item) const;
    void CancelBatch();
    void WindDown(TEnd end);
    void FinishJob(TFileJob &finished);
    int RowOf(const TFileJob &job) const;
    void ShowRowState(const TFileJob &job, TJobState state, const QString &reason);
    TBatchDisplay::TBatch Snapshot() const;
    QList<TFileItem> Items() const;
    void ShowFileNames() { m_display.ShowFileNames(Snapshot()); }
    void ShowTimeLeft() { m_display.ShowTimeLeft(Snapshot()); }
    template<typename TStep> void Guarded(TStep &&step);

    // IFileJobOwner
    void JobProgressed(TFileJob &job, bool moved, bool timeLeftChanged) override;
    void JobStateText(TFileJob &job, const QString &text) override;
    void JobEncoded(TFileJob &job) override;
    void JobEnded(TFileJob &job) override;

    TRunnerPool m_runners;
    TErrorLog &m_errorLog;
    IUserDialogs &m_dialogs;
    IBatchView &m_view;
    TMediaFacts &m_media;
    TSettingsSource m_settingsSource;
    TBatchSettings m_settings;
    TOverwritePolicy m_overwrite;
    TBatchDisplay m_display;
    TBatchReport m_report;
    TPhase m_phase = TPhase::Idle;
    int m_batchIndex = 0;
    bool m_shutDown = false;
    // The batch whose files are being started (a question may be open):
    // they start in one place at a time.
    std::optional<std::uint64_t> m_startingBatch;
    // Counts the batches started, so that a step resuming after a dialog
    // can tell that another batch has taken over.
    std::uint64_t m_batchSerial = 0;
    int m_stepDepth = 0;
    // The jobs of the batch that run or are being judged, oldest first, and
    // those that have ended, until the event loop destroys them.
    std::vector<std::unique_ptr<TFileJob>> m_jobs;
    std::vector<std::unique_ptr<TFileJob>> m_ended;
    // The files converted in parts, and their parts that wait.
    TPartSets m_parts;
    // The measures of the batch's outputs' pictures; what a row's score is
    // told with (its profile, its size limit and its rate), and the scores
    // at the rates measured so far, by profile.
    TQualityQueue m_quality;
    // The seconds of input of the files of this batch that have ended.
    double m_endedSeconds = 0;
    std::chrono::milliseconds m_readLimit = TMediaQuery::StreamsTimeLimit;
    std::chrono::milliseconds m_stallLimit = DefaultStallLimit;
    // Runs what is put off to the event loop; goes first of all.
    QObject m_later;
};
