#pragma once

#include <QFile>
#include <QLatin1Char>
#include <QString>

// A copy of the built program folder in `folder`, for the program run as a
// process of its own: the program, its helpers, the catalogue, the data
// file and the encoder link (no settings file: the program writes its own
// at its first start). ORVENTO_PROGRAM_DIR and ORVENTO_FFMPEG name the
// built program folder and the encoder.
inline bool CopyBuiltProgram(const QString &folder)
{
    const QString built = QStringLiteral(ORVENTO_PROGRAM_DIR "/");
    for (const QString &name :
        { QStringLiteral("orvento"), QStringLiteral("orvento-mediainfo"), QStringLiteral("orvento-amrnb"),
            QStringLiteral("ConvertProfiles.xml"), QStringLiteral("orvento.dat") }) {
        if (!QFile::copy(built + name, folder + QLatin1Char('/') + name))
            return false;
    }
    return QFile::link(QStringLiteral(ORVENTO_FFMPEG), folder + QStringLiteral("/Ffmpeg"));
}
