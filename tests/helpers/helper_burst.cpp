// Writes COUNT numbered lines to each of standard output and standard error,
// alternately and unbuffered, and exits at once.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {
void WriteAll(int fd, const char *text)
{
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = write(fd, text, left);
        if (written <= 0)
            std::exit(1);
        text += written;
        left -= std::size_t(written);
    }
}
} // namespace

int main(int argc, char *argv[])
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 100;
    char line[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "out %d\n", i);
        WriteAll(1, line);
        std::snprintf(line, sizeof line, "err %d\n", i);
        WriteAll(2, line);
    }
    return 0;
}
