#pragma once

// Real file-system conditions that the settings tests arrange or watch:
// failures that hold for root too (the tests may run as root, who writes
// through any permission bit), and the kernel's own record of what happened
// to a file. Linux only, like the program.

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

// While it lives, the process cannot make a file larger than `bytes`: a
// write past that fails with EFBIG (SIGXFSZ is ignored meanwhile), as on a
// full disk but for root too.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &m_oldAction);
        getrlimit(RLIMIT_FSIZE, &m_oldLimit);
        struct rlimit limit = m_oldLimit;
        limit.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_oldLimit);
        sigaction(SIGXFSZ, &m_oldAction, nullptr);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isSet() const { return m_set; }

private:
    struct rlimit m_oldLimit = {};
    struct sigaction m_oldAction = {};
    bool m_set = false;
};

// While it lives, a folder takes no new entry while its files can still be
// rewritten in place: the folder loses its write bits, and a process that
// passes permission checks anyway (root) gives up that power for as long, so
// that it meets the same "permission denied" as every other user. Ask
// refusesNewFiles() whether it worked.
class ClosedFolder
{
public:
    explicit ClosedFolder(const QString &path)
        : m_path(QFile::encodeName(path))
    {
        struct stat status = {};
        if (stat(m_path.constData(), &status) != 0)
            return;
        m_oldMode = status.st_mode & 07777;
        m_chmodded = chmod(m_path.constData(), 0555) == 0;
        // Capabilities belong to the thread, which is the one that writes.
        if (syscall(SYS_capget, &m_capHeader, m_oldCaps) == 0) {
            __user_cap_data_struct caps[2] = { m_oldCaps[0], m_oldCaps[1] };
            caps[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
            m_capsDropped = syscall(SYS_capset, &m_capHeader, caps) == 0;
        }
    }
    ~ClosedFolder()
    {
        if (m_capsDropped)
            syscall(SYS_capset, &m_capHeader, m_oldCaps);
        if (m_chmodded)
            chmod(m_path.constData(), m_oldMode);
    }
    ClosedFolder(const ClosedFolder &) = delete;
    ClosedFolder &operator=(const ClosedFolder &) = delete;

    bool refusesNewFiles() const
    {
        const QByteArray probe = m_path + "/.probe";
        const int fd = open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return errno == EACCES;
        close(fd);
        unlink(probe.constData());
        return false;
    }

private:
    QByteArray m_path;
    mode_t m_oldMode = 0;
    bool m_chmodded = false;
    __user_cap_header_struct m_capHeader = { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct m_oldCaps[2] = {};
    bool m_capsDropped = false;
};

// What the kernel reports about the entries of one folder from construction
// on (inotify). A close is watched beside every open and write so that no
// two events in a row are alike: the kernel merges identical neighbours.
class FolderEvents
{
public:
    explicit FolderEvents(const QString &folder)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        constexpr uint32_t mask = IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_CREATE | IN_MOVED_TO
            | IN_MOVED_FROM | IN_DELETE | IN_MODIFY;
        m_watching = m_fd >= 0 && inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), mask) >= 0;
    }
    ~FolderEvents()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    FolderEvents(const FolderEvents &) = delete;
    FolderEvents &operator=(const FolderEvents &) = delete;

    bool isWatching() const { return m_watching; }

    // How many events with any bit of `mask` named the entry `name` so far.
    int count(const QString &name, uint32_t mask)
    {
        collect();
        const QByteArray encoded = QFile::encodeName(name);
        int n = 0;
        for (const auto &[entry, bits] : std::as_const(m_events))
            n += entry == encoded && (bits & mask) != 0 ? 1 : 0;
        return n;
    }

private:
    void collect()
    {
        alignas(struct inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t got = read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                return;
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
                m_events.append({ QByteArray(event->len > 0 ? event->name : ""), event->mask });
                at += ssize_t(sizeof(struct inotify_event) + event->len);
            }
        }
    }

    int m_fd = -1;
    bool m_watching = false;
    QList<std::pair<QByteArray, uint32_t>> m_events;
};

// Runs `call` on a thread of its own and tells whether it opened the named
// pipe `fifo` for reading meanwhile. Such an open waits for a writer: this
// watcher is that writer, opening and closing the pipe at once, so a call
// that would have waited for ever goes on (reading an empty file) and the
// test reports the fault instead of hanging.
template<typename Call> bool OpensFifoForReading(const QString &fifo, Call &&call)
{
    std::atomic<bool> done = false;
    std::thread worker([&] {
        call();
        done = true;
    });
    const QByteArray path = QFile::encodeName(fifo);
    bool opened = false;
    while (!done) {
        // Fails (ENXIO) as long as nobody has the pipe open for reading.
        const int fd = open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            opened = true;
            close(fd);
        }
        usleep(1000);
    }
    worker.join();
    return opened;
}

// Makes a Unix socket at `path`, as a server that listens there would.
inline bool MakeSocketFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool bound = bind(fd, reinterpret_cast<const struct sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

// The kind of what stands at `path` itself (a link is not followed), or 0
// when nothing does.
inline mode_t FileTypeAt(const QString &path)
{
    struct stat status = {};
    return lstat(QFile::encodeName(path).constData(), &status) == 0 ? (status.st_mode & S_IFMT) : 0;
}

// Things other than a regular file that may stand at a file's name.
enum class NonRegularFile { NamedPipe, LinkToNamedPipe, Socket, Folder, Device };

// Puts `kind` at `path` (a named pipe that a link points to goes beside it,
// as path + ".pipe"). Sets `pipe` to the named pipe's path, or to an empty
// text when there is none. Making a device needs the privilege to (root).
inline bool MakeNonRegularFile(NonRegularFile kind, const QString &path, QString *pipe)
{
    const QByteArray name = QFile::encodeName(path);
    pipe->clear();
    switch (kind) {
    case NonRegularFile::NamedPipe:
        *pipe = path;
        return mkfifo(name.constData(), 0600) == 0;
    case NonRegularFile::LinkToNamedPipe:
        *pipe = path + QStringLiteral(".pipe");
        return mkfifo(QFile::encodeName(*pipe).constData(), 0600) == 0 && QFile::link(*pipe, path);
    case NonRegularFile::Socket:
        return MakeSocketFile(path);
    case NonRegularFile::Folder:
        return mkdir(name.constData(), 0700) == 0;
    case NonRegularFile::Device:
        // A node of its own, never a link to one under /dev: code that
        // wrongly replaced the file would replace the system's device.
        return mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    }
    return false;
}
