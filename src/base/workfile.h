#pragma once

#include "base/outputfile.h"

#include <QString>
#include <QtGlobal>

// What a journal keeps of a work file, so that the file a killed run left
// can be found and removed at the next start, and nothing else.
struct TWorkFileRecord
{
    QString Path;
    quint64 Device = 0;
    quint64 Inode = 0;
    // When the file was made (nanoseconds since 1970), where the file
    // system keeps it; 0 where it does not. A file made later that got the
    // same inode has another one.
    qint64 Born = 0;

    bool IsEmpty() const { return Path.isEmpty(); }
    friend bool operator==(const TWorkFileRecord &, const TWorkFileRecord &) = default;
};

// Where an output is made before it is known to be good: a hidden file of
// the program's own beside the output's name ("/v/.clip.3gp.orvento-Ab12Cd"
// for "/v/clip.3gp"), created new (never onto anything that exists) and held
// open and locked by this process for as long as the object lives. The
// encoder writes it by name; only a judged output is moved to the real name,
// and only onto a free name unless the user chose to replace what is there.
// So a stopped, failed or killed conversion never leaves a broken file under
// a real name, and nothing the program did not create is ever deleted.
//
// The lock (flock) goes with the process: a work file whose lock can be
// taken belongs to a run that no longer runs, and SweepStaleWorkFiles may
// delete it. Another run converting the same input at the same time keeps
// its own.
//
// Move-only; the destructor removes a file still held (as Remove does). One
// thread at a time.
class TWorkFile final
{
public:
    TWorkFile() = default;
    ~TWorkFile();
    TWorkFile(TWorkFile &&other) noexcept;
    TWorkFile &operator=(TWorkFile &&other) noexcept;
    TWorkFile(const TWorkFile &) = delete;
    TWorkFile &operator=(const TWorkFile &) = delete;

    // A new empty work file for `target` in its folder, with the mode a new
    // file of the user gets (0666 less the umask). Not open on failure, with
    // its errno value in `error` (EACCES for a folder that cannot be
    // written, ENOENT for one that is gone).
    static TWorkFile CreateFor(const QString &target, int *error);

    // The hidden name of a work file for `target`, with `tag` as its last
    // part; the pattern every work file of `target` follows.
    static QString NameFor(const QString &target, const QString &tag);
    // Whether `path` has the form of a work file's name (of any target).
    static bool IsWorkFileName(const QString &path);

    bool IsOpen() const { return m_fd >= 0; }
    const QString &Path() const { return m_path; }
    const QString &Target() const { return m_target; }
    // The file's device and inode (size and change time as they are now).
    TFileIdentity Identity() const;
    // Its name, device and inode; empty when none is held.
    TWorkFileRecord Record() const;
    // The size of the file held now; 0 when none is held.
    qint64 Size() const;
    // The name still stands for the file held (nobody replaced it).
    bool IsAtName() const;

    // Replaces the file's contents with those of `source`, through the
    // descriptor (the file stays the same one). False with the reason in
    // `error`.
    bool CopyFrom(const QString &source, QString *error);
    // Writes `bytes` over the file's own at `offset`, through the
    // descriptor. False when not all could be written.
    bool WriteAt(qint64 offset, const QByteArray &bytes);

    enum class TPlace {
        // The file now has the target's name; the object holds nothing.
        Moved,
        // Something is at the target's name and `replace` was not given:
        // nothing moved; the file is still held.
        Occupied,
        // It could not be moved (`error` says why); still held when its
        // name still stands for it.
        Failed,
    };
    // Gives the file the target's name: onto a free name only (in one step,
    // so nothing that appears meanwhile is replaced), or onto whatever file
    // or link is there when `replace`. A folder at the name is never
    // replaced.
    TPlace MoveIntoPlace(bool replace, QString *error);

    // Deletes the file, when its name still stands for it, and lets go.
    void Remove();

private:
    TWorkFile(int fd, QString path, QString target);
    void Release();

    int m_fd = -1;
    QString m_path;
    QString m_target;
};

// Deletes the work files of `target` that no running program holds (left by
// a run that was killed): only names of NameFor's pattern that are regular
// files of this user. Returns how many went.
int SweepStaleWorkFiles(const QString &target);

// Deletes the work file that a killed run recorded, only when its name
// still has a work file's form and stands for a regular file of this user
// with the recorded device, inode and birth time (where both are known),
// and no running program holds it. True when it went.
bool RemoveStaleWorkFile(const TWorkFileRecord &work);

// A folder of the program's own under `parent` (for passes of the encoder),
// named `prefix` followed by six random characters, locked by this process
// for as long as the object lives and removed with everything in it when it
// is destroyed. Move-only.
class TWorkFolder final
{
public:
    TWorkFolder() = default;
    ~TWorkFolder();
    TWorkFolder(TWorkFolder &&other) noexcept;
    TWorkFolder &operator=(TWorkFolder &&other) noexcept;
    TWorkFolder(const TWorkFolder &) = delete;
    TWorkFolder &operator=(const TWorkFolder &) = delete;

    // Not valid on failure, with its errno value in `error`.
    static TWorkFolder Create(const QString &parent, const QString &prefix, int *error);

    bool IsValid() const { return m_fd >= 0; }
    const QString &Path() const { return m_path; }
    QString FilePath(const QString &name) const { return m_path + u'/' + name; }

private:
    void Release();

    int m_fd = -1;
    QString m_path;
};

// Removes the folders under `parent` named `prefix` and six characters that
// belong to this user and that no running program holds (a run killed in
// the middle of a file left them). Returns how many went.
int SweepStaleWorkFolders(const QString &parent, const QString &prefix);
