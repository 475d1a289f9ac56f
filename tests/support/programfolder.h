#pragma once

#include "base/programdir.h"
#include "settings/settings.h"

#include <QFile>
#include <QTemporaryDir>

// A program folder for a window under test: the shipped profile catalogue,
// the encoder link and (unless told otherwise) the empty data file, with
// the program directory pointed at it. ORVENTO_SOURCE_DIR and
// ORVENTO_FFMPEG name the project and the encoder.
inline bool MakeProgramFolder(const QTemporaryDir &folder, bool withDataFile = true)
{
    if (!folder.isValid())
        return false;
    SetProgramDirectory(folder.path());
    QFile data(ProgramFileName(QStringLiteral(".dat")));
    return QFile::copy(QStringLiteral(ORVENTO_SOURCE_DIR "/data/ConvertProfiles.xml"),
               ProgramDirectory() + QStringLiteral("ConvertProfiles.xml"))
        && QFile::link(QStringLiteral(ORVENTO_FFMPEG), ProgramDirectory() + QStringLiteral("Ffmpeg"))
        && (!withDataFile || data.open(QIODevice::WriteOnly));
}
