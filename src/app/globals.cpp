/*
 * Holds the program's two global settings records, resets them to defaults, and turns raw settings
 * into usable values: an encoder path, a priority code and an output folder.
 */
#include "globals.h"

#include "programdir.h"

#include <QFileInfo>

TGlobalVars GlobalVars;
TMP3Settings MP3Settings;

void SetDefaultSettings()
{
    GlobalVars = TGlobalVars();
    GlobalVars.EncoderPath = DefaultEncoderPath();
    MP3Settings = TMP3Settings();
}

QString DefaultEncoderPath()
{
    return ProgramDirectory() + QStringLiteral("Ffmpeg");
}

QString ResolvedEncoderPath()
{
    const QString path = GlobalVars.EncoderPath;
    if (path.isEmpty())
        return DefaultEncoderPath();
    // Not QDir::isAbsolutePath: it takes ":name" for a resource path.
    if (path.startsWith(u'/'))
        return path;
    // Joined as plain text, with no separator added.
    return ProgramDirectory() + path;
}

int PriorityToProcessPriority(quint8 priority)
{
    enum { ppIdle = 1, ppNormal = 2, ppHigh = 3, ppRealTime = 4 };
    switch (priority) {
    case 1:
        return ppNormal;
    case 2:
        return ppHigh;
    case 3:
        return ppRealTime;
    // Takes 0 and everything above 3.
    default:
        return ppIdle;
    }
}

QString OutputFolderFor(const QString &inputFolder, const TMP3Settings &settings)
{
    // Trimming serves only the blank test; the folder is checked and returned as written, and a
    // missing one falls back to the input's folder.
    if (!settings.UseInputDir && !settings.OutDir.trimmed().isEmpty() && QFileInfo(settings.OutDir).isDir())
        return settings.OutDir;
    return inputFolder;
}
