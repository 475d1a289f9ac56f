// Leaves a grandchild behind that keeps writing to standard output: writes
// "child\n" to standard output, starts the grandchild, writes
// "grandchild PID\n" to standard error and exits. The grandchild writes
// until a write fails (its reader has closed the pipe), then exits.
#include <cstdio>
#include <signal.h>
#include <unistd.h>
#include <vector>

int main()
{
    std::printf("child\n");
    std::fflush(stdout);
    const pid_t grandchild = fork();
    if (grandchild < 0)
        return 1;
    if (grandchild == 0) {
        signal(SIGPIPE, SIG_IGN);
        const std::vector<char> text(64 * 1024, 'g');
        while (write(1, text.data(), text.size()) > 0) { }
        _exit(0);
    }
    std::fprintf(stderr, "grandchild %d\n", int(grandchild));
    return 0;
}
