// orvento-mediainfo: reads one file with MediaInfo for the program, in a
// process of its own, so that a file MediaInfo takes minutes over can be
// given up on by ending this process (see mediaquery.h).
//
//   orvento-mediainfo streams FILE   the stream counts and the duration:
//                                    "video N", "audio N" and, when known,
//                                    "duration SECONDS" ("." as separator)
//   orvento-mediainfo report FILE    MediaInfo's text report, in UTF-8
//
// Exit codes: 0 done; 3 the file cannot be read (missing, not a regular
// file, unreadable); 2 wrong use. FILE is always the file, whatever it looks
// like: there are no options.
#include "base/localerule.h"
#include "core/media/mediainfo.h"
#include "core/media/mediastreams.h"

#include <cstdio>
#include <cstring>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace {

constexpr int CannotRead = 3;
constexpr int WrongUse = 2;

bool writeOut(const QByteArray &bytes)
{
    return std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout) == std::size_t(bytes.size())
        && std::fflush(stdout) == 0;
}

int streams(const QString &path)
{
    const std::optional<TMediaStreams> found = MediaStreamInfo(path);
    if (!found)
        return CannotRead;
    QByteArray text = "video " + QByteArray::number(found->VideoStreams) + "\naudio "
        + QByteArray::number(found->AudioStreams) + '\n';
    if (found->DurationSeconds)
        text += "duration " + QByteArray::number(*found->DurationSeconds, 'g', 17) + '\n';
    return writeOut(text) ? 0 : CannotRead;
}

// MediaInfo opens the file by name and would wait for ever on a FIFO.
int report(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return CannotRead;
    return writeOut(MediaInfoReport(path).toUtf8()) ? 0 : CannotRead;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fputs("usage: orvento-mediainfo streams|report FILE\n", stderr);
        return WrongUse;
    }
    // Non-ASCII names reach MediaInfo's own file opening only under a
    // UTF-8 character locale.
    ApplyCharacterLocaleRule();
    const QString path = QFile::decodeName(argv[2]);
    if (std::strcmp(argv[1], "streams") == 0)
        return streams(path);
    if (std::strcmp(argv[1], "report") == 0)
        return report(path);
    std::fputs("usage: orvento-mediainfo streams|report FILE\n", stderr);
    return WrongUse;
}
