#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

// The operating-system side of the process runner: pipes, starting a child,
// waiting for it, reading, killing and reaping. Plain descriptors, no Qt.
// Functions that can fail return 0 or the errno value of the failure.

// Both ends of one pipe; -1 when closed.
struct TPipeEnds
{
    int read = -1;
    int write = -1;
};

// A started child: its process id and a pidfd to wait on. Zero/-1 when none.
struct TChildIds
{
    pid_t pid = 0;
    int pidfd = -1;
};

// Everything one child owns on the parent's side.
struct TChildHandles
{
    TPipeEnds stdIn;
    TPipeEnds stdOut;
    TPipeEnds stdErr;
    TChildIds ids;
};

// What a child is started with. Texts are in the local 8-bit encoding.
struct TSpawnRequest
{
    // The file to run. A name with "/", or any name when `searchPath` is
    // off, is that file; other names are searched in the parent's PATH.
    // Relative names are taken from the parent's working directory, not
    // the child's. No shell ever runs.
    std::string program;
    bool searchPath = true;
    // The child's argv, argv[0] included.
    std::vector<std::string> arguments;
    // "NAME=value" entries; nothing means the parent's environment.
    std::optional<std::vector<std::string>> environment;
    // Working directory; empty means the parent's.
    std::string currentDirectory;
    // Nice level to ask for; nothing inherits the parent's. A refused
    // change (no privilege to raise the priority) is ignored.
    std::optional<int> niceLevel;
    // The child's ends, which become its descriptors 0, 1 and 2. They must
    // be above 2 (see MoveAboveStandardDescriptors).
    int stdIn = -1;
    int stdOut = -1;
    int stdErr = -1;
};

// Creates a pipe whose ends are both close-on-exec.
int CreatePipe(TPipeEnds &pipe);

// Replaces `fd` by a close-on-exec duplicate numbered 3 or above, so that
// the child can put its three ends in place without one overwriting another.
int MoveAboveStandardDescriptors(int &fd);

// Makes the parent's read end non-blocking, so that a read can never stall
// the thread that does it, and asks for a pipe of `capacity` bytes (fewer
// hand-offs under a flood). Both are best effort.
void PrepareReadEnd(int fd, int capacity);

// Starts the child. It gets the three ends as descriptors 0, 1 and 2 and no
// other descriptor of the parent. It is killed when the calling thread ends
// (DieWithParent, base/parentdeath.h), so call this only from the thread
// that lives as long as the program. Fails with the errno of the first step
// that failed in the child (ENOENT for a missing program, EACCES for a file
// that may not be run), so a failed start is known when this returns.
int SpawnChild(const TSpawnRequest &request, TChildIds &child);

enum class TWaitResult { Ended, Output, TimedOut, Failed };

// Waits up to `timeoutMs` for the child to end (Ended) or for data in one of
// `pipes` (Output), whichever comes first; does not reap the child. Failed
// when the wait itself failed or the pidfd reports an error: the child may
// still run. Entries
// of -1 are not watched. A pipe that no writer holds any more is set to -1
// here, so that it cannot make later waits return at once.
TWaitResult WaitForChild(int pidfd, std::span<int> pipes, int timeoutMs);

// The number of bytes waiting in a pipe (FIONREAD).
int BytesInPipe(int fd, std::uint32_t &count);

// Reads up to `size` bytes. Returns the count (0 when nothing is waiting or
// the writer has gone) or -1 with errno set.
std::ptrdiff_t ReadFromPipe(int fd, char *buffer, std::size_t size);

// SIGKILL. The pid stays valid until the child is reaped.
void KillChild(pid_t pid);

// Closes `fd` if open and sets it to -1.
void CloseDescriptor(int &fd);

// Closes both ends of a pipe.
void ClosePipe(TPipeEnds &pipe);

constexpr int WaitForever = -1;

// Reaps the child and closes its pidfd; afterwards `child` is zero. Waits
// for the child's end up to `waitMs` (WaitForever: as long as it takes); a
// child that has not ended by then is left unreaped. A killed child can
// still take its time (a process in uninterruptible sleep dies only when
// its system call ends), so a caller that must not hang gives a bound.
void ReleaseChild(TChildIds &child, int waitMs);

// Closes every pipe end and releases the child.
void ReleaseChildHandles(TChildHandles &handles, int waitMs);
