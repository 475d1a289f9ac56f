// Writes TOTAL bytes to standard output in writes of CHUNK bytes (default
// 64 KiB), repeating FloodLine, then exits.
#include "floodpattern.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <vector>

int main(int argc, char *argv[])
{
    const unsigned long long total = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 0;
    const std::size_t chunk = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 64 * 1024;
    if (chunk == 0)
        return 2;
    // One period longer than a chunk, so every write starts at its own
    // offset into the repeated line without copying.
    std::vector<char> text(chunk + FloodLineLength);
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = FloodLine[i % FloodLineLength];
    unsigned long long done = 0;
    while (done < total) {
        const std::size_t offset = std::size_t(done % FloodLineLength);
        const std::size_t size = std::size_t(std::min<unsigned long long>(chunk, total - done));
        const ssize_t written = write(1, text.data() + offset, size);
        if (written <= 0)
            return 1;
        done += std::size_t(written);
    }
    return 0;
}
