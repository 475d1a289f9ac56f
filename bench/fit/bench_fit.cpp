// How well and how fast outputs are fitted under a size limit.
//
// Eight clips of 640x480 and 10 to 60 s are made with the encoder, each of
// another content: six moving (the encoder's test pictures, a zoom into the
// Mandelbrot set, two cellular automata) and two still (bars,
// a plain colour), each with a sine tone, MPEG-4 and PCM in AVI. The built
// program (from a copy of its folder, no display) converts them all with
// the profile "H.263 176x144, 15 fps, AAC mono 8 kHz", one encoder at a
// time: once with --max-size 300000 (fitted), once without (one plain pass).
//
// The profile keeps to H.263 level 10 (64 kbit/s): a clip short enough
// comes out under what the level allows it, not under the limit, so the
// use is counted against the size the fitting aims under (FitTarget: the
// limit, or the level's rate with the sound over the clip's length when
// that is less). Then the same clips with the two MMS profiles of 300 KB,
// AAC and AMR-NB sound (both brought to -16 LUFS first).
//
// Each round runs all four, in the reverse order in every other round.
// Printed:
//   fit_max_over_bytes  the most any output went over 300000 bytes (goal 0)
//   fit_mean_use_pct    the mean size of the moving clips' outputs, in per
//                       cent of what the limit and the level allow
//                       together (goal at least 95)
//   fit_time_ratio      the fitting's wall time over the plain pass's (goal
//                       at most 2.5)
//   amr_time_ratio      the AMR-NB profile's wall time over the AAC one's
//                       (goal at most 1.3)
//   split_time_ratio    a 150 s clip split into parts that each fit 300 KB
//                       (the AAC MMS profile, --too-long split, two jobs)
//                       against the same clip converted once without a
//                       limit (goal at most 2.5)
// each the median over the rounds. Goals are shown, never asserted.
//
// Usage: bench_fit [ROUNDS]   (3 when not given, never fewer)
#include "core/estimate/sizefit.h"
#include "core/profiles/codeclevel.h"
#include "support/headlessprogram.h"
#include "support/mediaclips.h"
#include "support/plainloop.h"

#include <algorithm>
#include <cstdio>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
constexpr int MinRounds = 3;
constexpr qint64 Limit = 300000;
const QString Profile = u"H.263 176x144, 15 fps, AAC mono 8 kHz"_s;
const QString AacMms = u"H.263 176x144, 15 fps, AAC mono 8 kHz, MMS 300 KB"_s;
const QString AmrMms = u"H.263 176x144, 15 fps, AMR-NB, MMS 300 KB"_s;
constexpr double SplitClipSeconds = 150;

struct TClip
{
    const char *Name;
    const char *Picture;
    double Seconds;
    bool Moving;
};

const TClip ClipTable[] = {
    { "testsrc2.avi", "testsrc2=size=640x480:rate=25", 10, true },
    { "cellauto110.avi", "cellauto=size=640x480:rate=25:rule=110", 15, true },
    { "mandelbrot.avi", "mandelbrot=size=640x480:rate=25", 20, true },
    { "life.avi", "life=size=640x480:rate=25:mold=10:ratio=0.3", 30, true },
    { "cellauto.avi", "cellauto=size=640x480:rate=25:rule=30", 40, true },
    { "testsrc.avi", "testsrc=size=640x480:rate=25", 60, true },
    { "bars.avi", "smptebars=size=640x480:rate=25", 25, false },
    { "colour.avi", "color=c=navy:size=640x480:rate=25", 50, false },
};

double run(const THeadlessProgram &program, const QString &profile, const QStringList &arguments,
    const QStringList &clips)
{
    for (const QString &clip : clips)
        QFile::remove(clip.chopped(4) + u".3gp"_s);
    QElapsedTimer timer;
    timer.start();
    const THeadlessProgram::TResult result
        = program.Run(QStringList { u"--convert"_s, u"--profile"_s, profile } + arguments + clips, QString(),
            30 * 60 * 1000);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (result.Crashed || result.ExitCode != 0) {
        std::fputs(result.Err.constData(), stderr);
        BenchFail("orvento --convert did not convert every clip");
    }
    return seconds;
}

// What the limit and the profile's level allow a clip of `seconds` with a
// sound, as the fitting aims.
qint64 AllowedBytes(double seconds)
{
    TFitInput input;
    input.Limit = Limit;
    input.DurationSeconds = seconds;
    input.AudioRate = FitAudioRate(Limit, seconds, 8000, 1);
    input.LevelVideoRate = LevelVideoRate(*FindCodecLevel(u"h263"_s, u"10"_s));
    return FitTarget(input);
}
} // namespace

