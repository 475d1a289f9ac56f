#include "codeclevel.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace {
constexpr int QcifWidth = 176;
constexpr int QcifHeight = 144;
constexpr int CifWidth = 352;
constexpr int CifHeight = 288;
// A frame rate a thousandth over a level's still keeps to it: 15 frames a
// second is H.263's 30000/2002.
constexpr double RateTolerance = 1.001;
// The rate control's highest weight of bits against distortion (-lmax):
// far above the encoder's default (its coarsest quantiser, about 3,700),
// so that only the rate bounds it.
const QString LevelMostLambda = u"100000"_s;

TCodecLevel H263(const QString &name, int width, int height, double small, double large, double rate)
{
    TCodecLevel level;
    level.Codec = u"h263"_s;
    level.Name = name;
    level.MaxWidth = width;
    level.MaxHeight = height;
    level.MaxSmallFrameRate = small;
    level.MaxLargeFrameRate = large;
    level.MaxBitRate = rate;
    level.Indication = name.toInt();
    return level;
}

TCodecLevel Mpeg4(const QString &name, int macroblocks, int macroblockRate, double rate, int indication)
{
    TCodecLevel level;
    level.Codec = u"mpeg4"_s;
    level.Name = name;
    level.MaxMacroblocks = macroblocks;
    level.MaxMacroblockRate = macroblockRate;
    level.MaxBitRate = rate;
    level.Indication = indication;
    return level;
}

const QList<TCodecLevel> &Levels()
{
    static const QList<TCodecLevel> levels {
        H263(u"10"_s, QcifWidth, QcifHeight, 15, 15, 64000),
        H263(u"45"_s, QcifWidth, QcifHeight, 15, 15, 128000),
        H263(u"20"_s, CifWidth, CifHeight, 30, 15, 128000),
        H263(u"30"_s, CifWidth, CifHeight, 30, 30, 384000),
        H263(u"40"_s, CifWidth, CifHeight, 30, 30, 2048000),
        Mpeg4(u"0"_s, 99, 1485, 64000, 0x08),
        Mpeg4(u"1"_s, 99, 1485, 64000, 0x01),
        Mpeg4(u"2"_s, 396, 5940, 128000, 0x02),
        Mpeg4(u"3"_s, 396, 11880, 384000, 0x03),
    };
    return levels;
}

int Macroblocks(int width, int height)
{
    return ((width + 15) / 16) * ((height + 15) / 16);
}
} // namespace

std::optional<TCodecLevel> FindCodecLevel(const QString &codec, const QString &name)
{
    for (const TCodecLevel &level : Levels()) {
        if (level.Codec == codec && level.Name == name)
            return level;
    }
    return std::nullopt;
}

QString LevelPictureBreach(const TCodecLevel &level, int width, int height, double frameRate)
{
    const QString picture = u"%1x%2"_s.arg(width).arg(height);
    if (level.Codec == u"h263"_s) {
        if (width > level.MaxWidth || height > level.MaxHeight)
            return u"the picture %1 is larger than %2x%3"_s.arg(picture)
                .arg(level.MaxWidth)
                .arg(level.MaxHeight);
        const bool small = width <= QcifWidth && height <= QcifHeight;
        const double most = small ? level.MaxSmallFrameRate : level.MaxLargeFrameRate;
        if (frameRate > most * RateTolerance)
            return u"%1 frames a second at %2 are more than %3"_s.arg(
                QString::number(frameRate, 'f', 2), picture, QString::number(most));
        return QString();
    }
    const int macroblocks = Macroblocks(width, height);
    if (macroblocks > level.MaxMacroblocks)
        return u"the picture %1 has more than %2 macroblocks"_s.arg(picture).arg(level.MaxMacroblocks);
    if (macroblocks * frameRate > level.MaxMacroblockRate * RateTolerance)
        return u"%1 frames a second at %2 are more than %3 macroblocks a second"_s.arg(
            QString::number(frameRate, 'f', 2), picture, QString::number(level.MaxMacroblockRate));
    return QString();
}

double LevelVideoRate(const TCodecLevel &level)
{
    return std::floor(level.MaxBitRate * 0.75);
}

double LevelBufferBits(const TCodecLevel &level)
{
    return std::floor(level.MaxBitRate * 0.25);
}

double LevelMostRate(const TCodecLevel &level)
{
    return std::floor(level.MaxBitRate * 0.85);
}

QStringList LevelArguments(const TCodecLevel &level)
{
    // At its coarsest quantiser a busy or noisy picture still needs more
    // than a low level allows (QCIF at 15 frames a second: up to 275 kbit/s
    // against 64), and the rate control gives up ("rc buffer underflow").
    // Trellis quantisation with no ceiling on the rate control's weight of
    // bits against distortion lets it drop detail instead, and the stream
    // keeps to the most (measured: 57 kbit/s over any two seconds for that
    // picture); a picture the rate fits is encoded as before.
    QStringList arguments { u"-b:v"_s, QString::number(qint64(LevelVideoRate(level))), u"-maxrate"_s,
        QString::number(qint64(LevelMostRate(level))), u"-bufsize"_s,
        QString::number(qint64(LevelBufferBits(level))), u"-trellis"_s, u"1"_s, u"-lmax"_s, LevelMostLambda };
    if (level.Codec == u"mpeg4"_s)
        arguments << u"-profile:v"_s << u"0"_s << u"-level"_s << QString::number(level.Indication & 0x0f);
    return arguments;
}

QString LevelText(const TCodecLevel &level)
{
    return level.Codec == u"mpeg4"_s ? u"Simple Profile level %1"_s.arg(level.Name)
                                     : u"level %1"_s.arg(level.Name);
}
