// Says so, then waits for ever (until it is killed). Asked "-codecs", as a
// program asks an encoder what it can encode, it answers at once with no
// list, so that a test that hangs it as an encoder waits on nothing else.
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc > 1 && std::strcmp(argv[argc - 1], "-codecs") == 0)
        return 0;
    std::printf("hanging\n");
    std::fflush(stdout);
    for (;;)
        pause();
}
