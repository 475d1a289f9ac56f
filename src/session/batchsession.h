#pragma once

#include "core/batchinterfaces/batchview.h"
#include "core/conversion/batchdriver.h"
#include "core/conversion/batchsettings.h"
#include "core/media/mediafacts.h"
#include "session/batchsettingsource.h"

#include <functional>
#include <memory>
#include <QDateTime>
#include <QHash>
#include <QTimer>

class IRecompressor;
class IUserDialogs;
class TErrorLog;
class TSleepInhibitor;

// One batch session, the same under both faces of the program (the window
// and orvento --convert): the batch driver with its first runner, the
// program's store of media facts, the batch's settings as the settings file
// gives them (CurrentBatchSettings) with what the face adds, the machine
// kept awake for the length of a batch (TSleepInhibitor), and, where the
// face asks for it, the journal of the running batch (batchjournal.h), so
// that a batch the program did not live to end can be restored.
//
// The face's view sees the batch through the session: the driver talks to
// the session (IBatchView), which passes every call on to the face and
// keeps what the journal needs (each row's state, the profile it started
// with, when, and its work file). The journal is written whole after the
// rows' states change (once for all the changes of one turn of the event
// loop: a batch of thousands of rows starts with as many changes) and
// removed when the batch is over, however it ends; one that cannot be
// written costs the restore after a crash, never the batch.
//
// GUI thread only. The face, the dialogs and the re-compressor must outlive
// the session.
class TBatchSession final : public IBatchView
{
public:
    struct TOptions
    {
        // Keep the running batch's journal (the window does).
        bool KeepJournal = false;
        // What the face changes in the settings the settings file gives,
        // each time a batch starts.
        std::function<void(TBatchSettings &)> Adjust;
    };

    TBatchSession(IBatchView &face, IUserDialogs &dialogs, IRecompressor &recompressor, TErrorLog &errorLog,
        TOptions options);
    ~TBatchSession() override;
    TBatchSession(const TBatchSession &) = delete;
    TBatchSession &operator=(const TBatchSession &) = delete;

    TBatchDriver &Driver() { return *m_driver; }
    TMediaFacts &Media() { return m_media; }
    // The machine is kept awake now.
    bool KeepsAwake() const;
    // The journal's changes not yet written are written now.
    void FlushJournal();

    // IBatchView: passed on to the face.
    int FileCount() const override { return m_face.FileCount(); }
    TFileItem FileAt(int index) const override { return m_face.FileAt(index); }
    void SelectFile(int index) override { m_face.SelectFile(index); }
    QString ChosenProfile() const override { return m_face.ChosenProfile(); }
    void SetRowState(int index, TJobState state, const QString &reason) override;
    void RowStartedWith(int index, const QString &profile) override;
    void SetRowWorkFile(int index, const TWorkFileRecord &work) override;
    void PartStarted(int index, int part, int parts, const QString &output) override
    {
        m_face.PartStarted(index, part, parts, output);
    }
    void PartEnded(int index, int part, int parts, const QString &output, TJobState state,
        const QString &reason) override
    {
        m_face.PartEnded(index, part, parts, output, state, reason);
    }
    void ShowJobProgress(int index, double doneSeconds, double totalSeconds) override
    {
        m_face.ShowJobProgress(index, doneSeconds, totalSeconds);
    }
    void SetFileNameLabel(const QString &text) override { m_face.SetFileNameLabel(text); }
    void SetRemainingLabel(const QString &text) override { m_face.SetRemainingLabel(text); }
    void ShowProgress(double fraction, const std::optional<QString> &caption) override
    {
        m_face.ShowProgress(fraction, caption);
    }
    void BatchActive(bool active) override;
    void ShowLogViewer() override { m_face.ShowLogViewer(); }
    void BatchEnded(int files, int failed, int poor) override { m_face.BatchEnded(files, failed, poor); }
    void RowQualityPending(int index) override { m_face.RowQualityPending(index); }
    void SetRowQuality(int index, std::optional<double> score, const QString &text, bool belowFloor) override
    {
        m_face.SetRowQuality(index, score, text, belowFloor);
    }

private:
    // What the journal keeps of a row that started.
    struct TRow
    {
        TJobState State = TJobState::None;
        QString Profile;
        QDateTime Started;
        TWorkFileRecord Work;
    };
    void JournalChanged();
    void WriteJournal();

    IBatchView &m_face;
    TOptions m_options;
    TMediaFacts m_media;
    std::unique_ptr<TSleepInhibitor> m_inhibitor;
    QHash<int, TRow> m_rows;
    bool m_active = false;
    QTimer m_journalWrite;
    // Last: the driver goes first, while everything it tells still exists.
    std::unique_ptr<TBatchDriver> m_driver;
};
