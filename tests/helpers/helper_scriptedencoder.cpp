// Stands in for the encoder where a test needs it to misbehave on cue. It is
// run with the encoder's command line
//   helper_scriptedencoder -i INPUT -vcodec MODE -r SECONDS ... OUTPUT
// (the profile's video format names the mode, its frame rate a time) and
// writes its console report to standard error as the encoder does:
// - stall: a duration line (20 s), one progress line at 1 s, a few bytes
//   into OUTPUT, then hangs (until it is killed).
// - repeat: a duration line, then the same progress line (1 s) every 50 ms,
//   for ever: alive and talking, but going nowhere.
// - tick: a duration line, then every 50 ms a progress line 0.5 s further
//   on, for SECONDS (the encoder's pace: 10 s of input a second); then
//   copies INPUT to OUTPUT and ends with 0.
// - flood: a duration line, then progress lines (FloodLine) as fast as the
//   pipe takes them, for SECONDS; then copies INPUT to OUTPUT and ends with 0.
// - pause: as tick, then half a second of silence, then the closing summary
//   (no position), then copies INPUT to OUTPUT and ends with 0: the encoder's
//   last report is not a position.
// OUTPUT is never overwritten, as the encoder without an answer would not,
// unless "-y" is given, as it is for the encoder.
// Asked "-codecs", it lists what it can encode as the encoder does: its
// modes, mpeg4 and aac, but no h263 (an encoder built without it).
#include "floodpattern.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr char DurationLine[] = "  Duration: 00:00:20.00, start: 0.000000, bitrate: 64 kb/s\n";

bool writeAll(int fd, const char *text, std::size_t size)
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

bool writeText(const std::string &text)
{
    return writeAll(2, text.data(), text.size());
}

std::string progressLine(double seconds)
{
    char time[32];
    const int whole = int(seconds);
    std::snprintf(time, sizeof time, "00:%02d:%02d.%02d", whole / 60, whole % 60,
        int((seconds - whole) * 100 + 0.5) % 100);
    return std::string("frame=  100 fps= 25 q=2.0 size=     100kB time=") + time
        + " bitrate= 100.0kbits/s speed=10.0x\r";
}

// The value after `option`, or nullptr.
const char *valueOf(int argc, char *argv[], const char *option)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0)
            return argv[i + 1];
    }
    return nullptr;
}

// "x": never onto a file that exists, as the encoder without -y.
const char *writeMode = "wbx";

bool copyFile(const char *from, const char *to)
{
    std::FILE *input = std::fopen(from, "rb");
    if (!input)
        return false;
    std::FILE *output = std::fopen(to, writeMode);
    bool done = output != nullptr;
    std::vector<char> buffer(64 * 1024);
    while (done) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), input);
        if (got == 0)
            break;
        done = std::fwrite(buffer.data(), 1, got, output) == got;
    }
    done = done && !std::ferror(input);
    std::fclose(input);
    return output != nullptr && std::fclose(output) == 0 && done;
}

[[noreturn]] void hang()
{
    for (;;)
        pause();
}

void sleepMs(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int flood(double seconds)
{
    std::vector<char> text(64 * 1024 + FloodLineLength);
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = FloodLine[i % FloodLineLength];
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::size_t offset = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (!writeAll(2, text.data() + offset, 64 * 1024))
            return 1;
        offset = (offset + 64 * 1024) % FloodLineLength;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-codecs") == 0) {
            std::fputs("Codecs:\n D..... = Decoding supported\n .E.... = Encoding supported\n -------\n"
                       " DEV.L. flood                Scripted\n DEV.L. pause                Scripted\n"
                       " DEV.L. repeat               Scripted\n DEV.L. stall                Scripted\n"
                       " DEV.L. tick                 Scripted\n D.V.L. h263                 H.263 (decoders: h263 )\n"
                       " DEV.L. mpeg4                MPEG-4 part 2\n DEAIL. aac                  AAC\n",
                stdout);
            return 0;
        }
    }
    const char *mode = valueOf(argc, argv, "-vcodec");
    const char *input = valueOf(argc, argv, "-i");
    const char *rate = valueOf(argc, argv, "-r");
    const double seconds = rate ? std::atof(rate) : 0;
    const char *output = argv[argc - 1];
    if (!mode || !input || argc < 2 || !writeText(DurationLine))
        return 2;
    for (int i = 1; i < argc - 1; ++i) {
        if (std::strcmp(argv[i], "-y") == 0)
            writeMode = "wb";
    }
    const std::string which = mode;
    if (which == "stall") {
        std::FILE *file = std::fopen(output, writeMode);
        if (!writeText(progressLine(1)) || !file || std::fputs("partial", file) < 0 || std::fclose(file) != 0)
            return 1;
        hang();
    }
    if (which == "repeat") {
        for (;;) {
            if (!writeText(progressLine(1)))
                return 1;
            sleepMs(50);
        }
    }
    if (which == "tick" || which == "pause") {
        const int ticks = int(seconds * 20);
        for (int tick = 1; tick <= ticks; ++tick) {
            sleepMs(50);
            if (!writeText(progressLine(tick * 0.5)))
                return 1;
        }
        if (which == "pause") {
            sleepMs(500);
            if (!writeText("\nvideo:100kB audio:10kB subtitle:0kB other streams:0kB global headers:0kB\n"))
                return 1;
        }
    } else if (which == "flood") {
        if (flood(seconds) != 0)
            return 1;
    } else {
        return 2;
    }
    return copyFile(input, output) ? 0 : 1;
}
