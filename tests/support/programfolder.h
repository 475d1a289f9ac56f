#pragma once

#include "base/programdir.h"
#include "settings/settings.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

// A program folder for a window in the test's own process: the shipped
// profile catalogue, the encoder link, the helpers' links and (unless told
// otherwise) the empty data file, with the program directory pointed at it.
// ORVENTO_SOURCE_DIR and ORVENTO_FFMPEG name the project and the encoder;
// ORVENTO_MEDIAINFO_HELPER and ORVENTO_AMRNB_HELPER, where defined, the
// program's helpers.
inline bool MakeProgramFolder(const QTemporaryDir &folder, bool withDataFile = true)
{
    if (!folder.isValid())
        return false;
    SetProgramDirectory(folder.path());
    QFile data(ProgramFileName(QStringLiteral(".dat")));
    bool made = QFile::copy(QStringLiteral(ORVENTO_SOURCE_DIR "/data/ConvertProfiles.xml"),
                    ProgramDirectory() + QStringLiteral("ConvertProfiles.xml"))
        && QFile::link(QStringLiteral(ORVENTO_FFMPEG), ProgramDirectory() + QStringLiteral("Ffmpeg"))
        && (!withDataFile || data.open(QIODevice::WriteOnly));
#ifdef ORVENTO_MEDIAINFO_HELPER
    made = made
        && QFile::link(QStringLiteral(ORVENTO_MEDIAINFO_HELPER),
            ProgramDirectory() + QStringLiteral("orvento-mediainfo"));
#endif
#ifdef ORVENTO_AMRNB_HELPER
    made = made
        && QFile::link(
            QStringLiteral(ORVENTO_AMRNB_HELPER), ProgramDirectory() + QStringLiteral("orvento-amrnb"));
#endif
    return made;
}
