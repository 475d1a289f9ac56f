// How fast the runner delivers a flooding child's output, against a plain
// read() loop on the same child.
//
// The child writes the given amount (256 MiB by default) to its standard
// output in 64 KiB writes. The runner's run reads it through TRedirector
// with a running event loop and the encoder-progress parser attached to
// OnData, as the main window has it; the plain run reads the child's pipe
// with blocking read()s into one 64 KiB buffer. Both pipes are asked for the
// runner's size (TRedirector::OutputPipeCapacity), so that the ratio
// compares the reading, not the pipes. Both times include starting and
// reaping the child. Each is run several times, alternately; the
// medians count. The last line is "runner_throughput_ratio X": runner MB/s
// over plain-loop MB/s. Before it, the runner with an empty OnData and the
// parser alone on the same text show where the time goes.
#include "base/commandline.h"
#include "core/conversion/encoderprogress.h"
#include "core/process/childprocess.h"
#include "core/process/guihandoff.h"
#include "core/process/redirect.h"
#include "helpers/floodpattern.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int Rounds = 5;
constexpr std::size_t ChunkBytes = 64 * 1024;

struct TRunnerRun
{
    double seconds = 0;
    qint64 received = 0;
    int reads = 0;
    double parserSeconds = 0;
};

QString FloodCommandLine(qint64 bytes)
{
    return QuoteCommandLineArgument(QString::fromLocal8Bit(HELPER_FLOOD)) + u' ' + QString::number(bytes)
        + u' ' + QString::number(ChunkBytes);
}

// `pipeBytes` is the size the system granted the child's output pipe.
double PlainLoop(qint64 bytes, int &pipeBytes)
{
    QElapsedTimer clock;
    clock.start();
    TChildHandles child;
    if (CreatePipe(child.stdIn) || CreatePipe(child.stdOut) || CreatePipe(child.stdErr)
        || MoveAboveStandardDescriptors(child.stdIn.read) || MoveAboveStandardDescriptors(child.stdOut.write)
        || MoveAboveStandardDescriptors(child.stdErr.write)) {
        std::fprintf(stderr, "cannot create pipes\n");
        std::exit(1);
    }
    // As the runner does it: asked for, granted as the system allows.
    fcntl(child.stdOut.read, F_SETPIPE_SZ, TRedirector::OutputPipeCapacity);
    pipeBytes = fcntl(child.stdOut.read, F_GETPIPE_SZ);
    TSpawnRequest request;
    request.program = HELPER_FLOOD;
    request.arguments = { HELPER_FLOOD, std::to_string(bytes), std::to_string(ChunkBytes) };
    request.stdIn = child.stdIn.read;
    request.stdOut = child.stdOut.write;
    request.stdErr = child.stdErr.write;
    if (SpawnChild(request, child.ids) != 0) {
        std::fprintf(stderr, "cannot start %s\n", HELPER_FLOOD);
        std::exit(1);
    }
    CloseDescriptor(child.stdOut.write);
    std::vector<char> buffer(ChunkBytes);
    qint64 received = 0;
    for (std::ptrdiff_t got; (got = ReadFromPipe(child.stdOut.read, buffer.data(), buffer.size())) > 0;)
        received += got;
    ReleaseChildHandles(child, WaitForever);
    if (received != bytes) {
        std::fprintf(stderr, "plain loop read %lld of %lld bytes\n", qlonglong(received), qlonglong(bytes));
        std::exit(1);
    }
    return double(clock.nsecsElapsed()) / 1e9;
}

TRunnerRun ThroughRunner(qint64 bytes, bool parse)
{
    TRunnerRun run;
    TEncoderProgress progress;
    TRedirector redirector;
    QEventLoop loop;
    QElapsedTimer parser;
    qint64 parserNs = 0;
    redirector.SetOnData([&](TRedirector *, const char *buffer, int size) {
        if (parse) {
            parser.start();
            ParseEncoderChunk(progress, buffer, size);
            const auto display = EncoderProgressDisplay(progress, 625);
            Q_UNUSED(display)
            parserNs += parser.nsecsElapsed();
        }
        ++run.reads;
        run.received += size;
    });
    redirector.SetOnTerminated([&](TRedirector *) { loop.quit(); });
    redirector.SetCommandLine(FloodCommandLine(bytes));
    QElapsedTimer clock;
    clock.start();
    redirector.Execute();
    loop.exec();
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.parserSeconds = double(parserNs) / 1e9;
    if (run.received != bytes) {
        std::fprintf(
            stderr, "runner delivered %lld of %lld bytes\n", qlonglong(run.received), qlonglong(bytes));
        std::exit(1);
    }
    return run;
}

