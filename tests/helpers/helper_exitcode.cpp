// Writes TEXT (if given) to standard output without a line break and exits
// with CODE.
#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    if (argc > 2)
        std::fputs(argv[2], stdout);
    return argc > 1 ? std::atoi(argv[1]) : 0;
}
