// Says so, then waits for ever (until it is killed).
#include <cstdio>
#include <unistd.h>

int main()
{
    std::printf("hanging\n");
    std::fflush(stdout);
    for (;;)
        pause();
}
