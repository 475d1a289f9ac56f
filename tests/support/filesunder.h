#pragma once

#include <QDir>
#include <QDirIterator>
#include <QStringList>

// Every file under `folder`, hidden ones and those in subfolders too, by
// its path below it: what a piece of work left behind there.
inline QStringList FilesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(folder.size() + 1);
    return files;
}
