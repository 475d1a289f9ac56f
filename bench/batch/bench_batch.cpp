// What running a batch through the program costs beyond the encoder's own
// work, what the check of each output adds, and how long the event loop
// stalls while an encoder floods its report.
//
// 20 clips of 30 s (MPEG-4 and PCM in AVI) are made with the encoder and
// added to the real window (TFormMain on the offscreen platform, scripted
// dialogs). Three runners convert them with the first profile at the
// default priority (idle: nice 19), outputs deleted before each run:
// - window: the window's Go (its batch driver with the window as its view:
//   the selection, the panel's report and command line, the labels, the
//   bar, the notice at the end);
// - driver: a batch driver of its own with a view that shows nothing, on
//   the same command lines (the driver and the runner, without the window);
// - loop: the same command lines back to back on the runner's own process
//   layer (childprocess.h: the same pipes, nice 19, the output drained and
//   dropped), no event loop, no window.
// Each round runs all three, in turn first. Then the batch driver runs one
// file whose encoder (tests/helpers/helper_scriptedencoder) floods standard
// error for 10 s, while a 10 ms timer notes the longest gap between ticks.
//
// The encoder runs at idle priority: anything else busy on the machine
// starves it, and a run that met such load takes far longer. The ratios
// therefore compare each runner's fastest round; every round is printed.
//
// Usage: bench_batch
// Lines: each round's times; per file the time, the encoder's CPU and the
// program's own CPU of each runner, the panel's report, the reading of an
// input; driver_overhead_ratio; window_ms and loop_ms (fastest rounds);
// flood_stall_ms; verify_ms_per_file (the check of one output); last
// batch_overhead_ratio X (the window's fastest round over the loop's).
#include "app/formmain.h"
#include "app/startup.h"
#include "base/commandline.h"
#include "base/programdir.h"
#include "core/conversion/batchdriver.h"
#include "core/conversion/outputcheck.h"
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
#include "support/scripteddialogs.h"
#include "widgets/filelist/filelistview.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <span>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {
constexpr int Clips = 20;
constexpr int Rounds = 3;
constexpr double ClipSeconds = 30;
constexpr int FloodSeconds = 10;
const QString allDone = u"All work has been done!"_s;

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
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

void drain(std::span<int> pipes)
{
    char buffer[64 * 1024];
    for (const int fd : pipes) {
        while (fd >= 0 && ReadFromPipe(fd, buffer, sizeof buffer) > 0) { }
    }
}

// Runs one command line to its end as the runner starts it (its standard
// input an open pipe that never delivers, at nice 19), reading its output
// in one blocking loop.
void runPlain(const QStringList &command)
{
    TChildHandles child;
    if (CreatePipe(child.stdIn) || CreatePipe(child.stdOut) || CreatePipe(child.stdErr)
        || MoveAboveStandardDescriptors(child.stdIn.read) || MoveAboveStandardDescriptors(child.stdOut.write)
        || MoveAboveStandardDescriptors(child.stdErr.write))
        BenchFail("cannot create pipes");
    PrepareReadEnd(child.stdOut.read, TRedirector::OutputPipeCapacity);
    PrepareReadEnd(child.stdErr.read, TRedirector::OutputPipeCapacity);
    TSpawnRequest request;
    request.program = command.first().toLocal8Bit().toStdString();
    for (const QString &argument : command)
        request.arguments.push_back(argument.toLocal8Bit().toStdString());
    request.niceLevel = 19;
    request.stdIn = child.stdIn.read;
    request.stdOut = child.stdOut.write;
    request.stdErr = child.stdErr.write;
    if (SpawnChild(request, child.ids) != 0)
        BenchFail("cannot start the encoder");
    CloseDescriptor(child.stdIn.read);
    CloseDescriptor(child.stdOut.write);
    CloseDescriptor(child.stdErr.write);
    int pipes[] = { child.stdOut.read, child.stdErr.read };
    for (;;) {
        const TWaitResult waited = WaitForChild(child.ids.pidfd, pipes, WaitForever);
        drain(pipes);
        if (waited == TWaitResult::Ended)
            break;
        if (waited == TWaitResult::Failed)
            BenchFail("cannot wait for the encoder");
    }
    ReleaseChildHandles(child, WaitForever);
}

