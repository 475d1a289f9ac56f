/*
 * Records what the driver reports about each row, passes it on to the face, and writes the records
 * to a journal by way of a zero-interval timer. BatchActive(true) starts with empty records, the
 * row calls fill them, and WriteJournal joins them with what the face says of each file at that
 * moment. Outside a batch m_active keeps the journal from being written.
 */
#include "batchsession.h"

#include "base/orventoerror.h"
#include "core/inhibit/sleepinhibitor.h"
#include "core/journal/batchjournal.h"
#include "core/process/redirect.h"

using namespace Qt::StringLiterals;

TBatchSession::TBatchSession(IBatchView &face, IUserDialogs &dialogs, IRecompressor &recompressor,
    TErrorLog &errorLog, TOptions options)
    : m_face(face)
    , m_options(std::move(options))
    , m_inhibitor(std::make_unique<TSleepInhibitor>())
{
    // Runs anew at each call, so the driver gets the settings as they stand then; Adjust is copied
    // in.
    auto settings = [adjust = m_options.Adjust] {
        TBatchSettings current = CurrentBatchSettings();
        if (adjust)
            adjust(current);
        return current;
    };
    m_driver = std::make_unique<TBatchDriver>(
        std::make_unique<TRedirector>(), errorLog, dialogs, *this, recompressor, m_media, settings);
    m_journalWrite.setSingleShot(true);
    m_journalWrite.setInterval(0);
    QObject::connect(&m_journalWrite, &QTimer::timeout, &m_journalWrite, [this] { WriteJournal(); });
}

TBatchSession::~TBatchSession()
{
    m_driver.reset();
}

bool TBatchSession::KeepsAwake() const
{
    return m_inhibitor->IsHeld();
}

void TBatchSession::SetRowState(int index, TJobState state, const QString &reason)
{
    TRow &row = m_rows[index];
    row.State = state;
    if (state == TJobState::Converting && !row.Started.isValid())
        row.Started = QDateTime::currentDateTimeUtc();
    if (state != TJobState::Converting)
        row.Work = {};
    m_face.SetRowState(index, state, reason);
    JournalChanged();
}

// Must come before SetRowState reports Converting, which stamps the start time: called after it,
// this would clear the time just set.
void TBatchSession::RowStartedWith(int index, const QString &profile)
{
    TRow &row = m_rows[index];
    row.Profile = profile;
    row.Started = {};
    m_face.RowStartedWith(index, profile);
}

void TBatchSession::SetRowWorkFile(int index, const TWorkFileRecord &work)
{
    m_rows[index].Work = work;
    m_face.SetRowWorkFile(index, work);
}

// For the length of a batch the machine stays awake and the journal is
// kept.
void TBatchSession::BatchActive(bool active)
{
    // Set before anything else, so that a timer still pending when the batch ends cannot write the
    // journal again after its removal.
    m_active = active;
    m_rows.clear();
    if (active) {
        m_inhibitor->Hold(u"Converting videos"_s);
    } else {
        m_inhibitor->Release();
        if (m_options.KeepJournal)
            RemoveBatchJournal(BatchJournalFile());
    }
    m_face.BatchActive(active);
    if (active)
        JournalChanged();
    else
        m_journalWrite.stop();
}

void TBatchSession::JournalChanged()
{
    if (m_active && m_options.KeepJournal && !m_journalWrite.isActive())
        m_journalWrite.start();
}

void TBatchSession::FlushJournal()
{
    if (m_journalWrite.isActive()) {
        m_journalWrite.stop();
        WriteJournal();
    }
}

// A row that started converts with the profile it started with; a waiting
// one with its own, or the one chosen in the panel as it stands now.
void TBatchSession::WriteJournal()
{
    if (!m_active || !m_options.KeepJournal)
        return;
    QString chosen;
    // A face that cannot name a profile leaves chosen empty, and the journal is written all the
    // same.
    try {
        chosen = m_face.ChosenProfile();
    } catch (const OrventoError &) { }
    QList<TJournalRow> rows;
    for (int index = 0; index < m_face.FileCount(); ++index) {
        // value() gives a row not yet reported the state None, without adding it to m_rows.
        const TRow row = m_rows.value(index);
        TJournalRow journalRow;
        journalRow.File = m_face.FileAt(index).FullPath();
        journalRow.State = row.State;
        // If the panel changes from A to B during the batch, a row converting with A is still
        // journaled with A, while a waiting row with no profile of its own gets B.
        const bool started = row.State != TJobState::None && row.State != TJobState::Waiting;
        journalRow.Profile
            = started && !row.Profile.isEmpty() ? row.Profile : m_face.FileAt(index).ProfileOr(chosen);
        journalRow.Started = row.Started;
        journalRow.Work = row.Work;
        journalRow.Range = m_face.FileAt(index).Range;
        journalRow.TooLong = m_face.FileAt(index).TooLong;
        rows.append(journalRow);
    }
    try {
        SaveBatchJournal(BatchJournalFile(), rows);
    } catch (const OrventoError &) { }
}
