#include "base/parentdeath.h"
#include "childprocess.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

extern char **environ;

namespace {

// Everything the child needs, prepared before fork: between fork and exec
// the child may only make async-signal-safe calls, so nothing is allocated
// or looked up there.
struct TChildPlan
{
    std::vector<std::string> candidates;
    std::vector<char *> argv;
    std::vector<char *> envp;
    char **environment = nullptr;
    const char *directory = nullptr;
    std::optional<int> niceLevel;
    int ends[3] = { -1, -1, -1 };
    int maxDescriptor = 0;
    pid_t parent = 0;
};

std::string FromParentDirectory(const std::string &path)
{
    if (path.starts_with('/'))
        return path;
    char directory[PATH_MAX];
    if (!getcwd(directory, sizeof directory))
        return path;
    return std::string(directory) + '/' + path;
}

std::vector<std::string> ProgramCandidates(const std::string &program, bool searchPath)
{
    if (program.empty())
        return {};
    if (!searchPath || program.find('/') != std::string::npos)
        return { FromParentDirectory(program) };
    const char *path = std::getenv("PATH");
    const std::string dirs = path ? path : "/bin:/usr/bin";
    std::vector<std::string> candidates;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = dirs.find(':', start);
        const std::string dir
            = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        candidates.push_back(FromParentDirectory(dir.empty() ? program : dir + '/' + program));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return candidates;
}

std::vector<char *> PointersTo(std::vector<std::string> &texts)
{
    std::vector<char *> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string &text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

[[noreturn]] void ReportChildFailure(int statusFd, int error)
{
    ssize_t written;
    do
        written = write(statusFd, &error, sizeof error);
    while (written < 0 && errno == EINTR);
    _exit(127);
}

void CloseInheritedDescriptors(const TChildPlan &plan, int statusFd)
{
    // Marked close-on-exec rather than closed, so the status pipe stays
    // open until exec succeeds. Older kernels get a plain loop.
    if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    for (int fd = 3; fd < plan.maxDescriptor; ++fd)
        if (fd != statusFd)
            close(fd);
}

// The parent forks with every signal blocked, so none of its handlers can
// run in the child. Whatever the parent ignores (SIGPIPE, typically) or
// handles goes back to the default before the signals are let in: an
// ignored SIGPIPE would survive exec and leave an encoder whose reader has
// gone writing into a dead pipe instead of ending.
void ResetSignals()
{
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    for (int number = 1; number < NSIG; ++number) {
        struct sigaction current = {};
        if (number == SIGKILL || number == SIGSTOP || sigaction(number, nullptr, &current) != 0)
            continue;
        if (current.sa_handler != SIG_DFL)
            sigaction(number, &defaultAction, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void RunChild(const TChildPlan &plan, int statusFd)
{
    // First, so that the window in which the program's death would leave
    // this child behind is as short as it can be.
    DieWithParent(plan.parent);
    ResetSignals();

    for (int target = 0; target < 3; ++target)
        if (dup2(plan.ends[target], target) < 0)
            ReportChildFailure(statusFd, errno);
    CloseInheritedDescriptors(plan, statusFd);
    if (plan.directory && chdir(plan.directory) != 0)
        ReportChildFailure(statusFd, errno);
    if (plan.niceLevel)
        setpriority(PRIO_PROCESS, 0, *plan.niceLevel);

    // The same search as execvp, minus its fall-back to a shell.
    int error = ENOENT;
    bool denied = false;
    for (const std::string &candidate : plan.candidates) {
        execve(candidate.c_str(), plan.argv.data(), plan.environment);
        if (errno == EACCES) {
            denied = true;
        } else if (errno != ENOENT && errno != ENOTDIR) {
            error = errno;
            break;
        }
    }
    if (denied && error == ENOENT)
        error = EACCES;
    ReportChildFailure(statusFd, error);
}

void WaitForExit(pid_t pid)
{
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
}

// Blocks every signal of the calling thread (see ResetSignals) for the
// time of a vfork, and puts the mask back.
class TSignalsBlocked
{
public:
    TSignalsBlocked()
    {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &m_previous);
    }
    ~TSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
    TSignalsBlocked(const TSignalsBlocked &) = delete;
    TSignalsBlocked &operator=(const TSignalsBlocked &) = delete;

private:
    sigset_t m_previous;
};

// 0 once exec has succeeded (the status pipe closed empty), else the errno
// that the child reported.
int ReadChildStatus(int statusFd)
{
    int error = 0;
    ssize_t got;
    do
        got = read(statusFd, &error, sizeof error);
    while (got < 0 && errno == EINTR);
    return got == sizeof error ? error : 0;
}

} // namespace

int CreatePipe(TPipeEnds &pipe)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return errno;
    pipe.read = fds[0];
    pipe.write = fds[1];
    return 0;
}

int MoveAboveStandardDescriptors(int &fd)
{
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (moved < 0)
        return errno;
    close(fd);
    fd = moved;
    return 0;
}

void PrepareReadEnd(int fd, int capacity)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    fcntl(fd, F_SETPIPE_SZ, capacity);
}

int SpawnChild(const TSpawnRequest &request, TChildIds &child)
{
    TChildPlan plan;
    plan.candidates = ProgramCandidates(request.program, request.searchPath);
    std::vector<std::string> arguments = request.arguments;
    if (arguments.empty())
        arguments.push_back(request.program);
    plan.argv = PointersTo(arguments);
    std::vector<std::string> environment = request.environment.value_or(std::vector<std::string>());
    plan.envp = PointersTo(environment);
    plan.environment = request.environment ? plan.envp.data() : environ;
    plan.directory = request.currentDirectory.empty() ? nullptr : request.currentDirectory.c_str();
    plan.niceLevel = request.niceLevel;
    plan.ends[0] = request.stdIn;
    plan.ends[1] = request.stdOut;
    plan.ends[2] = request.stdErr;
    plan.maxDescriptor = int(sysconf(_SC_OPEN_MAX));
    plan.parent = getpid();

    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0)
        return errno;
    // vfork, not fork: the child shares the parent's memory until exec, so
    // starting it costs no copy of the program's page tables (tens of
    // milliseconds for a program with Qt and GStreamer loaded, on the GUI
    // thread), and the parent waits only until exec. The child runs on this
    // stack and never returns into this function; it makes only
    // async-signal-safe calls, which change nothing of the parent's (its
    // signal handlers, descriptors and working directory are its own), and
    // its errors travel through the status pipe, not errno.
    pid_t pid;
    int forkError;
    {
        const TSignalsBlocked blocked;
        pid = vfork();
        if (pid == 0)
            RunChild(plan, status[1]);
        forkError = errno;
    }
    close(status[1]);
    if (pid < 0) {
        close(status[0]);
        return forkError;
    }
    const int childError = ReadChildStatus(status[0]);
    close(status[0]);
    if (childError != 0) {
        WaitForExit(pid);
        return childError;
    }
    const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        const int error = errno;
        kill(pid, SIGKILL);
        WaitForExit(pid);
        return error;
    }
    child.pid = pid;
    child.pidfd = pidfd;
    return 0;
}

