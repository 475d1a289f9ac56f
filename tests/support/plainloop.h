#pragma once

// The other side of the benchmarks that compare the program with plain
// command lines: the same command lines run on the runner's own process
// layer (childprocess.h: the same pipes, nice 19, the output drained and
// dropped) in one poll loop, no event loop, no window. Needs BenchFail
// (benchwindow.h).

#include "core/process/childprocess.h"
#include "core/process/redirect.h"
#include "support/benchwindow.h"
#include "support/mediaclips.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <poll.h>
#include <QList>
#include <QStringList>
#include <vector>

// A 640x480 clip of `seconds` (the encoder's test picture and a sine tone,
// MPEG-4 and PCM in AVI), made as the tests make theirs: what both sides
// convert.
inline bool MakeBenchClip(const QString &path, double seconds)
{
    const QString duration = QString::number(seconds);
    QStringList arguments { QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("testsrc=size=640x480:rate=25:duration=") + duration, QStringLiteral("-f"),
        QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("sine=frequency=440:sample_rate=22050:duration=") + duration };
    arguments += MediaClips::encoderArguments(MediaClips::Kind::Avi);
    arguments.append(path);
    return MediaClips::runEncoder(arguments);
}

// The median of `values` (0 for none).
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A child of the plain loops, started as the runner starts its encoder (its
// standard input an open pipe that never delivers, at nice 19). Its output
// pipes are set to -1 once no writer holds them; the handles still own them.
struct TPlainChild
{
    TChildHandles handles;
    int pipes[2] = { -1, -1 };
};

inline std::unique_ptr<TPlainChild> startPlain(const QStringList &command)
{
    auto started = std::make_unique<TPlainChild>();
    TChildHandles &child = started->handles;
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
    started->pipes[0] = child.stdOut.read;
    started->pipes[1] = child.stdErr.read;
    return started;
}

// Reads and drops what waits in `fd`; after a hang-up everything has been
// written, so the pipe is watched no more.
inline void drain(int &fd, short events)
{
    char buffer[64 * 1024];
    if (fd < 0)
        return;
    while (ReadFromPipe(fd, buffer, sizeof buffer) > 0) { }
    if (events & (POLLHUP | POLLERR))
        fd = -1;
}

// Runs the command lines in order, up to `parallel` children at once, the
// next started as soon as one ends, in one poll loop over every child's
// pidfd and output pipes.
inline void runPlainLoop(const QList<QStringList> &commands, std::size_t parallel)
{
    std::vector<std::unique_ptr<TPlainChild>> running;
    qsizetype next = 0;
    while (next < commands.size() || !running.empty()) {
        while (running.size() < parallel && next < commands.size())
            running.push_back(startPlain(commands.at(next++)));
        std::vector<pollfd> watched;
        for (const auto &child : running) {
            watched.push_back({ child->handles.ids.pidfd, POLLIN, 0 });
            for (const int fd : child->pipes)
                watched.push_back({ fd, POLLIN, 0 });
        }
        while (poll(watched.data(), nfds_t(watched.size()), -1) < 0) {
            if (errno != EINTR)
                BenchFail("cannot wait for the encoders");
        }
        std::size_t at = 0;
        for (auto it = running.begin(); it != running.end();) {
            TPlainChild &child = **it;
            const bool ended = watched[at].revents != 0;
            drain(child.pipes[0], watched[at + 1].revents);
            drain(child.pipes[1], watched[at + 2].revents);
            at += 3;
            if (!ended) {
                ++it;
                continue;
            }
            drain(child.pipes[0], 0);
            drain(child.pipes[1], 0);
            ReleaseChildHandles(child.handles, WaitForever);
            it = running.erase(it);
        }
    }
}
