// orvento-mediainfo: reads files with MediaInfo for the program, in a
// process of its own, so that a file MediaInfo takes minutes over can be
// given up on by ending this process (see mediaquery.h).
//
//   orvento-mediainfo streams FILE   the stream counts and the duration:
//                                    "video N", "audio N" and, when known,
//                                    "duration SECONDS" ("." as separator)
//   orvento-mediainfo report FILE    MediaInfo's text report, in UTF-8
//   orvento-mediainfo serve          one reading after another, as the
//                                    program asks on standard input
//
// Exit codes: 0 done; 3 the file cannot be read (missing, not a regular
// file, unreadable); 2 wrong use. FILE is always the file, whatever it looks
// like: there are no options.
//
// Serving: each request is a line "KIND SECONDS LENGTH" (KIND streams or
// report, SECONDS the processor time the reading may take, LENGTH the bytes
// of the path) followed by the path's bytes; each answer a line "CODE
// LENGTH" (CODE 0 or 3, as the exit codes) followed by LENGTH bytes of what
// the single reading would have written. A reading that uses up its seconds
// ends the process (SIGXCPU), as the program wants. End of input ends it.
#include "base/localerule.h"
#include "core/media/mediainfo.h"
#include "core/media/mediastreams.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <sys/resource.h>

namespace {

constexpr int CannotRead = 3;
constexpr int WrongUse = 2;

bool writeOut(const QByteArray &bytes)
{
    return std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout) == std::size_t(bytes.size())
        && std::fflush(stdout) == 0;
}

struct TAnswer
{
    int code = CannotRead;
    QByteArray text;
};

TAnswer streams(const QString &path)
{
    const std::optional<TMediaStreams> found = MediaStreamInfo(path);
    if (!found)
        return {};
    QByteArray text = "video " + QByteArray::number(found->VideoStreams) + "\naudio "
        + QByteArray::number(found->AudioStreams) + '\n';
    if (found->DurationSeconds)
        text += "duration " + QByteArray::number(*found->DurationSeconds, 'g', 17) + '\n';
    return { 0, text };
}

// MediaInfo opens the file by name and would wait for ever on a FIFO.
TAnswer report(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return {};
    return { 0, MediaInfoReport(path).toUtf8() };
}

// The processor time used so far may grow by `seconds` before SIGXCPU.
void allowSeconds(long seconds)
{
    rusage used {};
    getrusage(RUSAGE_SELF, &used);
    const long spent = used.ru_utime.tv_sec + used.ru_stime.tv_sec + 1;
    rlimit limit {};
    getrlimit(RLIMIT_CPU, &limit);
    limit.rlim_cur = rlim_t(spent + std::max(seconds, 1L));
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max)
        limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_CPU, &limit);
}

bool readExactly(QByteArray &into, std::size_t size)
{
    into.resize(qsizetype(size));
    return size == 0 || std::fread(into.data(), 1, size, stdin) == size;
}

int serve()
{
    char header[128];
    while (std::fgets(header, sizeof header, stdin)) {
        char kind[16] = {};
        long seconds = 0;
        unsigned long length = 0;
        if (std::sscanf(header, "%15s %ld %lu", kind, &seconds, &length) != 3 || length > 1024 * 1024)
            return WrongUse;
        QByteArray name;
        if (!readExactly(name, length))
            return WrongUse;
        allowSeconds(seconds);
        const QString path = QFile::decodeName(name);
        const TAnswer answer = std::strcmp(kind, "report") == 0 ? report(path) : streams(path);
        const QByteArray frame = QByteArray::number(answer.code) + ' '
            + QByteArray::number(answer.text.size()) + '\n' + answer.text;
        if (!writeOut(frame))
            return CannotRead;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "serve") == 0) {
        ApplyCharacterLocaleRule();
        return serve();
    }
    if (argc != 3) {
        std::fputs("usage: orvento-mediainfo streams|report FILE, or orvento-mediainfo serve\n", stderr);
        return WrongUse;
    }
    // Non-ASCII names reach MediaInfo's own file opening only under a
    // UTF-8 character locale.
    ApplyCharacterLocaleRule();
    const QString path = QFile::decodeName(argv[2]);
    const bool isStreams = std::strcmp(argv[1], "streams") == 0;
    if (isStreams || std::strcmp(argv[1], "report") == 0) {
        const TAnswer answer = isStreams ? streams(path) : report(path);
        return answer.code == 0 && !writeOut(answer.text) ? CannotRead : answer.code;
    }
    std::fputs("usage: orvento-mediainfo streams|report FILE, or orvento-mediainfo serve\n", stderr);
    return WrongUse;
}
