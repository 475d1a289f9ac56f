#include "fileitem.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {
// The extension of a path or name, the point included; empty without one.
QString extensionOf(const QString &path)
{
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
