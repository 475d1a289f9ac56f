/*
 * Replaces each folder among the given paths with the files directly inside it, sorted by name,
 * keeping the order given.
 */
#include "filearguments.h"

#include <QDir>
#include <QFileInfo>

QStringList FilesOfPaths(const QStringList &paths)
{
    QStringList files;
    for (const QString &given : paths) {
        const QString path = QDir::cleanPath(given);
        // A path that does not exist is no folder either, so it stays in the result.
        if (!QFileInfo(path).isDir()) {
            files.append(path);
            continue;
        }
        const QDir folder(path);
        const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        for (const QString &name : names)
            files.append(folder.filePath(name));
    }
    return files;
}
