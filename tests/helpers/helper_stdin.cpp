// Reports what its standard input is, then reads it. On an open pipe that
// never delivers data it blocks in that read for ever.
#include <cstdio>
#include <poll.h>
#include <unistd.h>

int main()
{
    pollfd input = { 0, POLLIN, 0 };
    const int ready = poll(&input, 1, 200);
    if (ready == 0)
        std::printf("stdin open and empty\n");
    else if (input.revents & POLLIN)
        std::printf("stdin has data\n");
    else
        std::printf("stdin closed\n");
    std::fflush(stdout);
    char byte;
    const ssize_t got = read(0, &byte, 1);
    std::printf(got > 0 ? "read data\n" : "read end\n");
    return 0;
}