int main(int argc, char *argv[])
{
    BenchName = "bench_fit";
    QCoreApplication application(argc, argv);
    const int rounds = std::max(MinRounds, argc > 1 ? std::atoi(argv[1]) : MinRounds);
    THeadlessProgram program;
    QTemporaryDir clipsFolder;
    if (!program.IsReady() || !clipsFolder.isValid())
        BenchFail("cannot copy the built program folder (build the program first)");
    QStringList clips;
    for (const TClip &clip : ClipTable) {
        clips << clipsFolder.filePath(QString::fromLatin1(clip.Name));
        QString error;
        if (!MediaClips::makeOf(clips.last(), QString::fromLatin1(clip.Picture), clip.Seconds, &error)) {
            std::fputs(qPrintable(error), stderr);
            BenchFail("cannot make the clips");
        }
    }
    const QString splitClip = clipsFolder.filePath(u"split/long.avi"_s);
    QDir().mkpath(QFileInfo(splitClip).path());
    if (QString error;
        !MediaClips::makeOf(splitClip, u"testsrc2=size=640x480:rate=25"_s, SplitClipSeconds, &error)) {
        std::fputs(qPrintable(error), stderr);
        BenchFail("cannot make the clip to split");
    }
    std::printf("%d clips of 640x480, 10 to 60 s; profile \"%s\"; limit %lld bytes; %d rounds\n",
        int(clips.size()), qPrintable(Profile), Limit, rounds);

    std::vector<double> over;
    std::vector<double> use;
    std::vector<double> ratios;
    std::vector<double> amrRatios;
    std::vector<double> splitRatios;
    for (int round = 0; round < rounds; ++round) {
        const bool fittingFirst = round % 2 == 0;
        double fitted = 0;
        double plain = 0;
        double aac = 0;
        double amr = 0;
        const QStringList limit { u"--max-size"_s, QString::number(Limit) };
        if (fittingFirst) {
            fitted = run(program, Profile, limit, clips);
        } else {
            amr = run(program, AmrMms, {}, clips);
            aac = run(program, AacMms, {}, clips);
            plain = run(program, Profile, {}, clips);
            fitted = run(program, Profile, limit, clips);
        }
        qint64 mostOver = 0;
        double usedPct = 0;
        int moving = 0;
        for (qsizetype i = 0; i < clips.size(); ++i) {
            const qint64 size = QFileInfo(clips[i].chopped(4) + u".3gp"_s).size();
            const qint64 allowed = AllowedBytes(ClipTable[i].Seconds);
            mostOver = std::max(mostOver, size - Limit);
            std::printf("  %-16s %7lld bytes (%.1f %% of %lld allowed)\n", ClipTable[i].Name, size,
                100.0 * double(size) / double(allowed), allowed);
            if (ClipTable[i].Moving) {
                usedPct += 100.0 * double(size) / double(allowed);
                ++moving;
            }
        }
        if (fittingFirst) {
            plain = run(program, Profile, {}, clips);
            aac = run(program, AacMms, {}, clips);
            amr = run(program, AmrMms, {}, clips);
        }
        // The clip in parts against the clip in one, the order alternating.
        const QStringList split { u"--too-long"_s, u"split"_s, u"--jobs"_s, u"2"_s };
        const auto removeParts = [&splitClip] {
            for (const QString &name : QDir(QFileInfo(splitClip).path()).entryList({ u"*.3gp"_s }))
                QFile::remove(QFileInfo(splitClip).path() + u'/' + name);
        };
        removeParts();
        const double inParts = fittingFirst ? run(program, AacMms, split, { splitClip }) : 0;
        removeParts();
        const double inOne = run(program, Profile, {}, { splitClip });
        removeParts();
        const double splitSeconds = fittingFirst ? inParts : run(program, AacMms, split, { splitClip });
        splitRatios.push_back(splitSeconds / inOne);
        over.push_back(double(std::max<qint64>(mostOver, 0)));
        use.push_back(usedPct / moving);
        ratios.push_back(fitted / plain);
        amrRatios.push_back(amr / aac);
        std::printf(
            "round %d: fitted %.2f s, plain %.2f s, ratio %.3f, most over %lld, mean use %.1f %%; "
            "AAC MMS %.2f s, AMR-NB MMS %.2f s, ratio %.3f; split %.2f s, in one %.2f s, ratio %.3f\n",
            round + 1, fitted, plain, fitted / plain, std::max<qint64>(mostOver, 0), usedPct / moving, aac,
            amr, amr / aac, splitSeconds, inOne, splitSeconds / inOne);
        std::fflush(stdout);
    }
    std::printf("fit_max_over_bytes %.0f (goal 0)\n", median(over));
    std::printf("fit_mean_use_pct %.1f (goal >= 95)\n", median(use));
    std::printf("fit_time_ratio %.3f (goal <= 2.5)\n", median(ratios));
    std::printf("amr_time_ratio %.3f (goal <= 1.3)\n", median(amrRatios));
    std::printf("split_time_ratio %.3f (goal <= 2.5)\n", median(splitRatios));
    return 0;
}
