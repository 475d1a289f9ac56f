/*
 * Holds the program's two settings records and works out from them what a batch needs: an encoder
 * path, a job count and an output folder.
 */
#include "globals.h"

#include "base/programdir.h"

#include <algorithm>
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
    return ProgramDirectory() + path;
}

int EffectiveJobs(int setting, int processors)
{
    if (setting < 0)
        return 1;
    // With MaxJobs at 16, a setting of 0 gives 16 on 24 cores, and 1 when processors is 0.
    const int wanted = setting == 0 ? std::max(processors, 1) : setting;
    return std::min(wanted, MaxJobs);
}

QString OutputFolderFor(const QString &inputFolder, const TMP3Settings &settings)
{
    // Checked at each call, so a folder removed later gives way to inputFolder.
    if (!settings.UseInputDir && !settings.OutDir.trimmed().isEmpty() && QFileInfo(settings.OutDir).isDir())
        return settings.OutDir;
    return inputFolder;
}
