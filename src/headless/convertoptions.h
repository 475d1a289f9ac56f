#pragma once

#include "core/conversion/batchsettings.h"
#include "core/filelist/fileitem.h"

#include <optional>
#include <QString>
#include <QStringList>

// What `orvento --convert` was asked to do.
struct TConvertOptions
{
    // A profile name of kind "3GP"; empty: the first of them.
    QString Profile;
    // Encoders at once, read as the settings file's Jobs (0: one per core).
    int Jobs = 1;
    // An output that exists fails its file unless the user chose.
    TExistingOutput ExistingOutputs = TExistingOutput::Refuse;
    // The size every output is fitted under, in bytes; 0: the profile's own
    // limit, if it has one.
    qint64 MaxFileSize = 0;
    // The loudness every output's sound is brought to (LUFS); nothing: the
    // profile's own target, if it has one.
    std::optional<double> Loudness;
    // What to do with a clip too long for its size limit.
    TTooLong TooLong = TTooLong::Fail;
    // The stretch of every file to convert; nothing: all of it.
    std::optional<TTimeRange> Range;
    // The picture score under which an output counts as poor; nothing: the
    // settings file's.
    std::optional<double> QualityFloor;
    // One JSON object per event on standard output.
    bool Json = false;
    // The files and folders given, absolute, in order.
    QStringList Paths;
};
