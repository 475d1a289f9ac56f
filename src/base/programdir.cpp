#include "programdir.h"

#include <QCoreApplication>

namespace {
QString &overrideDir()
{
    static QString dir;
    return dir;
}

QString withSeparator(const QString &dir)
{
    return dir.endsWith(u'/') ? dir : dir + u'/';
}
} // namespace

QString ProgramDirectory()
{
    if (!overrideDir().isEmpty())
        return overrideDir();
    return withSeparator(QCoreApplication::applicationDirPath());
}

void SetProgramDirectory(const QString &dir)
{
    overrideDir() = dir.isEmpty() ? QString() : withSeparator(dir);
}
