#pragma once

#include "base/workfile.h"
#include "core/filelist/fileitem.h"
#include "core/filelist/jobstate.h"

#include <optional>
#include <QDateTime>
#include <QList>
#include <QString>

// While a batch runs, the window keeps its list in a journal: a small JSON
// file in the user's data folder, replaced whole (atomically) whenever a
// row's state changes, and removed when the batch or the program ends
// normally. A journal found at start-up means the program was killed,
// crashed or lost its power mid-batch: its files can be restored.
//
//   {"format": "orvento-batch", "version": 1,
//    "rows": [{"file": "/v/a.avi", "profile": "...", "state": "converting",
//              "started": "2026-12-17T19:00:00.123Z",
//              "work": {"path": "/v/.a.3gp.orvento-Ab12Cd", "device": "2049",
//                       "inode": "1234567", "born": "1797565070059358824"}}, ...]}
//
// "state" is a row's state as JobStateName gives it ("" for none);
// "started" (UTC, ISO 8601) is there for a row whose encoder started, and
// "work" for a row whose output is being made: the work file (TWorkFile)
// with its device, inode and birth time (0 when unknown; each as decimal
// text: JSON numbers are doubles), the one file a restore may delete. A row
// with a range of its own has "range": {"start": 10.5, "end": 90} ("end"
// left out: to the file's end), and one with its own choice for a clip too
// long for its limit "tooLong": "split" (TooLongName).

struct TJournalRow
{
    QString File;
    // The profile the row converts (or converted) with.
    QString Profile;
    TJobState State = TJobState::Waiting;
    // When its encoder started; invalid before.
    QDateTime Started;
    // The work file of its output while it converts; empty otherwise.
    TWorkFileRecord Work;
    // The row's own range and choice for a clip too long; nothing: none.
    std::optional<TTimeRange> Range;
    std::optional<TTooLong> TooLong;

    friend bool operator==(const TJournalRow &, const TJournalRow &) = default;
};

// UserDataDirectory() followed by "batch.json".
QString BatchJournalFile();

// Replaces the journal at `file` with `rows`, atomically (the folder is
// made when missing). Throws OrventoError naming the file and the reason.
void SaveBatchJournal(const QString &file, const QList<TJournalRow> &rows);

struct TJournalReading
{
    enum class TResult {
        // No journal: nothing to restore.
        None,
        Read,
        // Truncated, garbage, of another format or version, unreadable, or
        // no regular file: Reason says what.
        Broken,
    };
    TResult Result = TResult::None;
    QList<TJournalRow> Rows;
    QString Reason;
};

// Reads the journal at `file`. Never throws; something other than a regular
// file at the name is Broken without being opened.
TJournalReading ReadBatchJournal(const QString &file);

// Moves a journal that cannot be read out of the way, to `file` followed by
// ".broken" (replacing an older one there), so that it never stops a start
// again yet stays for a look. Returns the new name; empty, when even that
// fails, after removing the journal.
QString SetBatchJournalAside(const QString &file);

// Removes the journal; nothing there is fine.
void RemoveBatchJournal(const QString &file);

// The rows a restore puts back: those whose encoder had not ended
// (waiting, converting, or no state), in order.
QList<TJournalRow> RowsToRestore(const QList<TJournalRow> &rows);
