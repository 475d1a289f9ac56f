#include "globals.h"

#include "programdir.h"

#include <QDir>

TGlobalVars GlobalVars;

QString DefaultEncoderPath()
{
    return ProgramDirectory() + QStringLiteral("Ffmpeg");
}

QString ResolvedEncoderPath()
{
    const QString path = GlobalVars.EncoderPath;
    if (path.isEmpty())
        return DefaultEncoderPath();
    if (QDir::isAbsolutePath(path))
        return path;
    return ProgramDirectory() + path;
}
