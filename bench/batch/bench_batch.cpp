// What running a batch through the program costs beyond the encoders' own
// work, with one encoder at a time and with two at once, and how long the
// event loop stalls while an encoder floods its report.
//
// 8 clips of 20 s, 640x480 (the encoder's test picture and a sine tone,
// MPEG-4 and PCM in AVI), are made with the encoder and added to the real
// window (TFormMain on the offscreen platform, scripted dialogs). Six
// runners convert them with the window's first profile at the default
// priority (idle: nice 19), outputs deleted before each run:
// - window1, window2: the window's Go with Jobs at 1 and at 2 (the setting
//   the window reads at each batch's start), with the picture's score
//   turned off: its batch driver with the window as its view (selection,
//   panel, labels, bar, row states, the notice at the end);
// - window1q: window1 with every output's picture scored, as a user's
//   batch does by default;
// - driver1: a batch driver of its own, one job, with a view that shows
//   nothing (the driver and its runners without the window);
// - loop1, loop2: the same command lines on the runner's own process layer
//   (childprocess.h: the same pipes, nice 19, the output drained and
//   dropped), one child at a time and two at a time (the next starts as
//   soon as one ends), one poll loop, no event loop, no window.
// A first batch through the window, not counted, warms the caches. Then a
// round runs driver1, loop1, window1, window1q, window2, loop2, and the next
// round the reverse, so the two sides of each ratio below run back to back, each first
// in every other round: the machine is shared, the encoders run at idle
// priority, and a run that met someone else's load takes longer. Each ratio
// is the median of its rounds; every run also shows the CPU time the rest
// of the machine took meanwhile (/proc/stat less this process and its
// children), so that a disturbed round can be told from a slow program.
// The outputs of the window's batches are checked afterwards; a batch that
// does not end in "All work has been done!", or an output that fails its
// check, ends the benchmark with a failure.
//
// The encoder's real start and end: the Encoder setting (and the loops'
// command lines) name bench_stampedencoder, which runs the real encoder as
// its child and appends CLOCK_MONOTONIC at its own start and right before
// its end to the file named by ORVENTO_BENCH_STAMPS; this benchmark reads
// the same clock around each run. handoff_ms is the median, over the files
// of every round, of the time from one encoder's end to the next one's
// start with one job: what the program spends between two files (seeing
// the end, reading and judging the output, the next row, its command line,
// the start), which no second job can hide. The stand-in adds one fork to
// every encoder of every runner alike.
//
// Then the batch driver runs one file whose encoder
// (tests/helpers/helper_scriptedencoder) floods standard error for 10 s,
// while a 10 ms timer notes the longest gap between ticks (flood_stall_ms).
//
// Last, the picture of each clip's output is scored alone, timed per second
// of output (score_ms_per_output_second).
//
// Goals (shown beside each figure, never asserted): parallel_speedup >= 1.5,
// jobs_overhead_ratio <= 1.05, batch_overhead_ratio <= 1.03, handoff_ms <= 15,
// program_cpu_ms_per_file <= 30, quality_cost_ratio <= 1.15. The last two are our own costs, which the
// machine's other users hardly move; the ratios are wall times, and they
// can.
//
// Usage: bench_batch [ROUNDS]   (5 when not given, never fewer)
// Lines: per run its wall time, this process's CPU, its children's CPU, the
// others' CPU and how long no encoder, one or two encoders ran; per round
// its ratios and handoff_ms; then what the figures rest on (medians over the
// rounds): per file the time, the children's CPU (encoder, stand-in,
// MediaInfo helper) and this process's CPU of each runner; the cores one
// encoder keeps busy and the speed-up that leaves on this machine; the
// others' share of the machine; the panel's report and the reading of an
// input; driver_overhead_ratio (driver1 over loop1); the hand-off of
// driver1 and loop1; flood_stall_ms and verify_ms_per_file; last
// handoff_ms, program_cpu_ms_per_file (the window, one job: getrusage
// RUSAGE_SELF over the files), batch_overhead_ratio (window1 over loop1),
// jobs_overhead_ratio (window2 over loop2), parallel_speedup (window1
// over window2), quality_cost_ratio (window1q over window1) and
// score_ms_per_output_second.
#include "app/formmain.h"
#include "app/startup.h"
#include "base/commandline.h"
#include "base/programdir.h"
#include "core/conversion/batchdriver.h"
#include "core/conversion/outputcheck.h"
#include "core/conversion/qualityscore.h"
#include "core/logs/errorlog.h"
#include "core/media/mediainfo.h"
#include "core/media/mediastreams.h"
#include "core/process/childprocess.h"
#include "core/process/redirect.h"
#include "core/profiles/convertprofiles.h"
#include "core/profiles/encodercommandline.h"
#include "settings/globals.h"
#include "settings/settings.h"
#include "support/benchwindow.h"
#include "support/mediaclips.h"
#include "support/plainloop.h"
#include "support/programfolder.h"
#include "support/scripteddialogs.h"
#include "widgets/filelist/filelistview.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <poll.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
constexpr int Clips = 8;
constexpr int MinRounds = 5;
constexpr double ClipSeconds = 20;
constexpr int FloodSeconds = 10;
const QString allDone = u"All work has been done!"_s;

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// The clock of the encoder stand-in's stamps.
long long monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// CPU time so far (user and system), in ms, of this process's threads or of
// its children that have been waited for.
double cpuMs(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The processor time, in ms, the whole machine has been busy (every
// process, the kernel included): the machine is shared, and what the other
// users took during a run tells how far its wall time means anything.
double machineBusyMs()
{
    QFile file(u"/proc/stat"_s);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = file.readLine().simplified().split(' ');
    if (fields.size() < 8 || fields[0] != "cpu")
        return 0;
    // user, nice, system; then idle and iowait are left out; irq, softirq.
    double ticks = 0;
    for (const int field : { 1, 2, 3, 6, 7 })
        ticks += fields[field].toDouble();
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// One encoder's run as its stand-in stamped it.
struct TStamp
{
    long long startNs = 0;
    long long endNs = 0;
    int exitCode = 0;
};

QString stampFile;

// The stamps of the encoders that ran since the last call, oldest start
// first; the file is emptied.
std::vector<TStamp> takeStamps()
{
    std::vector<TStamp> stamps;
    QFile file(stampFile);
    if (file.open(QIODevice::ReadOnly)) {
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() != 4)
                BenchFail("the stand-in wrote a line that cannot be read");
            stamps.push_back({ fields[1].toLongLong(), fields[2].toLongLong(), fields[3].toInt() });
        }
        file.close();
        file.remove();
    }
    std::sort(
        stamps.begin(), stamps.end(), [](const TStamp &a, const TStamp &b) { return a.startNs < b.startNs; });
    return stamps;
}

// A view without a window: rows, each with a fixed command line, and
// nothing shown. The batch driver behind it costs what the driver and the
// runner cost, and no more.
class PlainView final : public IBatchView
{
public:
    QList<TFileItem> rows;
    QString profile;
    int selected = -1;

    int FileCount() const override { return int(rows.size()); }
    TFileItem FileAt(int index) const override { return rows.at(index); }
    void SelectFile(int index) override { selected = index; }
    QString ChosenProfile() const override { return profile; }
    void SetRowState(int, TJobState, const QString &) override { }
    void SetFileNameLabel(const QString &) override { }
    void SetRemainingLabel(const QString &) override { }
    void ShowProgress(double, const std::optional<QString> &) override { }
    void ShowLogViewer() override { }
    void BatchEnded(int, int, int) override { }
};

class NoRecompressor final : public IRecompressor
{
public:
    void StartRecompression(const QString &) override { BenchFail("a file failed"); }
};

// The settings as the window gives them for one job, with another encoder
// if asked.
TBatchSettings windowSettings(const QString &encoder = QString())
{
    TBatchSettings settings;
    settings.Priority = GlobalVars.Priority;
    settings.EncoderPath = encoder.isEmpty() ? ResolvedEncoderPath() : encoder;
    settings.OutDir = OutputFolderFor(QString());
    settings.SettingsFile = SettingsFileName();
    settings.Jobs = 1;
    return settings;
}

// A profile for the scripted encoder that floods its report for
// FloodSeconds, added to the program folder's catalogue.
void addFloodProfile()
{
    QFile file(ProfilesDefPath());
    if (!file.open(QIODevice::ReadOnly))
        BenchFail("cannot read the catalogue");
    QByteArray catalogue = file.readAll();
    file.close();
    const QByteArray flood = "<Kinds KindName=\"Bench\"><Profile><Name>Flood</Name><Description/><Comment/>"
                             "<VideoFormat>flood</VideoFormat><FileType>3gp</FileType><FrameRate>"
        + QByteArray::number(FloodSeconds)
        + "</FrameRate><FrameSize>176x144</FrameSize><Width>176</Width><Height>144</Height>"
          "<AudioFormat>aac</AudioFormat><Frequency>8000</Frequency><Channel>1</Channel></Profile></Kinds>";
    catalogue.replace("</ProfilesDef>", QByteArray(flood + "</ProfilesDef>"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(catalogue) != catalogue.size())
        BenchFail("cannot write the catalogue");
}

// The longest gap between ticks of a 10 ms timer while the batch driver
// runs the flooding encoder on `clip`.
double floodStallMs(const QString &clip, ScriptedDialogs &dialogs)
{
    PlainView view;
    view.rows = { MakeFileItem(clip) };
    view.profile = u"Flood"_s;
    const QString output = OutputPathFor(clip);
    QFile::remove(output);
    addFloodProfile();
    dialogs.clear();
    TErrorLog log;
    NoRecompressor recompressor;
    TMediaFacts media;
    TBatchDriver driver(std::make_unique<TRedirector>(), log, dialogs, view, recompressor, media,
        [] { return windowSettings(QStringLiteral(HELPER_SCRIPTEDENCODER)); });

    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    driver.Go();
    sinceTick.start();
    ticker.start(10);
    waitFor([&] { return !driver.IsEncoding(); });
    ticker.stop();
    waitFor([&] { return !dialogs.shown().isEmpty(); });
    if (dialogs.shown().first().text != allDone)
        BenchFail("the flood run did not end in success");
    QFile::remove(output);
    return double(longest) / 1e6;
}
} // namespace

namespace {
// One run of a batch: its wall time, the CPU time of this process's threads
// and that of the children it reaped meanwhile, and its encoders as their
// stand-in stamped them, on the stand-in's clock.
struct TRun
{
    double wallMs = 0;
    double ownCpuMs = 0;
    double childCpuMs = 0;
    // The CPU time the rest of the machine took meanwhile.
    double othersCpuMs = 0;
    long long startNs = 0;
    long long endNs = 0;
    std::vector<TStamp> encoders;

    // `onlyConversions`: the run starts nothing but one encoder a clip.
    // Otherwise it may start more (the first batch asks the encoder what it
    // can encode; a batch with scores measures its pictures, and a
    // measure's reference run may be ended on purpose).
    static TRun of(const std::function<void()> &run, bool onlyConversions = true)
    {
        takeStamps();
        TRun measured;
        const double own = cpuMs(RUSAGE_SELF);
        const double children = cpuMs(RUSAGE_CHILDREN);
        const double machine = machineBusyMs();
        QElapsedTimer timer;
        measured.startNs = monotonicNs();
        timer.start();
        run();
        measured.wallMs = msSince(timer);
        measured.endNs = monotonicNs();
        measured.ownCpuMs = cpuMs(RUSAGE_SELF) - own;
        measured.childCpuMs = cpuMs(RUSAGE_CHILDREN) - children;
        measured.othersCpuMs
            = std::max(0.0, machineBusyMs() - machine - measured.ownCpuMs - measured.childCpuMs);
        measured.encoders = takeStamps();
        const std::size_t stamped = measured.encoders.size();
        if (onlyConversions ? stamped != std::size_t(Clips) : stamped < std::size_t(Clips))
            BenchFail("a run did not start one encoder per clip");
        for (const TStamp &encoder : measured.encoders) {
            if (encoder.exitCode != 0 && onlyConversions)
                BenchFail("an encoder failed");
        }
        return measured;
    }

    // The time, in ms, from each encoder's end to the start of the next.
    std::vector<double> handoffsMs() const
    {
        std::vector<double> gaps;
        for (std::size_t i = 1; i < encoders.size(); ++i)
            gaps.push_back(double(encoders[i].startNs - encoders[i - 1].endNs) / 1e6);
        return gaps;
    }

    // How long no encoder, one, and two or more ran during the run, in ms.
    std::array<double, 3> concurrencyMs() const
    {
        std::vector<std::pair<long long, int>> changes;
        for (const TStamp &encoder : encoders) {
            changes.emplace_back(encoder.startNs, 1);
            changes.emplace_back(encoder.endNs, -1);
        }
        std::sort(changes.begin(), changes.end());
        std::array<double, 3> spent {};
        long long last = startNs;
        int level = 0;
        for (const auto &[at, change] : changes) {
            spent[std::size_t(std::clamp(level, 0, 2))] += double(at - last) / 1e6;
            last = at;
            level += change;
        }
        spent[std::size_t(std::clamp(level, 0, 2))] += double(endNs - last) / 1e6;
        return spent;
    }

    // How many cores the encoders kept busy while they ran, taken over the
    // time at least one ran.
    double encoderCores() const
    {
        const std::array<double, 3> spent = concurrencyMs();
        const double busy = spent[1] + 2 * spent[2];
        return busy > 0 ? childCpuMs / busy : 0;
    }
};

// Go, as the button runs it, with `jobs` encoders at once, the pictures
// scored or not, up to the batch's report (which counts poor pictures).
TRun runWindow(TFormMain &form, ScriptedDialogs &dialogs, int jobs, bool scored = false, bool first = false)
{
    GlobalVars.Jobs = jobs;
    GlobalVars.QualityScore = scored ? 1 : 0;
    dialogs.clear();
    const TRun run = TRun::of(
        [&] {
            form.RealButton4Click();
            waitFor([&] { return !dialogs.shown().isEmpty() && !form.IsEncoding(); });
        },
        !scored && !first);
    if (dialogs.shown().size() != 1 || !dialogs.shown().first().text.startsWith(allDone))
        BenchFail("the window's batch did not end in success");
    if (form.BatchDriver().Jobs() != jobs)
        BenchFail("the window's batch did not run the jobs asked for");
    return run;
}

// The batch driver alone, one job, with a view that shows nothing: the
// command lines the window runs, the same checks, no panel and no painting.
TRun runDriver(const QStringList &clips, const QString &profile, ScriptedDialogs &dialogs)
{
    PlainView view;
    view.profile = profile;
    for (const QString &clip : clips)
        view.rows.append(MakeFileItem(clip));
    TErrorLog log;
    NoRecompressor recompressor;
    TMediaFacts media;
    TBatchDriver driver(std::make_unique<TRedirector>(), log, dialogs, view, recompressor, media,
        [] { return windowSettings(); });
    dialogs.clear();
    const TRun run = TRun::of([&] {
        driver.Go();
        waitFor([&] { return !dialogs.shown().isEmpty() && !driver.IsEncoding(); });
    });
    if (dialogs.shown().size() != 1 || dialogs.shown().first().text != allDone)
        BenchFail("the driver's batch did not end in success");
    return run;
}

// The time the check of each output takes, in ms; fails the benchmark when
// an output does not hold what its clip promised.
double verifyOutputs(const QStringList &clips)
{
    double spent = 0;
    for (const QString &clip : clips) {
        const std::optional<TMediaStreams> input = MediaStreamInfo(clip);
        QElapsedTimer timer;
        timer.start();
        const std::optional<TMediaStreams> output = MediaStreamInfo(OutputPathFor(clip));
        spent += msSince(timer);
        if (!output || OutputFault(input, *output) != TOutputFault::None)
            BenchFail("an output of the window fails its check");
    }
    return spent;
}

// The time the score of each clip's output takes alone, in ms per second of
// output.
std::vector<double> scoreOutputs(const QStringList &clips, const QString &profileName)
{
    const std::optional<TXMLProfileType> profile
        = FindProfile(LoadProfilesDef(ProfilesDefPath()), profileName);
    if (!profile)
        BenchFail("the profile cannot be read");
    std::vector<double> spent;
    for (const QString &clip : clips) {
        TQualitySetup setup;
        setup.Encoder = QStringLiteral(ORVENTO_FFMPEG);
        setup.Output = OutputPathFor(clip);
        setup.Input = clip;
        setup.PictureArguments = PictureArgumentsOf(*profile);
        setup.FrameRate = profile->FrameRate();
        setup.Seconds = ClipSeconds;
        TQualityMeasure measure(setup);
        bool scored = false;
        QObject::connect(&measure, &TQualityMeasure::Measured,
            [&scored](std::optional<double> score, const QString &) { scored = score.has_value(); });
        QElapsedTimer timer;
        timer.start();
        measure.Start();
        waitFor([&] { return !measure.IsRunning(); });
        spent.push_back(msSince(timer) / ClipSeconds);
        if (!scored)
            BenchFail("an output's picture could not be scored");
    }
    return spent;
}

enum TRunner { Driver1, Loop1, Window1, WindowScored, Window2, Loop2, RunnerCount };
const char *const runnerNames[RunnerCount]
    = { "driver1", "loop1", "window1", "window1q", "window2", "loop2" };
} // namespace

int main(int argc, char *argv[])
{
    BenchName = "bench_batch";
    UseOffscreenPlatformUnlessSet();
    QTemporaryDir stamps;
    stampFile = stamps.filePath(u"stamps.txt"_s);
    // Before anything starts a child: every encoder inherits it.
    qputenv("ORVENTO_BENCH_STAMPS", QFile::encodeName(stampFile));
    QApplication application(argc, argv);
    PrepareApplication();
    const int rounds = argc > 1 ? std::max(MinRounds, QString::fromLocal8Bit(argv[1]).toInt()) : MinRounds;
    ScriptedDialogs dialogs;

    QTemporaryDir program;
    if (!MakeProgramFolder(program))
        BenchFail("cannot make the program folder");

    QTemporaryDir media;
    QStringList clips;
    for (int i = 0; i < Clips; ++i) {
        const QString path = media.filePath(u"clip%1.avi"_s.arg(i, 2, 10, QLatin1Char('0')));
        if (!MakeBenchClip(path, ClipSeconds))
            BenchFail("cannot make a clip");
        clips.append(path);
    }

    TFormMain form;
    form.setReleasesMediaFrameworkOnClose(false);
    form.show();
    form.AddFiles(clips);
    waitFor([&] { return !form.IsAddingFiles(); });
    if (form.TntListFiles()->Count() != Clips || !dialogs.shown().isEmpty())
        BenchFail("not every clip was added");
    if (GlobalVars.Priority != 0)
        BenchFail("the priority is not the default");
    // Read by the window at each batch's start, as the settings file's
    // Encoder would be.
    GlobalVars.EncoderPath = QStringLiteral(BENCH_STAMPEDENCODER);

    // The command lines the window runs.
    const QString profile = form.ChosenProfile();
    QList<QStringList> commands;
    for (const QString &clip : clips)
        commands.append(SplitCommandLine(BuildEncoderCommandLine(clip, profile, ResolvedEncoderPath())));
    const auto removeOutputs = [&clips] {
        for (const QString &clip : clips)
            QFile::remove(OutputPathFor(clip));
    };
    std::printf("clips %d x %.0f s 640x480, profile \"%s\", cores %d\n", Clips, ClipSeconds,
        qPrintable(profile), QThread::idealThreadCount());
    std::fflush(stdout);

    // The first batch meets cold caches (the libraries of the encoder and of
    // the MediaInfo helper, the window's first batch, which also asks the
    // encoder what it can encode); it is not counted.
    removeOutputs();
    runWindow(form, dialogs, 1, false, true);

    std::vector<TRun> runs[RunnerCount];
    std::vector<double> speedups, jobsRatios, batchRatios, driverRatios, qualityRatios, handoffs[RunnerCount];
    double verifyMs = 0;
    for (int round = 1; round <= rounds; ++round) {
        TRun last[RunnerCount];
        for (int turn = 0; turn < RunnerCount; ++turn) {
            const TRunner runner = TRunner(round % 2 ? turn : RunnerCount - 1 - turn);
            removeOutputs();
            TRun run;
            switch (runner) {
            case Driver1:
                run = runDriver(clips, profile, dialogs);
                break;
            case Loop1:
                run = TRun::of([&] { runPlainLoop(commands, 1); });
                break;
            case Window1:
                run = runWindow(form, dialogs, 1);
                verifyMs += verifyOutputs(clips);
                break;
            case WindowScored:
                run = runWindow(form, dialogs, 1, true);
                break;
            case Window2:
                run = runWindow(form, dialogs, 2);
                verifyMs += verifyOutputs(clips);
                break;
            case Loop2:
                run = TRun::of([&] { runPlainLoop(commands, 2); });
                break;
            case RunnerCount:
                break;
            }
            const std::array<double, 3> spent = run.concurrencyMs();
            std::printf(
                "round %d %s_ms %.0f own_cpu_ms %.0f children_cpu_ms %.0f others_cpu_ms %.0f none_ms %.0f "
                "one_ms %.0f two_ms %.0f\n",
                round, runnerNames[runner], run.wallMs, run.ownCpuMs, run.childCpuMs, run.othersCpuMs,
                spent[0], spent[1], spent[2]);
            std::fflush(stdout);
            last[runner] = run;
            runs[runner].push_back(run);
        }
        for (const TRunner oneJob : { Driver1, Loop1, Window1 }) {
            const std::vector<double> gaps = last[oneJob].handoffsMs();
            handoffs[oneJob].insert(handoffs[oneJob].end(), gaps.begin(), gaps.end());
        }
        speedups.push_back(last[Window1].wallMs / last[Window2].wallMs);
        jobsRatios.push_back(last[Window2].wallMs / last[Loop2].wallMs);
        batchRatios.push_back(last[Window1].wallMs / last[Loop1].wallMs);
        driverRatios.push_back(last[Driver1].wallMs / last[Loop1].wallMs);
        qualityRatios.push_back(last[WindowScored].wallMs / last[Window1].wallMs);
        std::printf("round %d parallel_speedup %.3f jobs_overhead_ratio %.3f batch_overhead_ratio %.3f "
                    "driver_overhead_ratio %.3f quality_cost_ratio %.3f handoff_ms %.1f\n",
            round, speedups.back(), jobsRatios.back(), batchRatios.back(), driverRatios.back(),
            qualityRatios.back(), median(last[Window1].handoffsMs()));
        std::fflush(stdout);
    }
    runWindow(form, dialogs, 1, false, true);
    const std::vector<double> scoreMs = scoreOutputs(clips, profile);
    removeOutputs();

    // What the program does for each file besides running the encoder.
    double reportMs = 0;
    double inputMs = 0;
    for (const QString &clip : clips) {
        QElapsedTimer timer;
        timer.start();
        MediaInfoReport(clip);
        reportMs += msSince(timer);
        timer.restart();
        MediaStreamInfo(clip);
        inputMs += msSince(timer);
    }

    const double stallMs = floodStallMs(clips.first(), dialogs);

    // The median over the rounds of a runner's figure, per file.
    const auto perFile = [&runs](TRunner runner, double TRun::*figure) {
        std::vector<double> values;
        for (const TRun &run : runs[runner])
            values.push_back(run.*figure / Clips);
        return median(values);
    };
    const auto eachRunner = [&](const char *name, double TRun::*figure) {
        std::printf("%s", name);
        for (int runner = 0; runner < RunnerCount; ++runner)
            std::printf(" %.1f (%s)", perFile(TRunner(runner), figure), runnerNames[runner]);
        std::printf("\n");
    };
    std::vector<double> cores;
    for (const TRun &run : runs[Loop1])
        cores.push_back(run.encoderCores());
    const double encoderCores = median(cores);
    const int machineCores = QThread::idealThreadCount();

    std::printf("files %d x %d rounds, medians over the rounds\n", Clips, rounds);
    eachRunner("ms_per_file", &TRun::wallMs);
    eachRunner("children_cpu_ms_per_file", &TRun::childCpuMs);
    eachRunner("own_cpu_ms_per_file", &TRun::ownCpuMs);
    std::printf(
        "encoder_cores %.2f (loop1: processor time of one encoder over its run time)\n", encoderCores);
    std::printf("speedup_ceiling %.2f (two jobs on %d cores at encoder_cores each, no other load)\n",
        std::min(2.0, encoderCores > 0 ? machineCores / encoderCores : 2.0), machineCores);
    std::vector<double> othersShare;
    for (const auto &runnerRuns : runs) {
        for (const TRun &run : runnerRuns)
            othersShare.push_back(run.othersCpuMs / (run.wallMs * machineCores));
    }
    std::printf("others_cpu_share %.2f (median over the runs: the machine's CPU that other users took; the "
                "encoders run at idle priority and yield to them)\n",
        median(othersShare));
    std::printf("panel_report_ms_per_file %.2f\n", reportMs / Clips);
    std::printf("input_read_ms_per_file %.2f (while the encoder runs)\n", inputMs / Clips);
    std::printf("driver_overhead_ratio %.3f (driver1 over loop1)\n", median(driverRatios));
    std::printf("handoff_ms_others %.1f (driver1) %.1f (loop1)\n", median(handoffs[Driver1]),
        median(handoffs[Loop1]));
    std::printf("flood_stall_ms %.1f\n", stallMs);
    std::printf("verify_ms_per_file %.2f\n", verifyMs / (2.0 * Clips * rounds));
    std::printf("handoff_ms %.1f (goal <= 15)\n", median(handoffs[Window1]));
    std::printf("program_cpu_ms_per_file %.1f (goal <= 30)\n", perFile(Window1, &TRun::ownCpuMs));
    std::printf("batch_overhead_ratio %.3f (goal <= 1.03)\n", median(batchRatios));
    std::printf("jobs_overhead_ratio %.3f (goal <= 1.05)\n", median(jobsRatios));
    std::printf("parallel_speedup %.3f (goal >= 1.5)\n", median(speedups));
    std::printf("score_ms_per_output_second %.1f\n", median(scoreMs));
    std::printf("quality_cost_ratio %.3f (goal <= 1.15)\n", median(qualityRatios));
    return 0;
}
