// What `orvento --convert` costs beyond the encoders' own work: the same
// clips through the built program and through a plain loop of the same
// encoder command lines.
//
// 20 clips of 20 s, 640x480 (the encoder's test picture and a sine tone,
// MPEG-4 and PCM in AVI), are made with the encoder. The program runs from a
// program folder of its own (a copy of the built one: the executable, the
// MediaInfo helper, the catalogue, the data file and the encoder link), with
// no display, converting all 20 clips with the first profile, one encoder at
// a time, at its default priority (idle: nice 19). The loop runs the command
// lines the program builds for them (BuildEncoderCommandLine) on the
// runner's own process layer, one at a time, at nice 19 (plainloop.h).
// Outputs are deleted before every run.
//
// One run of each side, not counted, warms the caches. Then each round
// times the two sides back to back, the program first in every other round:
// the machine is shared, and a run that met someone else's load takes
// longer. cli_overhead_ratio is the median over the rounds of the program's
// wall time over the loop's. Goal (shown, never asserted): at most 1.03.
//
// Usage: bench_cli [ROUNDS]   (5 when not given, never fewer)
#include "base/commandline.h"
#include "base/programdir.h"
#include "core/profiles/convertprofiles.h"
#include "core/profiles/encodercommandline.h"
#include "support/benchwindow.h"
#include "support/builtprogram.h"
#include "support/mediaclips.h"
#include "support/plainloop.h"

#include <cstdio>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
constexpr int Clips = 20;
constexpr int MinRounds = 5;
constexpr double ClipSeconds = 20;
constexpr double Goal = 1.03;

void removeOutputs(const QStringList &clips)
{
    for (const QString &clip : clips)
        QFile::remove(OutputPathFor(clip));
}

double runProgram(const QString &program, const QStringList &clips, const QString &home)
{
    removeOutputs(clips);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"DISPLAY"_s);
    environment.remove(u"WAYLAND_DISPLAY"_s);
    environment.insert(u"HOME"_s, home);
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, QStringList { u"--convert"_s } + clips);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        BenchFail("orvento --convert did not convert every clip");
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    for (const QString &clip : clips) {
        if (QFileInfo(OutputPathFor(clip)).size() <= 0)
            BenchFail("orvento --convert left a clip without output");
    }
    return seconds;
}

double runLoop(const QList<QStringList> &commands, const QStringList &clips)
{
    removeOutputs(clips);
    QElapsedTimer timer;
    timer.start();
    runPlainLoop(commands, 1);
    return double(timer.nsecsElapsed()) / 1e9;
}
} // namespace

int main(int argc, char *argv[])
{
    BenchName = "bench_cli";
    QCoreApplication application(argc, argv);
    const int rounds = std::max(MinRounds, argc > 1 ? std::atoi(argv[1]) : MinRounds);

    QTemporaryDir folder;
    QTemporaryDir clipsFolder;
    QTemporaryDir home;
    if (!folder.isValid() || !clipsFolder.isValid() || !home.isValid())
        BenchFail("cannot make temporary folders");
    if (!CopyBuiltProgram(folder.path()))
        BenchFail("cannot copy the built program folder (build the program first)");
    SetProgramDirectory(folder.path());

    QStringList clips;
    for (int i = 0; i < Clips; ++i) {
        clips << clipsFolder.filePath(u"clip%1.avi"_s.arg(i + 1, 2, 10, QChar(u'0')));
        if (!MakeBenchClip(clips.last(), ClipSeconds))
            BenchFail("cannot make the clips");
    }
    const QString profile = ConvertibleProfileNames().value(0);
    if (profile.isEmpty())
        BenchFail("the catalogue offers no profile");
    QList<QStringList> commands;
    for (const QString &clip : clips)
        commands << SplitCommandLine(BuildEncoderCommandLine(clip, profile, folder.filePath(u"Ffmpeg"_s)));
    std::printf("%d clips of %.0f s, 640x480; profile \"%s\"; %d rounds\n", Clips, ClipSeconds,
        qPrintable(profile), rounds);

    const QString program = folder.filePath(u"orvento"_s);
    runProgram(program, clips, home.path());
    runLoop(commands, clips);

    std::vector<double> ratios;
    std::vector<double> cliTimes;
    std::vector<double> loopTimes;
    for (int round = 0; round < rounds; ++round) {
        double cli = 0;
        double loop = 0;
        if (round % 2 == 0) {
            cli = runProgram(program, clips, home.path());
            loop = runLoop(commands, clips);
        } else {
            loop = runLoop(commands, clips);
            cli = runProgram(program, clips, home.path());
        }
        cliTimes.push_back(cli);
        loopTimes.push_back(loop);
        ratios.push_back(cli / loop);
        std::printf("round %d (%s first): cli %.3f s, loop %.3f s, ratio %.4f\n", round + 1,
            round % 2 == 0 ? "cli" : "loop", cli, loop, cli / loop);
        std::fflush(stdout);
    }
    removeOutputs(clips);
    const double ratio = median(ratios);
    std::printf("cli_s_median %.3f\nloop_s_median %.3f\n", median(cliTimes), median(loopTimes));
    std::printf("cli_overhead_ms_per_file %.1f\n", (median(cliTimes) - median(loopTimes)) * 1000.0 / Clips);
    std::printf("cli_overhead_ratio %.4f (goal <= %.2f)\n", ratio, Goal);
    return 0;
}