double runLoop(const QList<QStringList> &commands)
{
    QElapsedTimer timer;
    timer.start();
    for (const QStringList &command : commands)
        runPlain(command);
    return msSince(timer);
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
    int ProgressFrameWidth() const override { return 625; }
    void ShowProgress(int, const std::optional<QString> &) override { }
    void ShowLogViewer() override { }
    void BatchEnded(int, int) override { }
};

class NoRecompressor final : public IRecompressor
{
public:
    void StartRecompression(const QString &) override { BenchFail("a file failed"); }
};

// The settings as the window gives them, with another encoder if asked.
TBatchSettings windowSettings(const QString &encoder = QString())
{
    TBatchSettings settings;
    settings.Priority = GlobalVars.Priority;
    settings.EncoderPath = encoder.isEmpty() ? ResolvedEncoderPath() : encoder;
    settings.OutDir = OutputFolderFor(QString());
    settings.SettingsFile = SettingsFileName();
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
    TBatchDriver driver(std::make_unique<TRedirector>(), log, dialogs, view, recompressor,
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
// The wall time of a run, the CPU time of this process's threads and that
// of the children it reaped meanwhile.
struct TRunCost
{
    double wallMs = 0;
    double ownCpuMs = 0;
    double childCpuMs = 0;

    static TRunCost of(const std::function<void()> &run)
    {
        const double own = cpuMs(RUSAGE_SELF);
        const double children = cpuMs(RUSAGE_CHILDREN);
        QElapsedTimer timer;
        timer.start();
        run();
        return { msSince(timer), cpuMs(RUSAGE_SELF) - own, cpuMs(RUSAGE_CHILDREN) - children };
    }
    TRunCost &operator+=(const TRunCost &other)
    {
        wallMs += other.wallMs;
        ownCpuMs += other.ownCpuMs;
        childCpuMs += other.childCpuMs;
        return *this;
    }
};

// Go, as the button runs it, up to the batch's report.
TRunCost runWindow(TFormMain &form, ScriptedDialogs &dialogs)
{
    dialogs.clear();
    const TRunCost cost = TRunCost::of([&] {
        form.RealButton4Click();
        waitFor([&] { return !dialogs.shown().isEmpty() && !form.IsEncoding(); });
    });
    if (dialogs.shown().size() != 1 || dialogs.shown().first().text != allDone)
        BenchFail("the window's batch did not end in success");
    return cost;
}
// The batch driver alone, with a view that shows nothing: the command
// lines the window runs, the same checks, no panel and no painting.
TRunCost runDriver(const QStringList &clips, const QString &profile, ScriptedDialogs &dialogs)
{
    PlainView view;
    view.profile = profile;
    for (const QString &clip : clips)
        view.rows.append(MakeFileItem(clip));
    TErrorLog log;
    NoRecompressor recompressor;
    TBatchDriver driver(
        std::make_unique<TRedirector>(), log, dialogs, view, recompressor, [] { return windowSettings(); });
    dialogs.clear();
    const TRunCost cost = TRunCost::of([&] {
        driver.Go();
        waitFor([&] { return !dialogs.shown().isEmpty() && !driver.IsEncoding(); });
    });
    if (dialogs.shown().size() != 1 || dialogs.shown().first().text != allDone)
        BenchFail("the driver's batch did not end in success");
    return cost;
}
} // namespace

int main(int argc, char *argv[])
{
    BenchName = "bench_batch";
    UseOffscreenPlatformUnlessSet();
    QApplication application(argc, argv);
    PrepareApplication();
    ScriptedDialogs dialogs;

    QTemporaryDir program;
    MakeProgramFolder(program);

    QTemporaryDir media;
    QStringList clips;
    for (int i = 0; i < Clips; ++i) {
        const QString path = media.filePath(u"clip%1.avi"_s.arg(i, 2, 10, QLatin1Char('0')));
        if (!MediaClips::make(path, MediaClips::Kind::Avi, ClipSeconds))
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

    // The command lines the window runs.
    const QString profile = form.ChosenProfile();
    QList<QStringList> commands;
    for (const QString &clip : clips)
        commands.append(SplitCommandLine(BuildEncoderCommandLine(clip, profile, ResolvedEncoderPath())));
    const auto removeOutputs = [&clips] {
        for (const QString &clip : clips)
            QFile::remove(OutputPathFor(clip));
    };

    enum Runner { Window, Driver, Loop };
    const char *names[] = { "window", "driver", "loop" };
    TRunCost costs[3];
    double fastest[3] = { 1e300, 1e300, 1e300 };
    double verifyMs = 0;
    for (int round = 0; round < Rounds; ++round) {
        // In turn first, so that none always meets a warmer cache.
        for (int turn = 0; turn < 3; ++turn) {
            const Runner runner = Runner((round + turn) % 3);
            removeOutputs();
            TRunCost cost;
            if (runner == Window)
                cost = runWindow(form, dialogs);
            else if (runner == Driver)
                cost = runDriver(clips, profile, dialogs);
            else
                cost = TRunCost::of([&] { runLoop(commands); });
            costs[runner] += cost;
            fastest[runner] = std::min(fastest[runner], cost.wallMs);
            std::printf("round %d %s_ms %.0f\n", round + 1, names[runner], cost.wallMs);
            std::fflush(stdout);
            if (runner != Window)
                continue;
            // The check of each output, as the driver has just made it.
            for (const QString &clip : clips) {
                const std::optional<TMediaStreams> input = MediaStreamInfo(clip);
                QElapsedTimer timer;
                timer.start();
                const std::optional<TMediaStreams> output = MediaStreamInfo(OutputPathFor(clip));
                verifyMs += msSince(timer);
                if (!output || OutputFault(input, *output) != TOutputFault::None)
                    BenchFail("an output of the window fails its check");
            }
        }
    }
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

    const double files = double(Clips) * Rounds;
    const TRunCost &window = costs[Window];
    const TRunCost &driver = costs[Driver];
    const TRunCost &loop = costs[Loop];
    std::printf("files %d x %d rounds\n", Clips, Rounds);
    std::printf("ms_per_file %.1f (window) %.1f (driver) %.1f (loop)\n", window.wallMs / files,
        driver.wallMs / files, loop.wallMs / files);
    std::printf("encoder_cpu_ms_per_file %.1f (window) %.1f (driver) %.1f (loop)\n",
        window.childCpuMs / files, driver.childCpuMs / files, loop.childCpuMs / files);
    std::printf("program_cpu_ms_per_file %.1f (window) %.1f (driver) %.1f (loop)\n", window.ownCpuMs / files,
        driver.ownCpuMs / files, loop.ownCpuMs / files);
    std::printf("panel_report_ms_per_file %.2f\n", reportMs / Clips);
    std::printf("input_read_ms_per_file %.2f (while the encoder runs)\n", inputMs / Clips);
    std::printf("driver_overhead_ratio %.3f (driver over loop)\n", fastest[Driver] / fastest[Loop]);
    std::printf("window_ms %.0f\n", fastest[Window]);
    std::printf("loop_ms %.0f\n", fastest[Loop]);
    std::printf("flood_stall_ms %.1f\n", stallMs);
    std::printf("verify_ms_per_file %.2f\n", verifyMs / files);
    std::printf("batch_overhead_ratio %.3f\n", fastest[Window] / fastest[Loop]);
    return 0;
}
