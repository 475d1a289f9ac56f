// Writes each argument on a line of its own to standard error, nothing to
// standard output.
#include <cstdio>

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        std::fprintf(stderr, "%s\n", argv[i]);
    return 0;
}
