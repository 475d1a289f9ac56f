#pragma once

// What an open dialog or a dropped folder can offer besides regular files
// (a FIFO, a socket, devices, a folder, links), a regular file whose opening
// blocks, and the means to see that testing a file left nothing running.

#include "mediafolder.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <QFile>
#include <QList>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace SpecialFiles {

struct Entry
{
    const char *tag;
    QString path;
    bool playable;
};

inline const QString kFifo = QStringLiteral("pipe.avi");

// A socket file with nobody listening: opening it fails at once.
inline bool makeSocket(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

inline bool makeSymlink(const QString &target, const QString &path)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
}

// Makes the entries beside the clips (clip.avi among them) and returns them;
// nothing when one could not be made. Only the link to the clip is
// playable.
inline QList<Entry> make(const MediaFolder &clips)
{
    using namespace Qt::StringLiterals;
    const bool made = clips.makeFifo(kFifo) && makeSocket(clips.path(u"socket.avi"_s))
        && QDir(clips.path(QString())).mkdir(u"dir.avi"_s)
        && makeSymlink(u"gone.avi"_s, clips.path(u"dangling.avi"_s))
        && makeSymlink(kFifo, clips.path(u"pipe-link.avi"_s))
        && makeSymlink(u"clip.avi"_s, clips.path(u"clip-link.avi"_s));
    if (!made)
        return {};
    return {
        { "FIFO without a writer", clips.path(kFifo), false },
        { "UNIX socket", clips.path(u"socket.avi"_s), false },
        { "character device", u"/dev/null"_s, false },
        { "device without end", u"/dev/zero"_s, false },
        { "folder", clips.path(u"dir.avi"_s), false },
        { "dangling link", clips.path(u"dangling.avi"_s), false },
        { "link to the FIFO", clips.path(u"pipe-link.avi"_s), false },
        { "link to a clip", clips.path(u"clip-link.avi"_s), true },
    };
}

inline int entriesOf(const char *folder)
{
    int count = 0;
    if (DIR *dir = ::opendir(folder)) {
        while (const dirent *entry = ::readdir(dir))
            count += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return count;
}

// Open descriptors and threads of this process.
struct Footprint
{
    int descriptors = 0;
    int threads = 0;

    static Footprint now()
    {
        // The listing's own descriptor does not count.
        return { entriesOf("/proc/self/fd") - 1, entriesOf("/proc/self/task") };
    }

    // Nothing more than `before`; GStreamer's idle threads may have ended
    // since, so fewer is fine.
    bool within(const Footprint &before) const
    {
        return descriptors <= before.descriptors && threads <= before.threads;
    }

    // For a failure message.
    QByteArray against(const Footprint &before) const
    {
        return text() + " after, " + before.text() + " before";
    }

private:
    QByteArray text() const
    {
        return QByteArray::number(descriptors) + " descriptors, " + QByteArray::number(threads) + " threads";
    }
};

// True when nobody holds the FIFO open for reading, nor waits to: a writer
// that does not wait finds no reader. Looking lets a reader that waits on
// opening it through, to read end-of-file.
inline bool unread(const QString &fifo)
{
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == ENXIO;
}

// A regular file whose opening blocks: this process holds a write lease on
// it, and the kernel holds up every other open() of it until the lease is
// dropped (or fs.lease-break-time, 45 s by default, has passed). The way to
// hang GStreamer on a file that the playability test does open.
class BlockingFile
{
public:
    BlockingFile() = default;
    ~BlockingFile() { release(); }
    Q_DISABLE_COPY_MOVE(BlockingFile)

    // Takes the lease on `path`, an existing file that nobody has open. The
    // kernel tells the holder of each open it holds up with SIGIO, which
    // would end this process: it is ignored while the lease is held.
    bool hold(const QString &path)
    {
        release();
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        if (::sigaction(SIGIO, &ignore, &m_oldSigio) != 0)
            return false;
        m_ignoring = true;
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        if (m_fd >= 0 && ::fcntl(m_fd, F_SETLEASE, F_WRLCK) == 0)
            return true;
        release();
        return false;
    }

    // Drops the lease: an open held up goes on.
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        if (m_ignoring)
            ::sigaction(SIGIO, &m_oldSigio, nullptr);
        m_ignoring = false;
    }

private:
    int m_fd = -1;
    bool m_ignoring = false;
    struct sigaction m_oldSigio = {};
};

} // namespace SpecialFiles
