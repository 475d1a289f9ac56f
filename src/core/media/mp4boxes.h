#pragma once

#include <optional>
#include <QList>
#include <QString>
#include <QtGlobal>

// The video track of an MP4-family file (3GP is one) as its boxes say:
// its sample entry, the codec level it declares, and each sample's time and
// size. Read from the file itself, so that what a phone's decoder is told
// can be checked (and the program's own outputs corrected) without a
// decoder; only the boxes are read, never the samples.
struct TVideoTrackFacts
{
    // The sample entry's type: "s263" (H.263), "mp4v" (MPEG-4 Part 2), ...
    QString Entry;
    int Width = 0;
    int Height = 0;
    // The level the file declares: the H.263 specific box's (d263) level,
    // or the MPEG-4 stream's profile_and_level_indication (in its esds);
    // nothing when it declares none.
    std::optional<int> DeclaredLevel;
    // Where the d263 box's level byte stands in the file; -1 without one.
    qint64 H263LevelOffset = -1;
    // Each sample's decoding time in seconds and its size in bytes, in
    // decoding order.
    QList<double> SampleTimes;
    QList<qint64> SampleSizes;

    // The most bits a second over any `window` seconds of the track (each
    // window starting at a sample); 0 for an empty track.
    double MostBitsPerSecond(double window) const;
    // Frames a second at the shortest gap between two samples; 0 with
    // fewer than two.
    double HighestFrameRate() const;
};

// The first video track of the file at `path`; nothing when the file cannot
// be read, holds no video track, or its boxes are broken. Never throws, and
// reads no more than the boxes' sizes allow (a hostile size gives nothing).
std::optional<TVideoTrackFacts> ReadVideoTrack(const QString &path);

// Whether the file at `path` has its movie box (moov): a 3GP whose writer
// ended before it finished has none, and plays nowhere.
bool HasMovie(const QString &path);
