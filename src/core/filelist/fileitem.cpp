/*
 * Builds the record of a listed file from its path and the file system, and turns sizes, dates,
 * time ranges and the choices for a clip too long into text. A record is a snapshot: size and date
 * are read once in MakeFileItem and do not follow later changes to the file. The functions share
 * no state; the type text and the skip test both rest on extensionOf.
 */
#include "fileitem.h"

#include "base/sizetext.h"

#include <algorithm>
#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {
// The extension of a path or name, the point included; empty without one.
QString extensionOf(const QString &path)
{
    // A point in a folder name does not count: "a.b/c" has its last point at 1 but its last "/" at
    // 3, so the result is empty. With neither, both are -1 and it is empty too.
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot > path.lastIndexOf(u'/') ? path.mid(dot) : QString();
}
} // namespace

TFileItem MakeFileItem(const QString &givenPath)
{
    // One file, one name: "/v/a/../a/x.avi" is "/v/a/x.avi".
    const QString fullPath = QDir::cleanPath(givenPath);
    TFileItem item;
    const qsizetype separator = fullPath.lastIndexOf(u'/');
    item.Name = fullPath.mid(separator + 1);
    item.Path = fullPath.left(separator + 1);
    const QFileInfo info(fullPath);
    if (info.exists()) {
        item.Size = info.size();
        item.ModifiedDate = info.lastModified();
    }
    return item;
}

QString FileSizeText(qint64 size, const QLocale &locale)
{
    return locale.toString(size);
}

QString FileDateText(const QDateTime &date, const QLocale &locale)
{
    if (!date.isValid())
        return QString();
    return locale.toString(date.date(), QLocale::ShortFormat) + u' '
        + locale.toString(date.time(), QLocale::ShortFormat);
}

QString FileTypeText(const QString &name)
{
    return extensionOf(name).mid(1).toUpper() + u" file"_s;
}

bool IsSkippedWhenAdding(const QString &path)
{
    return extensionOf(path) == u".wav"_s;
}

std::optional<double> TTimeRange::LengthIn(std::optional<double> duration) const
{
    // From 10 to 90 in a file of 60 seconds gives 60 - 10 = 50; a start of 70 there would give
    // -10, which becomes 0.
    std::optional<double> end = End;
    if (duration && (!end || *end > *duration))
        end = duration;
    if (!end)
        return std::nullopt;
    return std::max(*end - Start, 0.0);
}

QString TimeRangeText(const TTimeRange &range)
{
    if (!range.End)
        return u"from "_s + DurationText(range.Start);
    return DurationText(range.Start) + u"\u2013"_s + DurationText(*range.End);
}

QString TooLongName(TTooLong choice)
{
    switch (choice) {
    case TTooLong::Split:
        return u"split"_s;
    case TTooLong::Trim:
        return u"trim"_s;
    case TTooLong::Fail:
        break;
    }
    return u"fail"_s;
}

QString TooLongText(TTooLong choice)
{
    switch (choice) {
    case TTooLong::Split:
        return u"split into parts"_s;
    case TTooLong::Trim:
        return u"keep the start"_s;
    case TTooLong::Fail:
        break;
    }
    return u"fail"_s;
}

std::optional<TTooLong> TooLongFromName(const QString &name)
{
    // Comparing through TooLongName keeps both directions in step. A choice left out of this list
    // could be written to the journal but not read back.
    for (const TTooLong choice : { TTooLong::Fail, TTooLong::Split, TTooLong::Trim }) {
        if (name == TooLongName(choice))
            return choice;
    }
    return std::nullopt;
}
