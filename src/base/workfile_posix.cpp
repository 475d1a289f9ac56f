#include "workfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString WorkInfix = u".orvento-"_s;
constexpr int TagLength = 6;
constexpr int CreateTries = 64;
// The longest name a file system takes, in bytes.
constexpr qsizetype NameMax = 255;

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

QString randomTag()
{
    static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString tag;
    for (int i = 0; i < TagLength; ++i)
        tag += QChar::fromLatin1(Letters[QRandomGenerator::system()->bounded(int(sizeof(Letters) - 1))]);
    return tag;
}

bool isTag(QStringView tag)
{
    return tag.size() == TagLength && std::all_of(tag.begin(), tag.end(), [](QChar c) {
        return c.unicode() < 128 && (c.isLetter() || c.isDigit());
    });
}

// The part of a work file's name before its tag: "." and the target's name
// and the infix, the target's name shortened when the whole would not fit a
// file system's name.
QString stemFor(const QString &target)
{
    QString name = QFileInfo(target).fileName();
    while (!name.isEmpty() && encoded(u"."_s + name + WorkInfix).size() + TagLength > NameMax)
        name.chop(1);
    return u"."_s + name + WorkInfix;
}

QString folderOf(const QString &target)
{
    const qsizetype slash = target.lastIndexOf(u'/');
    return slash < 0 ? u"."_s : target.left(slash + 1);
}

// A descriptor of `path` that is a regular file (or, with `folder`, a
// folder) of this user, locked when no other open file holds its lock: then
// no running program owns it. -1 otherwise. Never follows a link and never
// blocks on a FIFO.
int lockAbandoned(const QByteArray &path, bool folder)
{
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0);
    const int fd = ::open(path.constData(), flags);
    if (fd < 0)
        return -1;
    struct stat status = {};
    const bool kind
        = ::fstat(fd, &status) == 0 && (folder ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode));
    if (!kind || status.st_uid != ::geteuid() || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// When the file open as `fd` was made, where its file system says so.
qint64 bornOf(int fd)
{
    struct statx status = {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &status) != 0 || !(status.stx_mask & STATX_BTIME))
        return 0;
    return qint64(status.stx_btime.tv_sec) * 1000000000 + status.stx_btime.tv_nsec;
}

// Whether `path` still names the file open as `fd`.
bool namesDescriptor(const QByteArray &path, int fd)
{
    const std::optional<TFileIdentity> opened = IdentityOf(fd);
    struct stat status = {};
    return opened && ::lstat(path.constData(), &status) == 0 && quint64(status.st_dev) == opened->device
        && quint64(status.st_ino) == opened->inode;
}

// Whether the file open as `fd` is the one `expected` records.
bool isRecorded(int fd, const TWorkFileRecord &expected)
{
    const std::optional<TFileIdentity> identity = IdentityOf(fd);
    const qint64 born = bornOf(fd);
    return identity && identity->device == expected.Device && identity->inode == expected.Inode
        && (expected.Born == 0 || born == 0 || born == expected.Born);
}

// Removes the file at `path` when it is abandoned, and, when `expected`
// is given, is that file.
bool removeAbandoned(const QString &path, const std::optional<TWorkFileRecord> &expected)
{
    const QByteArray name = encoded(path);
    const int fd = lockAbandoned(name, false);
    if (fd < 0)
        return false;
    bool removed = false;
    if ((!expected || isRecorded(fd, *expected)) && namesDescriptor(name, fd))
        removed = ::unlink(name.constData()) == 0;
    ::close(fd);
    return removed;
}

// The names in `folder` that start with `prefix` and end in a tag.
QStringList taggedNames(const QString &folder, const QString &prefix)
{
    QStringList names;
    DIR *dir = ::opendir(encoded(folder).constData());
    if (!dir)
        return names;
    const QByteArray start = encoded(prefix);
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.size() == start.size() + TagLength && name.startsWith(start))
            names.append(QFile::decodeName(name));
    }
    ::closedir(dir);
    names.removeIf([&](const QString &name) { return !isTag(QStringView(name).right(TagLength)); });
    return names;
}

} // namespace

TWorkFile::TWorkFile(int fd, QString path, QString target)
    : m_fd(fd)
    , m_path(std::move(path))
    , m_target(std::move(target))
{ }

TWorkFile::~TWorkFile()
{
    Remove();
}

