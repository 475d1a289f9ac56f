/*
 * Writes the rows of a batch to a JSON file, reads them back and picks those worth restoring.
 * Saving replaces the whole file each time and throws on failure; reading reports a failure in its
 * result instead. Reading is all or nothing: one row that cannot be understood makes the whole
 * journal Broken, and the rows read before it are dropped. SaveBatchJournal and ReadBatchJournal
 * must agree on each key, with WriteClip and ReadClip as the matching pair for a row's range and
 * its choice for a clip too long.
 */
#include "batchjournal.h"

#include "base/orventoerror.h"
#include "base/programdir.h"

#include <optional>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace {
const QString Format = u"orvento-batch"_s;
// Checked for equality on reading, so raising it makes journals written with the old number
// Broken.
constexpr int Version = 1;
// A journal of a batch of 100,000 files stays far below this.
constexpr qint64 MaxJournalSize = 64 * 1024 * 1024;

std::optional<TJobState> StateNamed(const QString &name)
{
    // Relies on the states being numbered from 0 without gaps, with Unchecked last, as
    // JobStateCount assumes. None takes part with its empty name, so a row whose "state" is
    // missing or is not a string reads as None, not as an error.
    for (int i = 0; i < JobStateCount; ++i) {
        if (JobStateName(TJobState(i)) == name)
            return TJobState(i);
    }
    return std::nullopt;
}

bool ReadWork(const QJsonValue &value, TWorkFileRecord &work)
{
    // A value that is no object turns into an empty one here, and the check at the end refuses it.
    // On failure `work` may be partly filled, so the caller must drop it.
    const QJsonObject object = value.toObject();
    bool deviceRead = false;
    bool inodeRead = false;
    work.Path = object.value(u"path"_s).toString();
    work.Device = object.value(u"device"_s).toString().toULongLong(&deviceRead);
    work.Inode = object.value(u"inode"_s).toString().toULongLong(&inodeRead);
    // Unknown where the file system keeps no birth time.
    work.Born = object.value(u"born"_s).toString().toLongLong();
    return value.isObject() && !work.Path.isEmpty() && deviceRead && inodeRead;
}

// A row's own range and choice for a clip too long, into `object`.
void WriteClip(const TJournalRow &row, QJsonObject &object)
{
    if (row.Range) {
        QJsonObject range { { u"start"_s, row.Range->Start } };
        if (row.Range->End)
            range.insert(u"end"_s, *row.Range->End);
        object.insert(u"range"_s, range);
    }
    if (row.TooLong)
        object.insert(u"tooLong"_s, TooLongName(*row.TooLong));
}

// The same out of `object`; false when what is there cannot be read.
bool ReadClip(const QJsonObject &object, TJournalRow &row)
{
    if (object.contains(u"range"_s)) {
        const QJsonObject range = object.value(u"range"_s).toObject();
        const QJsonValue start = range.value(u"start"_s);
        const QJsonValue end = range.value(u"end"_s);
        // A missing "end" is fine and means to the file's end, but one that is there must be a
        // number: null is refused. A "range" that is no object has no "start" and fails here as
        // well.
        if (!start.isDouble() || start.toDouble() < 0 || (range.contains(u"end"_s) && !end.isDouble()))
            return false;
        row.Range
            = TTimeRange { start.toDouble(), end.isDouble() ? std::optional(end.toDouble()) : std::nullopt };
    }
    if (object.contains(u"tooLong"_s)) {
        row.TooLong = TooLongFromName(object.value(u"tooLong"_s).toString());
        if (!row.TooLong)
            return false;
    }
    return true;
}

TJournalReading Broken(const QString &reason)
{
    // Rows stays empty, so no caller can restore half a list by mistake.
    TJournalReading reading;
    reading.Result = TJournalReading::TResult::Broken;
    reading.Reason = reason;
    return reading;
}
} // namespace

QString BatchJournalFile()
{
    return UserDataDirectory() + u"batch.json"_s;
}