// The cost of one empty hand-off from a worker to the GUI thread and back,
// with the GUI thread idle in its event loop, in microseconds.
double HandoffMicroseconds()
{
    constexpr int count = 20000;
    PrepareGuiHandoff();
    QEventLoop loop;
    double micros = 0;
    std::thread worker([&] {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < count; ++i)
            RunInGuiThread([] {});
        micros = double(clock.nsecsElapsed()) / 1e3 / count;
        RunInGuiThread([&loop] { loop.quit(); });
    });
    loop.exec();
    worker.join();
    return micros;
}

// The parser alone over the same text held in memory, in 1 MiB chunks.
double ParserAloneMegabytesPerSecond(qint64 bytes)
{
    constexpr qsizetype chunk = 1 << 20;
    QByteArray text;
    while (text.size() < chunk + FloodLineLength)
        text.append(FloodLine, FloodLineLength);
    TEncoderProgress progress;
    QElapsedTimer clock;
    clock.start();
    for (qint64 done = 0; done < bytes; done += chunk) {
        ParseEncoderChunk(progress, text.constData() + done % FloodLineLength, int(chunk));
        const auto display = EncoderProgressDisplay(progress, 625);
        Q_UNUSED(display)
    }
    return double(bytes) / 1e6 / (double(clock.nsecsElapsed()) / 1e9);
}

template<typename T> T Median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double MegabytesPerSecond(qint64 bytes, double seconds)
{
    return double(bytes) / 1e6 / seconds;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 mebibytes = argc > 1 ? std::atoll(argv[1]) : 256;
    const qint64 bytes = mebibytes << 20;

    std::vector<double> plain;
    std::vector<double> runner;
    std::vector<TRunnerRun> runs;
    int pipeBytes = 0;
    for (int round = 0; round < Rounds; ++round) {
        plain.push_back(MegabytesPerSecond(bytes, PlainLoop(bytes, pipeBytes)));
        runs.push_back(ThroughRunner(bytes, true));
        runner.push_back(MegabytesPerSecond(bytes, runs.back().seconds));
        std::printf("round %d: plain_loop_mbps %.0f runner_mbps %.0f reads %d\n", round + 1, plain.back(),
            runner.back(), runs.back().reads);
    }
    const TRunnerRun typical = *std::find_if(runs.begin(), runs.end(),
        [&](const TRunnerRun &run) { return MegabytesPerSecond(bytes, run.seconds) == Median(runner); });
    const double handoff = HandoffMicroseconds();
    std::vector<double> bare;
    for (int round = 0; round < Rounds; ++round)
        bare.push_back(MegabytesPerSecond(bytes, ThroughRunner(bytes, false).seconds));
    const double parserAlone = ParserAloneMegabytesPerSecond(bytes);

    std::printf("flood_bytes %lld in %zu-byte writes\n", qlonglong(bytes), ChunkBytes);
    std::printf("plain_loop_mbps %.0f (pipe of %d bytes, %d asked)\n", Median(plain), pipeBytes,
        TRedirector::OutputPipeCapacity);
    std::printf("runner_mbps %.0f\n", Median(runner));
    std::printf("runner_reads %d (mean %.0f bytes per read)\n", typical.reads,
        double(typical.received) / typical.reads);
    std::printf("runner_parser_share %.1f%% (%.3f s of the run's %.3f s in the parser)\n",
        100 * typical.parserSeconds / typical.seconds, typical.parserSeconds, typical.seconds);
    std::printf("empty_handoff_us %.1f (x reads = %.3f s)\n", handoff, handoff * typical.reads / 1e6);
    std::printf("runner_without_parser_mbps %.0f (ratio %.2f)\n", Median(bare), Median(bare) / Median(plain));
    std::printf("parser_alone_mbps %.0f (same text from memory)\n", parserAlone);
    std::printf("runner_throughput_ratio %.2f\n", Median(runner) / Median(plain));
    return 0;
}