TWaitResult WaitForChild(int pidfd, std::span<int> pipes, int timeoutMs)
{
    std::vector<pollfd> watch { { pidfd, POLLIN, 0 } };
    for (const int fd : pipes)
        watch.push_back({ fd, POLLIN, 0 });
    const int ready = poll(watch.data(), nfds_t(watch.size()), timeoutMs);
    if (ready < 0)
        return errno == EINTR ? TWaitResult::TimedOut : TWaitResult::Failed;
    // Only readable means ended; an error on the pidfd says nothing about
    // the child, and taking it for an end would make the close-down block
    // in waitpid on a child that still runs.
    if (watch[0].revents & POLLIN)
        return TWaitResult::Ended;
    if (watch[0].revents != 0)
        return TWaitResult::Failed;
    bool output = false;
    for (std::size_t i = 0; i < pipes.size(); ++i) {
        output = output || (watch[i + 1].revents & POLLIN);
        if (watch[i + 1].revents & (POLLHUP | POLLNVAL | POLLERR) && !(watch[i + 1].revents & POLLIN))
            pipes[i] = -1;
    }
    return output ? TWaitResult::Output : TWaitResult::TimedOut;
}

int BytesInPipe(int fd, std::uint32_t &count)
{
    int available = 0;
    if (ioctl(fd, FIONREAD, &available) != 0)
        return errno;
    count = available > 0 ? std::uint32_t(available) : 0;
    return 0;
}

std::ptrdiff_t ReadFromPipe(int fd, char *buffer, std::size_t size)
{
    for (;;) {
        const ssize_t got = read(fd, buffer, size);
        if (got >= 0)
            return got;
        if (errno == EAGAIN)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

void KillChild(pid_t pid)
{
    if (pid > 0)
        kill(pid, SIGKILL);
}

void CloseDescriptor(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

void ClosePipe(TPipeEnds &pipe)
{
    CloseDescriptor(pipe.read);
    CloseDescriptor(pipe.write);
}

void ReleaseChild(TChildIds &child, int waitMs)
{
    if (child.pid > 0) {
        if (waitMs == WaitForever) {
            WaitForExit(child.pid);
        } else {
            if (waitMs > 0 && child.pidfd >= 0) {
                pollfd ended { child.pidfd, POLLIN, 0 };
                while (poll(&ended, 1, waitMs) < 0 && errno == EINTR) { }
            }
            while (waitpid(child.pid, nullptr, WNOHANG) < 0 && errno == EINTR) { }
        }
    }
    CloseDescriptor(child.pidfd);
    child.pid = 0;
}

void ReleaseChildHandles(TChildHandles &handles, int waitMs)
{
    ClosePipe(handles.stdIn);
    ClosePipe(handles.stdOut);
    ClosePipe(handles.stdErr);
    ReleaseChild(handles.ids, waitMs);
}
