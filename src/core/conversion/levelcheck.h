#pragma once

#include "core/profiles/codeclevel.h"

#include <optional>
#include <QString>

class TWorkFile;
class TXMLProfileType;

// The codec level an output of `profile` is made for; nothing when the
// profile names none or one the program does not know (its command line
// says so).
std::optional<TCodecLevel> LevelOf(const TXMLProfileType &profile);

// Declares `level` in an H.263 output: the level byte of its d263 box, which
// the encoder writes as 10 whatever the stream is. Nothing to do for another
// codec (the stream itself declares it). False when the box is missing or
// cannot be written.
bool DeclareLevel(TWorkFile &work, const TCodecLevel &level);

// How the output at `path` breaks `level`, as its boxes tell: the level it
// declares, its picture, its frame rate, or its video's bits over any two
// seconds ("the output breaks level 10: 82 kbit/s over 2 s, the level
// allows 64"); empty when it keeps to it.
QString LevelBreachOf(const QString &path, const TCodecLevel &level);
// The same without the level it declares: the stream alone (a fitting's
// try, whose declaration is written only once it is kept).
QString LevelStreamBreachOf(const QString &path, const TCodecLevel &level);