void SaveBatchJournal(const QString &file, const QList<TJournalRow> &rows)
{
    QJsonArray array;
    for (const TJournalRow &row : rows) {
        QJsonObject object { { u"file"_s, row.File }, { u"profile"_s, row.Profile },
            { u"state"_s, JobStateName(row.State) } };
        // Written in UTC, so the moment reads back the same even if the time zone has changed in
        // between.
        if (row.Started.isValid())
            object.insert(u"started"_s, row.Started.toUTC().toString(Qt::ISODateWithMs));
        if (!row.Work.IsEmpty()) {
            object.insert(u"work"_s,
                QJsonObject { { u"path"_s, row.Work.Path }, { u"device"_s, QString::number(row.Work.Device) },
                    { u"inode"_s, QString::number(row.Work.Inode) },
                    { u"born"_s, QString::number(row.Work.Born) } });
        }
        WriteClip(row, object);
        array.append(object);
    }
    const QJsonObject root { { u"format"_s, Format }, { u"version"_s, Version }, { u"rows"_s, array } };
    // The result is not looked at: if the folder could not be made, opening the file below fails
    // and reports it.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile saved(file);
    // The order matters: QSaveFile writes to a temporary file, and only commit() puts it in place
    // of the old journal. When a step fails, the ones after it are not tried and the previous
    // journal stays whole.
    if (!saved.open(QIODevice::WriteOnly)
        || saved.write(QJsonDocument(root).toJson(QJsonDocument::Compact)) < 0 || !saved.commit())
        throw OrventoError(u"Cannot write \"%1\": %2"_s.arg(file, saved.errorString()));
}

TJournalReading ReadBatchJournal(const QString &file)
{
    const QFileInfo info(file);
    // exists() follows links, so it is false for a link whose target is gone. Such a link still
    // occupies the name; it goes on to the next check and is Broken, not taken for "no journal".
    if (!info.exists() && !info.isSymLink())
        return {};
    if (!info.isFile())
        return Broken(u"it is not a file"_s);
    // Comes before readAll(), which would otherwise take a file of whatever size into memory.
    if (info.size() > MaxJournalSize)
        return Broken(u"it is too large"_s);
    QFile journal(file);
    if (!journal.open(QIODevice::ReadOnly))
        return Broken(journal.errorString());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(journal.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        return Broken(u"it is not complete JSON (%1)"_s.arg(error.errorString()));
    const QJsonObject root = document.object();
    if (!document.isObject() || root.value(u"format"_s).toString() != Format)
        return Broken(u"it is not a batch journal"_s);
    // A version that is missing or not a whole number becomes -1, which matches no version.
    if (root.value(u"version"_s).toInt(-1) != Version)
        return Broken(u"it is of another version of the program"_s);
    if (!root.value(u"rows"_s).isArray())
        return Broken(u"it has no list of files"_s);
    TJournalReading reading;
    reading.Result = TJournalReading::TResult::Read;
    for (const QJsonValue &value : root.value(u"rows"_s).toArray()) {
        const QJsonObject object = value.toObject();
        TJournalRow row;
        row.File = object.value(u"file"_s).toString();
        row.Profile = object.value(u"profile"_s).toString();
        const std::optional<TJobState> state = StateNamed(object.value(u"state"_s).toString());
        // Only these are required of every row; a missing profile reads as an empty one.
        // "started", "work", "range" and "tooLong" may be absent, but when present they must be
        // readable.
        if (!value.isObject() || row.File.isEmpty() || !state)
            return Broken(u"a file of its list cannot be read"_s);
        row.State = *state;
        if (object.contains(u"started"_s)) {
            row.Started = QDateTime::fromString(object.value(u"started"_s).toString(), Qt::ISODateWithMs);
            if (!row.Started.isValid())
                return Broken(u"a file of its list cannot be read"_s);
        }
        if ((object.contains(u"work"_s) && !ReadWork(object.value(u"work"_s), row.Work))
            || !ReadClip(object, row))
            return Broken(u"a file of its list cannot be read"_s);
        reading.Rows.append(row);
    }
    return reading;
}

QString SetBatchJournalAside(const QString &file)
{
    const QString aside = file + u".broken"_s;
    // QFile::rename does not replace an existing file, so an older one set aside has to go first.
    QFile::remove(aside);
    if (QFile::rename(file, aside))
        return aside;
    QFile::remove(file);
    return QString();
}

void RemoveBatchJournal(const QString &file)
{
    QFile::remove(file);
}

QList<TJournalRow> RowsToRestore(const QList<TJournalRow> &rows)
{
    // Converted, failed, skipped, stopped and unchecked rows are left out: of waiting, converted,
    // converting, the first and third come back. The rows are copied unchanged, so a converting
    // one still carries its work file record.
    QList<TJournalRow> restored;
    for (const TJournalRow &row : rows) {
        if (row.State == TJobState::None || row.State == TJobState::Waiting
            || row.State == TJobState::Converting)
            restored.append(row);
    }
    return restored;
}
