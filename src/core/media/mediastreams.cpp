#include "mediastreams.h"

#include "base/filedescriptor.h"

// MediaInfo's flat C header uses size_t without including its header.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <fcntl.h>
#include <MediaInfoDLL/MediaInfoDLL_Static.h>
#include <memory>
#include <QFile>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct MediaInfoDeleter
{
    void operator()(void *handle) const { MediaInfo_Delete(handle); }
};
using MediaInfoHandle = std::unique_ptr<void, MediaInfoDeleter>;

constexpr std::size_t ReadSize = 64 * 1024;
// MediaInfo's bits in the result of Open_Buffer_Continue.
constexpr std::size_t Finalized = 0x08;
constexpr MediaInfo_int64u NoSeek = MediaInfo_int64u(-1);

// Opened without waiting: a FIFO without a writer would block a plain open.
// Only a regular file is read at all.
int openRegularFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

ssize_t readAt(int fd, unsigned char *buffer, std::size_t size, off_t offset)
{
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, size, offset);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

// Feeds the file to MediaInfo from its start, jumping where it asks, until it
// has what it needs or the file ends. False on a read error.
bool feed(void *handle, int fd, MediaInfo_int64u fileSize)
{
    std::vector<unsigned char> buffer(ReadSize);
    MediaInfo_int64u offset = 0;
    MediaInfo_Open_Buffer_Init(handle, fileSize, 0);
    for (;;) {
        const ssize_t got = readAt(fd, buffer.data(), buffer.size(), off_t(offset));
        if (got < 0)
            return false;
        offset += MediaInfo_int64u(got);
        if (MediaInfo_Open_Buffer_Continue(handle, buffer.data(), std::size_t(got)) & Finalized)
            break;
        const MediaInfo_int64u jump = MediaInfo_Open_Buffer_Continue_GoTo_Get(handle);
        // At the end, a jump to or past it would read nothing again.
        if (got == 0 && (jump == NoSeek || jump >= fileSize))
            break;
        if (jump != NoSeek) {
            offset = jump;
            MediaInfo_Open_Buffer_Init(handle, fileSize, offset);
        }
    }
    MediaInfo_Open_Buffer_Finalize(handle);
    return true;
}

int streamCount(void *handle, MediaInfo_stream_C kind)
{
    return int(MediaInfo_Count_Get(handle, kind, std::size_t(-1)));
}

// "Duration" is in milliseconds, written by MediaInfo with "." whatever the
// locale ("6040", "3066.667"); from_chars reads it without the locale too.
std::optional<double> durationSeconds(void *handle)
{
    const wchar_t *text = MediaInfo_Get(
        handle, MediaInfo_Stream_General, 0, L"Duration", MediaInfo_Info_Text, MediaInfo_Info_Name);
    if (text == nullptr)
        return std::nullopt;
    std::string ascii;
    for (; *text != 0; ++text) {
        if (*text > 0x7f)
            return std::nullopt;
        ascii.push_back(char(*text));
    }
    double milliseconds = 0;
    const char *end = ascii.data() + ascii.size();
    const auto [stop, error] = std::from_chars(ascii.data(), end, milliseconds);
    if (ascii.empty() || error != std::errc() || stop != end || !std::isfinite(milliseconds)
        || milliseconds < 0)
        return std::nullopt;
    return milliseconds / 1000.0;
}

} // namespace

std::optional<TMediaStreams> MediaStreamInfo(const QString &path)
try {
    const TFileDescriptor file(openRegularFile(path));
    if (file.get() < 0)
        return std::nullopt;
    struct stat info
    {
    };
    if (::fstat(file.get(), &info) != 0)
        return std::nullopt;
    const MediaInfoHandle handle(MediaInfo_New());
    if (!handle)
        return std::nullopt;
    // The quickest reading, for this object only ("ParseSpeed" would change
    // every report of the process): containers name their streams and
    // duration in their headers or index, and the frames are not needed.
    MediaInfo_Option(handle.get(), L"File_ParseSpeed", L"0");
    if (!feed(handle.get(), file.get(), MediaInfo_int64u(info.st_size)))
        return std::nullopt;
    TMediaStreams streams;
    streams.VideoStreams = streamCount(handle.get(), MediaInfo_Stream_Video);
    streams.AudioStreams = streamCount(handle.get(), MediaInfo_Stream_Audio);
    streams.DurationSeconds = durationSeconds(handle.get());
    return streams;
} catch (...) {
    // Out of memory for the read buffer, or MediaInfo failing in its own way:
    // no reading, as for a file that cannot be read.
    return std::nullopt;
}
