#pragma once

#include <optional>
#include <QString>
#include <QStringList>

// What a codec level allows a stream: a phone's decoder reads the level a
// file declares to decide whether it can play it, so an output must keep to
// the level it declares: its picture size, its frame rate and its bit rate.
//
//   H.263, profile 0 (ITU-T H.263 Annex X): "10" QCIF at 15 frames a second
//   and 64 kbit/s; "45" the same at 128 kbit/s; "20" CIF at 15 (QCIF at 30)
//   and 128 kbit/s; "30" CIF at 30 and 384 kbit/s; "40" CIF at 30 and 2048
//   kbit/s.
//   MPEG-4 Part 2, Simple Profile (ISO/IEC 14496-2 Annex N): "0" and "1"
//   QCIF (99 macroblocks, 1485 a second) at 64 kbit/s; "2" CIF (396
//   macroblocks, 5940 a second) at 128 kbit/s; "3" CIF (11880 a second) at
//   384 kbit/s.
//
// Frame rates are those of the codecs' picture clocks as phones take them:
// H.263's 30000/2002 is "15 frames a second".
struct TCodecLevel
{
    // The encoder's name of the codec ("h263", "mpeg4") and the level.
    QString Codec;
    QString Name;
    // H.263: the largest picture, and the frame rates for pictures up to
    // QCIF and above it.
    int MaxWidth = 0;
    int MaxHeight = 0;
    double MaxSmallFrameRate = 0;
    double MaxLargeFrameRate = 0;
    // MPEG-4: macroblocks a picture and a second.
    int MaxMacroblocks = 0;
    int MaxMacroblockRate = 0;
    // The most bits a second of the video stream.
    double MaxBitRate = 0;
    // What the stream declares: the H.263 level's number, or the MPEG-4
    // profile_and_level_indication.
    int Indication = 0;
};

// The level `name` of `codec`; nothing for a codec or level not above.
std::optional<TCodecLevel> FindCodecLevel(const QString &codec, const QString &name);

// Why a picture of `width` x `height` at `frameRate` frames a second breaks
// the level ("the picture 352x288 is larger than QCIF"); empty when it keeps
// to it.
QString LevelPictureBreach(const TCodecLevel &level, int width, int height, double frameRate);

// The highest average video rate the encoder is asked for under the level:
// three quarters of its most, so that its rate control, whose buffer is
// LevelBufferBits, stays under the most over any two seconds.
double LevelVideoRate(const TCodecLevel &level);
double LevelBufferBits(const TCodecLevel &level);
// The most its rate control may spend (-maxrate): the most an encoder is
// ever asked for, also by a fitting that aims higher than LevelVideoRate.
double LevelMostRate(const TCodecLevel &level);

// The encoder's options for the level: the average, the most and the buffer
// of its rate control, trellis quantisation unbounded by the quantiser (so
// that the most holds for any picture), and for MPEG-4 the profile and level the stream
// declares. H.263's declaration is in the 3GP file, not the stream: the
// program writes it after the encoder (the encoder always writes 10).
QStringList LevelArguments(const TCodecLevel &level);

// The level's name as the user reads it: "level 10", "Simple Profile
// level 3".
QString LevelText(const TCodecLevel &level);
