#include "outputfile.h"

#include <cerrno>
#include <fcntl.h>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

TFileIdentity identityOf(const struct stat &status)
{
    TFileIdentity identity;
    identity.device = quint64(status.st_dev);
    identity.inode = quint64(status.st_ino);
    identity.changeTimeNs = qint64(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
    identity.size = qint64(status.st_size);
    return identity;
}

std::optional<struct stat> linkStatus(const QString &path)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return status;
}

} // namespace

std::optional<TFileIdentity> LookUpFile(const QString &path)
{
    const std::optional<struct stat> status = linkStatus(path);
    if (!status)
        return std::nullopt;
    return identityOf(*status);
}

std::optional<TFileIdentity> IdentityOf(int descriptor)
{
    struct stat status = {};
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0)
        return std::nullopt;
    return identityOf(status);
}

TOutputFile::TOutputFile(int fd, QString path)
    : m_fd(fd)
    , m_path(std::move(path))
{ }

TOutputFile::~TOutputFile()
{
    Close();
}

TOutputFile::TOutputFile(TOutputFile &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_path(std::move(other.m_path))
{ }

TOutputFile &TOutputFile::operator=(TOutputFile &&other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

TOutputFile TOutputFile::CreateNew(const QString &path, int *error)
{
    // O_EXCL makes the check and the creation one step: no other process
    // can slip a file or a link in between, and a dangling link is never
    // followed to create its target.
    const int fd = ::open(
        QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (error)
            *error = errno;
        return {};
    }
    if (error)
        *error = 0;
    return TOutputFile(fd, path);
}

TOutputFile TOutputFile::ReopenUnchanged(const QString &path, const TFileIdentity &expected)
{
    // Looked at before opening, so that a device or FIFO that has taken the
    // name is never opened at all; looked at again through the descriptor,
    // so that what was opened is the file that was checked.
    const std::optional<struct stat> before = linkStatus(path);
    if (!before || !S_ISREG(before->st_mode) || identityOf(*before) != expected)
        return {};
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat opened = {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || identityOf(opened) != expected
        || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return {};
    }
    return TOutputFile(fd, path);
}

TFileIdentity TOutputFile::Identity() const
{
    return IdentityOf(m_fd).value_or(TFileIdentity());
}

void TOutputFile::Remove()
{
    if (m_fd < 0)
        return;
    const std::optional<TFileIdentity> atName = LookUpFile(m_path);
    if (atName && atName->IsSameFile(Identity()))
        ::unlink(QFile::encodeName(m_path).constData());
    Close();
}

void TOutputFile::Close()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}
