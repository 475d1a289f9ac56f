#pragma once

#include <QString>

// The settings records of the program. They exist from start to end of the
// program; start-up puts every field at its default and then reads the
// settings file over them.
struct TGlobalVars
{
    // Path of the encoder. A relative path is taken relative to the program
    // directory; the encoder command line names the program this resolves to.
    QString EncoderPath;
};

extern TGlobalVars GlobalVars;

// The default encoder path: the program directory followed by "Ffmpeg".
QString DefaultEncoderPath();

// EncoderPath made absolute against the program directory (an empty setting
// gives the default). The text is not otherwise normalised, so the default
// setting resolves to exactly DefaultEncoderPath().
QString ResolvedEncoderPath();
