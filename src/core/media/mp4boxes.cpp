#include "mp4boxes.h"

#include <algorithm>
#include <QByteArray>
#include <QFile>

namespace {

// A moov box larger than this is no file of ours (the index of hours of
// video at 30 frames a second stays far below).
constexpr qint64 MaxMovieBytes = 64LL * 1024 * 1024;

quint32 Be32(const QByteArray &data, qint64 at)
{
    if (at < 0 || at + 4 > data.size())
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(data.constData() + at);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint16 Be16(const QByteArray &data, qint64 at)
{
    if (at < 0 || at + 2 > data.size())
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(data.constData() + at);
    return quint16((p[0] << 8) | p[1]);
}

// One box within `data`: its type, where its content starts and ends.
struct TBox
{
    QByteArray Type;
    qint64 Start = 0;
    qint64 End = 0;
};

// The boxes directly inside [from, to) of `data`; stops at a broken one.
QList<TBox> BoxesIn(const QByteArray &data, qint64 from, qint64 to)
{
    QList<TBox> boxes;
    qint64 at = from;
    while (at + 8 <= to) {
        qint64 size = Be32(data, at);
        qint64 header = 8;
        if (size == 1) {
            size = (qint64(Be32(data, at + 8)) << 32) | Be32(data, at + 12);
            header = 16;
        } else if (size == 0) {
            size = to - at;
        }
        if (size < header || at + size > to)
            break;
        boxes.append({ data.mid(at + 4, 4), at + header, at + size });
        at += size;
    }
    return boxes;
}

std::optional<TBox> Child(const QByteArray &data, const TBox &parent, const char *type, qint64 skip = 0)
{
    for (const TBox &box : BoxesIn(data, parent.Start + skip, parent.End)) {
        if (box.Type == type)
            return box;
    }
    return std::nullopt;
}

// The moov box of the file, read whole, and where it starts in the file.
std::optional<std::pair<QByteArray, qint64>> ReadMovie(QFile &file)
{
    const qint64 fileSize = file.size();
    qint64 at = 0;
    while (at + 8 <= fileSize) {
        if (!file.seek(at))
            return std::nullopt;
        const QByteArray header = file.read(16);
        qint64 size = Be32(header, 0);
        if (size == 1)
            size = (qint64(Be32(header, 8)) << 32) | Be32(header, 12);
        else if (size == 0)
            size = fileSize - at;
        if (size < 8 || at + size > fileSize)
            return std::nullopt;
        if (header.mid(4, 4) == "moov") {
            if (size > MaxMovieBytes || !file.seek(at))
                return std::nullopt;
            const QByteArray movie = file.read(size);
            if (movie.size() != size)
                return std::nullopt;
            return std::pair(movie, at);
        }
        at += size;
    }
    return std::nullopt;
}

bool IsVideo(const QByteArray &movie, const TBox &media)
{
    const std::optional<TBox> handler = Child(movie, media, "hdlr");
    return handler && movie.mid(handler->Start + 8, 4) == "vide";
}

// The timescale of a media box, from its mdhd (version 0 or 1).
quint32 TimescaleOf(const QByteArray &movie, const TBox &media)
{
    const std::optional<TBox> header = Child(movie, media, "mdhd");
    if (!header)
        return 0;
    const bool version1 = quint8(movie.at(header->Start)) == 1;
    return Be32(movie, header->Start + (version1 ? 20 : 12));
}

// The sample entry's own fields and the level its codec's box declares.
void ReadSampleEntry(const QByteArray &movie, const TBox &table, qint64 movieAt, TVideoTrackFacts &facts)
{
    const std::optional<TBox> descriptions = Child(movie, table, "stsd");
    if (!descriptions)
        return;
    // Version, flags and the count come first; the entries follow.
    const QList<TBox> entries = BoxesIn(movie, descriptions->Start + 8, descriptions->End);
    if (entries.isEmpty())
        return;
    const TBox &entry = entries.first();
    facts.Entry = QString::fromLatin1(entry.Type);
    facts.Width = Be16(movie, entry.Start + 24);
    facts.Height = Be16(movie, entry.Start + 26);
    // The fields of a visual sample entry take 78 bytes; its boxes follow.
    constexpr qint64 VisualEntryFields = 78;
    if (const std::optional<TBox> h263 = Child(movie, entry, "d263", VisualEntryFields);
        h263 && h263->End - h263->Start >= 7) {
        // Vendor (4 bytes), decoder version, level, profile.
        facts.H263LevelOffset = movieAt + h263->Start + 5;
        facts.DeclaredLevel = quint8(movie.at(h263->Start + 5));
    }
    if (const std::optional<TBox> es = Child(movie, entry, "esds", VisualEntryFields)) {
        const QByteArray body = movie.mid(es->Start, es->End - es->Start);
        const qsizetype objectSequence = body.indexOf(QByteArray("\x00\x00\x01\xb0", 4));
        if (objectSequence >= 0 && objectSequence + 4 < body.size())
            facts.DeclaredLevel = quint8(body.at(objectSequence + 4));
    }
}

void ReadSamples(const QByteArray &movie, const TBox &table, quint32 timescale, TVideoTrackFacts &facts)
{
    const std::optional<TBox> sizes = Child(movie, table, "stsz");
    const std::optional<TBox> times = Child(movie, table, "stts");
    if (!sizes || !times || timescale == 0)
        return;
    const quint32 fixedSize = Be32(movie, sizes->Start + 4);
    const qint64 count = Be32(movie, sizes->Start + 8);
    // Ten hours at 250 frames a second; a table that claims more entries
    // than it holds is broken.
    constexpr qint64 MostSamples = 9'000'000;
    if (count > MostSamples || (fixedSize == 0 && 12 + 4 * count > sizes->End - sizes->Start))
        return;
    for (qint64 i = 0; i < count; ++i)
        facts.SampleSizes.append(fixedSize ? fixedSize : Be32(movie, sizes->Start + 12 + 4 * i));
    const qint64 runs = std::min<qint64>(Be32(movie, times->Start + 4), (times->End - times->Start - 8) / 8);
    quint64 clock = 0;
    for (qint64 run = 0; run < runs && facts.SampleTimes.size() < count; ++run) {
        const quint32 samples = Be32(movie, times->Start + 8 + 8 * run);
        const quint32 delta = Be32(movie, times->Start + 12 + 8 * run);
        for (quint32 i = 0; i < samples && facts.SampleTimes.size() < count; ++i) {
            facts.SampleTimes.append(double(clock) / timescale);
            clock += delta;
        }
    }
    if (facts.SampleTimes.size() != facts.SampleSizes.size())
        facts.SampleTimes.clear();
}

} // namespace

double TVideoTrackFacts::MostBitsPerSecond(double window) const
{
    // A sample a rounding error before the window's end is at its end: 30
    // frames at 15 a second make two seconds, not 31.
    constexpr double Rounding = 1e-6;
    double most = 0;
    qsizetype end = 0;
    qint64 bytes = 0;
    for (qsizetype start = 0; start < SampleTimes.size(); ++start) {
        while (end < SampleTimes.size() && SampleTimes.at(end) < SampleTimes.at(start) + window - Rounding)
            bytes += SampleSizes.at(end++);
        most = std::max(most, double(bytes) * 8 / window);
        bytes -= SampleSizes.at(start);
    }
    return most;
}

double TVideoTrackFacts::HighestFrameRate() const
{
    double shortest = 0;
    for (qsizetype i = 1; i < SampleTimes.size(); ++i) {
        const double gap = SampleTimes.at(i) - SampleTimes.at(i - 1);
        if (gap > 0 && (shortest == 0 || gap < shortest))
            shortest = gap;
    }
    return shortest > 0 ? 1 / shortest : 0;
}

std::optional<TVideoTrackFacts> ReadVideoTrack(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<std::pair<QByteArray, qint64>> movie = ReadMovie(file);
    if (!movie)
        return std::nullopt;
    const QByteArray &data = movie->first;
    const TBox root { "moov", Be32(data, 0) == 1 ? 16 : 8, data.size() };
    for (const TBox &track : BoxesIn(data, root.Start, root.End)) {
        if (track.Type != "trak")
            continue;
        const std::optional<TBox> media = Child(data, track, "mdia");
        const std::optional<TBox> information = media ? Child(data, *media, "minf") : std::nullopt;
        const std::optional<TBox> table = information ? Child(data, *information, "stbl") : std::nullopt;
        if (!table || !IsVideo(data, *media))
            continue;
        TVideoTrackFacts facts;
        ReadSampleEntry(data, *table, movie->second, facts);
        ReadSamples(data, *table, TimescaleOf(data, *media), facts);
        return facts;
    }
    return std::nullopt;
}

bool HasMovie(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && ReadMovie(file).has_value();
}
