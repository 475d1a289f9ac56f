/*
 * Ties an output file to the codec level its profile names: the level is looked up, written into
 * the file where the codec needs that, and then checked against the video track's facts. A breach
 * comes back as text for the verdict, and an empty string means the level is kept. TFileJob calls
 * DeclareLevel before LevelBreachOf, because the check compares the declared level too.
 */
#include "levelcheck.h"

#include "base/workfile.h"
#include "core/media/mp4boxes.h"
#include "core/profiles/convertprofiles.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace {
// The window over which a stream's bit rate must stay under its level's.
constexpr double RateWindowSeconds = 2;

QString Kbits(double bitsPerSecond)
{
    return QString::number(std::round(bitsPerSecond / 1000));
}

// How the output breaks the level: its declaration (when `declared`), its
// picture, its bits over the window.
QString BreachOf(const QString &path, const TCodecLevel &level, bool declared)
{
    const QString breaks = u"the output breaks %1: "_s.arg(LevelText(level));
    const std::optional<TVideoTrackFacts> track = ReadVideoTrack(path);
    if (!track)
        return breaks + u"its video track cannot be read"_s;
    // The first breach found is the one reported. A track that declares no level differs from any
    // number, so it counts as a breach here.
    if (declared && track->DeclaredLevel != level.Indication) {
        return breaks
            + u"it declares %1"_s.arg(
                track->DeclaredLevel ? u"level %1"_s.arg(*track->DeclaredLevel) : u"no level"_s);
    }
    const QString picture = LevelPictureBreach(level, track->Width, track->Height, track->HighestFrameRate());
    if (!picture.isEmpty())
        return breaks + picture;
    const double most = track->MostBitsPerSecond(RateWindowSeconds);
    // Compared in unrounded bits per second, so a peak equal to the limit passes: 82000 against
    // 64000 fails and reads as 82 against 64.
    if (most > level.MaxBitRate) {
        return breaks
            + u"%1 kbit/s over %2 s, the level allows %3"_s.arg(
                Kbits(most), QString::number(RateWindowSeconds), Kbits(level.MaxBitRate));
    }
    return QString();
}
} // namespace

std::optional<TCodecLevel> LevelOf(const TXMLProfileType &profile)
{
    const QString name = profile.Level();
    return name.isEmpty() ? std::nullopt : FindCodecLevel(profile.VideoFormat(), name);
}

bool DeclareLevel(TWorkFile &work, const TCodecLevel &level)
{
    if (level.Codec != u"h263"_s)
        return true;
    const std::optional<TVideoTrackFacts> track = ReadVideoTrack(work.Path());
    // A negative offset means there is no level byte to overwrite.
    if (!track || track->H263LevelOffset < 0)
        return false;
    return work.WriteAt(track->H263LevelOffset, QByteArray(1, char(level.Indication)));
}

QString LevelBreachOf(const QString &path, const TCodecLevel &level)
{
    return BreachOf(path, level, true);
}

QString LevelStreamBreachOf(const QString &path, const TCodecLevel &level)
{
    return BreachOf(path, level, false);
}
