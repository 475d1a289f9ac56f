/*
 * Reads the journal once and takes one of three ways: without a journal nothing happens, an
 * unreadable one goes to SetAside, and a readable one leads through the work file clean-up to the
 * question and AddRows. The rows stay in memory after the reading, so the journal can go before
 * the list is filled. The clean-up comes before the later early return, so it happens even when
 * nothing is left to restore.
 */
#include "batchrestore.h"

#include "app/fileadder.h"
#include "core/journal/batchjournal.h"
#include "core/media/mediafacts.h"
#include "core/profiles/encodercommandline.h"
#include "userdialogs/userdialogs.h"
#include "widgets/filelist/filelistview.h"

#include <algorithm>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {
// The gone files a restore names at most.
constexpr int MissingNamed = 10;

// Whether `path` is a file or an output of the journal's rows: never
// deleted as a work file, whatever the journal says.
bool IsJournalFile(const QList<TJournalRow> &rows, const QString &path)
{
    // The whole batch is searched, not just the row being cleaned up: one row's work path may name
    // another row's input or output.
    return std::any_of(rows.begin(), rows.end(),
        [&path](const TJournalRow &row) { return row.File == path || OutputPathFor(row.File) == path; });
}

void SetAside(const QString &file, const QString &reason)
{
    // Called before the box opens, because its result words the message: an empty name is told as
    // a removal.
    const QString aside = SetBatchJournalAside(file);
    ShowMessageBox(u"The list of the last batch, \"%1\", cannot be read: %2.\r\n\r\n%3"_s.arg(file, reason,
                       aside.isEmpty() ? u"It was removed."_s : u"It was set aside as \"%1\"."_s.arg(aside)),
        u"Restore files"_s, MB_ICONWARNING);
}

void AddRows(TFileListView &list, TMediaFacts &media, const QList<TJournalRow> &rows)
{
    QStringList missing;
    for (const TJournalRow &row : rows) {
        // A folder that now has the file's name counts as gone too.
        if (!QFileInfo(row.File).isFile()) {
            missing.append(row.File);
            continue;
        }
        TFileItem item = MakeFileItem(row.File);
        item.Profile = row.Profile;
        item.Range = row.Range;
        item.TooLong = row.TooLong;
        list.AddItem(item);
        media.Request(item.FullPath());
    }
    // One box after the loop covers all the gone files: with 12 of them, ten are named, followed
    // by "and 2 more".
    if (!missing.isEmpty())
        ShowMessage(u"These files are gone and were left out:\r\n\r\n%1"_s.arg(FewOf(missing, MissingNamed)));
}
} // namespace

void OfferBatchRestore(TFileListView &list, TMediaFacts &media, const std::function<bool()> &windowOpen)
{
    const QString file = BatchJournalFile();
    const TJournalReading reading = ReadBatchJournal(file);
    if (reading.Result == TJournalReading::TResult::None)
        return;
    if (reading.Result == TJournalReading::TResult::Broken) {
        SetAside(file, reading.Reason);
        return;
    }
    // What the encoders that were killed mid-file were writing: each one's
    // own work file, and only while it is still that very file.
    for (const TJournalRow &row : reading.Rows) {
        if (row.State == TJobState::Converting && !row.Work.IsEmpty()
            && !IsJournalFile(reading.Rows, row.Work.Path))
            RemoveStaleWorkFile(row.Work);
    }
    const QList<TJournalRow> rows = RowsToRestore(reading.Rows);
    if (rows.isEmpty() || !windowOpen()) {
        RemoveBatchJournal(file);
        return;
    }
    const int answer
        = ShowMessageBox(u"Orvento ended while it was converting files.\r\n\r\n"
                         u"Restore the %1 file(s) that were not converted yet?"_s.arg(rows.size()),
            u"Restore files?"_s, MB_YESNO | MB_ICONQUESTION);
    // Removed before the answer is looked at, so No drops the batch as well and the next start
    // does not ask again.
    RemoveBatchJournal(file);
    if (answer == IDYES && windowOpen())
        AddRows(list, media, rows);
}
