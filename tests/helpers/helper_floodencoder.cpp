// Stands in for an encoder that floods its console report: writes a
// duration line, then 64 MiB of progress lines (FloodLine, 10 s of 20 s) to
// standard error, then a few bytes to the file named by its last argument,
// which it refuses to overwrite, as the encoder does without an answer,
// unless "-y" is given. Asked "-codecs" (what it can encode), it answers at
// once with no list.
#include "floodpattern.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {
constexpr unsigned long long FloodBytes = 64ULL * 1024 * 1024;
constexpr std::size_t Chunk = 64 * 1024;
constexpr char DurationLine[] = "  Duration: 00:00:20.00, start: 0.000000, bitrate: 64 kb/s\n";

bool WriteAll(int fd, const char *text, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, text, size);
        if (written <= 0)
            return false;
        text += written;
        size -= std::size_t(written);
    }
    return true;
}
} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && std::strcmp(argv[argc - 1], "-codecs") == 0)
        return 0;
    if (argc < 2 || !WriteAll(2, DurationLine, sizeof DurationLine - 1))
        return 2;
    std::vector<char> text(Chunk + FloodLineLength);
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = FloodLine[i % FloodLineLength];
    for (unsigned long long done = 0; done < FloodBytes; done += Chunk) {
        if (!WriteAll(2, text.data() + done % FloodLineLength, Chunk))
            return 1;
    }
    bool overwrite = false;
    for (int i = 1; i < argc - 1; ++i)
        overwrite = overwrite || std::strcmp(argv[i], "-y") == 0;
    std::FILE *output = std::fopen(argv[argc - 1], overwrite ? "wb" : "wbx");
    if (!output)
        return 1;
    const bool written = std::fputs("flooded", output) >= 0;
    return std::fclose(output) == 0 && written ? 0 : 1;
}
