// What the progress parser costs per MiB of encoder output, for the real
// report and for hostile text that once cost far more: 4 KB lines made of
// "time" words with no "bitrate", or many "time" words before one distant
// "bitrate". The text goes in as 64 KiB reads, as the runner hands them on.
//
// Usage: bench_progress
// Lines: "<text> ms_per_mib X"; the last line is hostile_parse_ms_per_mib X,
// the worst of the hostile texts.
#include "core/conversion/encoderprogress.h"

#include <algorithm>
#include <cstdio>
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <vector>

namespace {
constexpr qsizetype MiB = 1024 * 1024;
constexpr qsizetype ReadSize = 64 * 1024;

QByteArray repeatedTo(const QByteArray &unit, qsizetype size)
{
    QByteArray text;
    text.reserve(size + unit.size());
    while (text.size() < size)
        text += unit;
    return text;
}

double msPerMiB(const QByteArray &text)
{
    std::vector<double> rounds;
    for (int round = 0; round < 5; ++round) {
        TEncoderProgress progress;
        QElapsedTimer timer;
        timer.start();
        for (qsizetype at = 0; at < text.size(); at += ReadSize)
            ParseEncoderChunk(progress, text.constData() + at, int(std::min(ReadSize, text.size() - at)));
        rounds.push_back(double(timer.nsecsElapsed()) / 1e6 / (double(text.size()) / MiB));
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}
} // namespace

int main()
{
    QFile recorded(QStringLiteral(ORVENTO_SOURCE_DIR "/tests/core/conversion/data/ffmpeg-3gp.stderr"));
    if (!recorded.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray real = repeatedTo(recorded.readAll(), 16 * MiB);
    const QByteArray noBitrate = repeatedTo(QByteArray("timebitrat").repeated(410) + '\r', 16 * MiB);
    const QByteArray farBitrate = repeatedTo(QByteArray("time").repeated(1000) + " bitrate=1\r", 16 * MiB);

    const double realCost = msPerMiB(real);
    const double noBitrateCost = msPerMiB(noBitrate);
    const double farBitrateCost = msPerMiB(farBitrate);
    std::printf("real_report ms_per_mib %.2f\n", realCost);
    std::printf("time_without_bitrate ms_per_mib %.2f\n", noBitrateCost);
    std::printf("many_time_one_bitrate ms_per_mib %.2f\n", farBitrateCost);
    std::printf("hostile_parse_ms_per_mib %.2f\n", std::max(noBitrateCost, farBitrateCost));
    return 0;
}
