// Stands in for the encoder in bench_batch, so that the benchmark can tell
// when each encoder really started and ended. It runs the real encoder
// (ORVENTO_FFMPEG) as its child with its own arguments, standard streams,
// environment and priority, and ends with the encoder's exit code (128 + the
// signal when the encoder was killed).
//
// When ORVENTO_BENCH_STAMPS names a file, it appends one line to it:
//   PID START_NS END_NS EXIT
// START_NS is CLOCK_MONOTONIC as main begins, END_NS the same clock once the
// encoder has been reaped, right before this program ends. Both are taken by
// this program, not by the benchmark, so the time between one encoder's end
// and the next one's start is what the program under test spends there
// (noticing the end, judging the output, building and starting the next
// command line), whatever its event loop was doing.
//
// The encoder dies with this program (a killed stand-in must not leave it
// running, as the real encoder would not run on).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long long monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// One write with O_APPEND: lines of encoders that end together never mix.
void appendStamp(const char *file, long long startNs, long long endNs, int exitCode)
{
    char line[128];
    const int size = std::snprintf(
        line, sizeof line, "%ld %lld %lld %d\n", static_cast<long>(getpid()), startNs, endNs, exitCode);
    const int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (write(fd, line, static_cast<std::size_t>(size)) != size)
        std::fprintf(stderr, "bench_stampedencoder: cannot write %s\n", file);
    close(fd);
}

} // namespace

int main(int, char *argv[])
{
    const long long startNs = monotonicNs();
    const pid_t parent = getpid();
    const pid_t encoder = fork();
    if (encoder < 0)
        return 127;
    if (encoder == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        argv[0] = const_cast<char *>(ORVENTO_FFMPEG);
        execv(ORVENTO_FFMPEG, argv);
        _exit(127);
    }
    int status = 0;
    while (waitpid(encoder, &status, 0) < 0) {
        if (errno != EINTR)
            return 127;
    }
    const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const long long endNs = monotonicNs();
    if (const char *file = std::getenv("ORVENTO_BENCH_STAMPS"); file && *file)
        appendStamp(file, startNs, endNs, exitCode);
    return exitCode;
}
