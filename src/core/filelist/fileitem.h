#pragma once

#include <optional>
#include <QDateTime>
#include <QLocale>
#include <QString>

// A stretch of a file's time, in seconds from its start: from Start to End
// (nothing: to the file's end).
struct TTimeRange
{
    double Start = 0;
    std::optional<double> End;

    // Its length in a file of `duration` seconds (nothing: unknown), the
    // end cut to the file's; nothing when neither end is known.
    std::optional<double> LengthIn(std::optional<double> duration) const;
    friend bool operator==(const TTimeRange &, const TTimeRange &) = default;
};

// "0:10–1:30", or "from 0:10" without an end.
QString TimeRangeText(const TTimeRange &range);

// What the batch does with a clip too long for its size limit: fail (as it
// always did), split it into parts that each fit, or keep the start that
// fits.
enum class TTooLong { Fail, Split, Trim };

// "fail", "split", "trim"; the names --too-long and the journal take.
QString TooLongName(TTooLong choice);
// What it does, as a menu and a tooltip say it: "fail", "split into
// parts", "keep the start".
QString TooLongText(TTooLong choice);
std::optional<TTooLong> TooLongFromName(const QString &name);

// The record each row of the file list carries, and the texts a row shows.
// No widget: the list and the batch build on these.
struct TFileItem
{
    // File name with its extension: the row's caption.
    QString Name;
    // Folder with its trailing "/": the row's second column.
    QString Path;
    // Size in bytes when the file was added; -1 when it could not be read.
    qint64 Size = -1;
    // Last modification time (local) when the file was added.
    QDateTime ModifiedDate;
    // The profile the row converts with when it has one of its own (a row
    // put back by a restore); empty: the one chosen in the panel at its turn.
    QString Profile;
    // The stretch of the file to convert; nothing: all of it.
    std::optional<TTimeRange> Range;
    // What to do when the file is too long for its size limit; nothing: as
    // the batch says.
    std::optional<TTooLong> TooLong;

    // The row's full path: folder followed by name.
    QString FullPath() const { return Path + Name; }
    // The profile the row converts with when `chosen` is the panel's choice.
    QString ProfileOr(const QString &chosen) const { return Profile.isEmpty() ? chosen : Profile; }
};

// The record for the file at `fullPath`, made clean first ("." and ".."
// resolved by name, no doubled "/"), so that one file has one name: name
// after the last "/", folder up to and including it, size and modification time as the file system gives
// them now (a file that cannot be found gives size -1 and an invalid date).
TFileItem MakeFileItem(const QString &fullPath);

// The size as a whole number with the locale's digit grouping
// (1234567 gives "1,234,567" in an English locale; -1 gives "-1").
QString FileSizeText(qint64 size, const QLocale &locale = QLocale());

// The locale's short date, a blank and its short time; empty for an invalid
// date.
QString FileDateText(const QDateTime &date, const QLocale &locale = QLocale());

// The extension of `name` without its point, in upper case, followed by
// " file": "a.wmv" gives "WMV file", a name without extension " file".
QString FileTypeText(const QString &name);

// Adding files leaves out a file whose extension (from the last "." after
// the last "/", the point included) is exactly ".wav", without a message;
// the files picked after it are still added.
bool IsSkippedWhenAdding(const QString &path);
