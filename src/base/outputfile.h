#pragma once

#include <optional>
#include <QString>
#include <QtGlobal>

// Which file a name stood for when it was looked at. The device and inode
// say which file it is; the change time and size also say that nobody has
// written, truncated, renamed or re-linked it since (a file system may give
// a deleted file's inode to the next new file, so device and inode alone
// cannot tell a user's new file from the program's old one).
struct TFileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 changeTimeNs = 0;
    qint64 size = 0;

    bool IsSameFile(const TFileIdentity &other) const
    {
        return device == other.device && inode == other.inode;
    }
    bool operator==(const TFileIdentity &) const = default;
};

// What `path` itself names (a symbolic link is not followed); nothing when
// there is nothing at that name.
std::optional<TFileIdentity> LookUpFile(const QString &path);
// What an open descriptor stands for; nothing when it cannot be asked.
std::optional<TFileIdentity> IdentityOf(int descriptor);

// A file the program writes, held open from before its writer starts until
// it ends (one re-compression's AVI: the pipeline writes through the
// descriptor, so it writes exactly the file that was checked here, whatever
// appears at the name in between).
//
// Only two ways lead to one, and neither ever replaces a file that the
// caller has not vouched for: CreateNew makes a new file where nothing is,
// and ReopenUnchanged takes back a file whose identity the caller recorded
// when it wrote it. Remove deletes the name only while it still stands for
// this file.
//
// Move-only; closes its descriptor when destroyed. One thread at a time.
class TOutputFile final
{
public:
    TOutputFile() = default;
    ~TOutputFile();
    TOutputFile(TOutputFile &&other) noexcept;
    TOutputFile &operator=(TOutputFile &&other) noexcept;
    TOutputFile(const TOutputFile &) = delete;
    TOutputFile &operator=(const TOutputFile &) = delete;

    // Creates `path` as a new empty file, atomically: anything at that name
    // (a file, a folder, a symbolic link even to nowhere, or a name that a
    // case-insensitive file system folds onto an existing one) makes it fail
    // with EEXIST in `error`, and nothing there is touched. Other failures
    // leave their errno value in `error`. Not open on failure.
    static TOutputFile CreateNew(const QString &path, int *error);

    // Opens `path` again and empties it, only when it is still a regular
    // file with exactly the identity `expected` (never through a link, and
    // never blocking on a FIFO that took its place). Not open otherwise.
    static TOutputFile ReopenUnchanged(const QString &path, const TFileIdentity &expected);

    bool IsOpen() const { return m_fd >= 0; }
    int Descriptor() const { return m_fd; }
    const QString &Path() const { return m_path; }
    // The open file's identity as it is now; an empty one when not open.
    TFileIdentity Identity() const;

    // Deletes the file's name when that name still stands for this file
    // (not for someone else's file that has taken its place), then closes.
    void Remove();
    void Close();

private:
    TOutputFile(int fd, QString path);

    int m_fd = -1;
    QString m_path;
};