TWorkFile::TWorkFile(TWorkFile &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_path(std::move(other.m_path))
    , m_target(std::move(other.m_target))
{ }

TWorkFile &TWorkFile::operator=(TWorkFile &&other) noexcept
{
    if (this != &other) {
        Remove();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
        m_target = std::move(other.m_target);
    }
    return *this;
}

QString TWorkFile::NameFor(const QString &target, const QString &tag)
{
    return folderOf(target) + stemFor(target) + tag;
}

bool TWorkFile::IsWorkFileName(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype infix = name.lastIndexOf(WorkInfix);
    return name.startsWith(u'.') && infix > 0 && name.size() == infix + WorkInfix.size() + TagLength
        && isTag(QStringView(name).right(TagLength));
}

TWorkFile TWorkFile::CreateFor(const QString &target, int *error)
{
    int last = EEXIST;
    for (int i = 0; i < CreateTries; ++i) {
        const QString path = NameFor(target, randomTag());
        // A new name only: O_EXCL never opens what is there, and O_NOFOLLOW
        // never creates through a link.
        const int fd
            = ::open(encoded(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            last = errno;
            if (last == EEXIST)
                continue;
            break;
        }
        // A file system without locks still gets its file; only the sweep
        // of another run could then take it.
        ::flock(fd, LOCK_EX | LOCK_NB);
        if (error)
            *error = 0;
        return TWorkFile(fd, path, target);
    }
    if (error)
        *error = last;
    return {};
}

TFileIdentity TWorkFile::Identity() const
{
    return IdentityOf(m_fd).value_or(TFileIdentity());
}

TWorkFileRecord TWorkFile::Record() const
{
    if (!IsOpen())
        return {};
    const TFileIdentity identity = Identity();
    return { m_path, identity.device, identity.inode, bornOf(m_fd) };
}

qint64 TWorkFile::Size() const
{
    return IsOpen() ? Identity().size : 0;
}

bool TWorkFile::IsAtName() const
{
    return IsOpen() && namesDescriptor(encoded(m_path), m_fd);
}

bool TWorkFile::CopyFrom(const QString &source, QString *error)
{
    QFile from(source);
    if (!from.open(QIODevice::ReadOnly)) {
        *error = from.errorString();
        return false;
    }
    if (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0) {
        *error = qt_error_string(errno);
        return false;
    }
    QByteArray chunk;
    while (!(chunk = from.read(1 << 20)).isEmpty()) {
        qsizetype written = 0;
        while (written < chunk.size()) {
            const ssize_t n = ::write(m_fd, chunk.constData() + written, std::size_t(chunk.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                *error = qt_error_string(errno);
                return false;
            }
            written += n;
        }
    }
    if (from.error() != QFileDevice::NoError) {
        *error = from.errorString();
        return false;
    }
    return true;
}

bool TWorkFile::WriteAt(qint64 offset, const QByteArray &bytes)
{
    return IsOpen() && ::pwrite(m_fd, bytes.constData(), std::size_t(bytes.size()), off_t(offset)) == bytes.size();
}

TWorkFile::TPlace TWorkFile::MoveIntoPlace(bool replace, QString *error)
{
    if (!IsAtName()) {
        *error = u"its work file \"%1\" is gone or was replaced"_s.arg(m_path);
        return TPlace::Failed;
    }
    const QByteArray from = encoded(m_path);
    const QByteArray to = encoded(m_target);
    struct stat there = {};
    const bool occupied = ::lstat(to.constData(), &there) == 0;
    if (occupied && S_ISDIR(there.st_mode)) {
        *error = u"a folder has its name"_s;
        return TPlace::Failed;
    }
    int result = 0;
    if (replace) {
        result = ::rename(from.constData(), to.constData());
    } else {
        // In one step, so that a file that appears at the name meanwhile
        // is never replaced. A file system that cannot (NFS) gets a hard
        // link, which fails on an existing name just as well.
        result = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
            result = ::link(from.constData(), to.constData());
            if (result == 0)
                ::unlink(from.constData());
        }
    }
    if (result != 0) {
        const int code = errno;
        if (code == EEXIST)
            return TPlace::Occupied;
        *error = qt_error_string(code);
        return TPlace::Failed;
    }
    Release();
    return TPlace::Moved;
}

void TWorkFile::Remove()
{
    if (IsAtName())
        ::unlink(encoded(m_path).constData());
    Release();
}

void TWorkFile::Release()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    m_path.clear();
}

int SweepStaleWorkFiles(const QString &target)
{
    const QString folder = folderOf(target);
    int removed = 0;
    for (const QString &name : taggedNames(folder, stemFor(target))) {
        if (removeAbandoned(folder + name, std::nullopt))
            ++removed;
    }
    return removed;
}

bool RemoveStaleWorkFile(const TWorkFileRecord &work)
{
    return TWorkFile::IsWorkFileName(work.Path) && removeAbandoned(work.Path, work);
}

TWorkFolder::~TWorkFolder()
{
    Release();
}

TWorkFolder::TWorkFolder(TWorkFolder &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_path(std::move(other.m_path))
{ }

TWorkFolder &TWorkFolder::operator=(TWorkFolder &&other) noexcept
{
    if (this != &other) {
        Release();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

TWorkFolder TWorkFolder::Create(const QString &parent, const QString &prefix, int *error)
{
    int last = EEXIST;
    for (int i = 0; i < CreateTries; ++i) {
        const QString path = QDir::cleanPath(parent) + u'/' + prefix + randomTag();
        const QByteArray name = encoded(path);
        if (::mkdir(name.constData(), 0700) != 0) {
            last = errno;
            if (last == EEXIST)
                continue;
            break;
        }
        const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            last = errno;
            ::rmdir(name.constData());
            break;
        }
        ::flock(fd, LOCK_EX | LOCK_NB);
        TWorkFolder folder;
        folder.m_fd = fd;
        folder.m_path = path;
        if (error)
            *error = 0;
        return folder;
    }
    if (error)
        *error = last;
    return {};
}

void TWorkFolder::Release()
{
    if (m_fd < 0)
        return;
    // Only while the name still stands for the folder made here.
    if (namesDescriptor(encoded(m_path), m_fd))
        QDir(m_path).removeRecursively();
    ::close(std::exchange(m_fd, -1));
    m_path.clear();
}

int SweepStaleWorkFolders(const QString &parent, const QString &prefix)
{
    const QString folder = QDir::cleanPath(parent) + u'/';
    int removed = 0;
    for (const QString &name : taggedNames(folder, prefix)) {
        const QByteArray path = encoded(folder + name);
        const int fd = lockAbandoned(path, true);
        if (fd < 0)
            continue;
        if (namesDescriptor(path, fd) && QDir(folder + name).removeRecursively())
            ++removed;
        ::close(fd);
    }
    return removed;
}
