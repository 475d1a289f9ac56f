#pragma once

#include <QDir>
#include <QFileInfo>
#include <QStringList>

// The hidden work files that conversions write the output `output` in
// (".NAME.orvento-" and six characters beside it), as they are now: where
// to look for an encoder's progress on disk, and what must not stay.
inline QStringList WorkFilesOf(const QString &output)
{
    const QFileInfo info(output);
    QStringList files;
    for (const QString &name : QDir(info.absolutePath())
                                   .entryList({ u'.' + info.fileName() + QStringLiteral(".orvento-??????") },
                                       QDir::Files | QDir::Hidden | QDir::System))
        files << info.absolutePath() + u'/' + name;
    return files;
}

// The size of the largest of them; 0 when there is none.
inline qint64 WorkFileSize(const QString &output)
{
    qint64 size = 0;
    for (const QString &file : WorkFilesOf(output))
        size = std::max(size, QFileInfo(file).size());
    return size;
}
