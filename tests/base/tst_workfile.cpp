// The files and folders a run makes its outputs and passes in: created new
// beside the output, moved into place only onto a free name (or one the
// user chose to replace), and deleted only while they are still the run's
// own; what a killed run left is swept, what a running one holds stays.
#include "base/workfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Everything in `folder`, hidden names included.
QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A program of its own holding the lock of `path` (as another run of the
// program holds its work file), until it is killed.
class LockHolder
{
public:
    explicit LockHolder(const QString &path)
    {
        m_process.start(
            u"flock"_s, { u"--nonblock"_s, path, u"sh"_s, u"-c"_s, u"echo held; exec sleep 60"_s });
        m_held = m_process.waitForReadyRead(10000) && m_process.readAll().startsWith("held");
    }
    ~LockHolder()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool IsHeld() const { return m_held; }

private:
    QProcess m_process;
    bool m_held = false;
};
} // namespace

class TestWorkFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
    }
    void cleanup() { m_folder.reset(); }

    // Hidden, beside the output, new and empty, with the mode any new file
    // of the user gets; names as users have them.
    void createsHiddenFileBesideTheOutput_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << u"clip.3gp"_s;
        QTest::newRow("blanks") << u"my holiday clip.3gp"_s;
        QTest::newRow("quotes") << u"\"quoted\" 'clip'.3gp"_s;
        QTest::newRow("non-ASCII") << u"Сочи — été 日本.3gp"_s;
        QTest::newRow("leading dash") << u"-y.3gp"_s;
        QTest::newRow("longest name") << QString(251, u'n') + u".3gp"_s;
    }
    void createsHiddenFileBesideTheOutput()
    {
        QFETCH(QString, name);
        const QString target = m_folder->filePath(name);
        const mode_t previous = ::umask(022);
        int error = -1;
        TWorkFile work = TWorkFile::CreateFor(target, &error);
        ::umask(previous);
        QVERIFY2(work.IsOpen(), qPrintable(qt_error_string(error)));
        QCOMPARE(error, 0);
        QCOMPARE(QFileInfo(work.Path()).absolutePath(), QFileInfo(target).absolutePath());
        QVERIFY(QFileInfo(work.Path()).fileName().startsWith(u'.'));
        QVERIFY(QFile::encodeName(QFileInfo(work.Path()).fileName()).size() <= 255);
        QVERIFY(TWorkFile::IsWorkFileName(work.Path()));
        QVERIFY(!TWorkFile::IsWorkFileName(target));
        QVERIFY(QFileInfo(work.Path()).isFile());
        QCOMPARE(QFileInfo(work.Path()).size(), 0);
        QVERIFY(!QFileInfo::exists(target));
        struct stat status = {};
        QCOMPARE(::stat(QFile::encodeName(work.Path()).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, mode_t(0644));
        QCOMPARE(work.Record().Path, work.Path());
        QCOMPARE(work.Record().Inode, quint64(status.st_ino));
        // A second one for the same output is another file.
        TWorkFile second = TWorkFile::CreateFor(target, &error);
        QVERIFY(second.IsOpen());
        QVERIFY(second.Path() != work.Path());
    }

    void cannotBeCreatedInAFolderThatIsGone()
    {
        int error = 0;
        const TWorkFile work = TWorkFile::CreateFor(m_folder->filePath(u"gone/clip.3gp"_s), &error);
        QVERIFY(!work.IsOpen());
        QCOMPARE(error, ENOENT);
    }

    // What sits at the output's name decides: a free name takes the output,
    // anything there stays unless the user chose to replace it, and a folder
    // is never replaced.
    void movesIntoPlaceOnlyWhereAllowed_data()
    {
        QTest::addColumn<QString>("occupant");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<int>("place");
        const int moved = int(TWorkFile::TPlace::Moved);
        const int occupied = int(TWorkFile::TPlace::Occupied);
        const int failed = int(TWorkFile::TPlace::Failed);
        QTest::newRow("free name") << u"none"_s << false << moved;
        QTest::newRow("free name, replace") << u"none"_s << true << moved;
        QTest::newRow("user's file") << u"file"_s << false << occupied;
        QTest::newRow("user's file, replace") << u"file"_s << true << moved;
        QTest::newRow("dangling link") << u"dangling"_s << false << occupied;
        QTest::newRow("link, replace") << u"link"_s << true << moved;
        QTest::newRow("folder, replace") << u"folder"_s << true << failed;
    }
    void movesIntoPlaceOnlyWhereAllowed()
    {
        QFETCH(QString, occupant);
        QFETCH(bool, replace);
        QFETCH(int, place);
        const QString target = m_folder->filePath(u"out put.3gp"_s);
        const QString linked = m_folder->filePath(u"linked.txt"_s);
        QVERIFY(writeFile(linked, "the link's own target"));
        int error = 0;
        TWorkFile work = TWorkFile::CreateFor(target, &error);
        QVERIFY(work.IsOpen());
        const QString workPath = work.Path();
        QVERIFY(writeFile(workPath, "new output"));
        // The occupant appears after the work file was made, as a user's
        // file appears while the encoder runs.
        if (occupant == u"file"_s)
            QVERIFY(writeFile(target, "user's own"));
        else if (occupant == u"dangling"_s)
            QVERIFY(QFile::link(m_folder->filePath(u"nowhere"_s), target));
        else if (occupant == u"link"_s)
            QVERIFY(QFile::link(linked, target));
        else if (occupant == u"folder"_s)
            QVERIFY(QDir().mkdir(target));

        QString reason;
        QCOMPARE(int(work.MoveIntoPlace(replace, &reason)), place);
        QCOMPARE(contentOf(linked), QByteArray("the link's own target"));
        if (place == int(TWorkFile::TPlace::Moved)) {
            QCOMPARE(contentOf(target), QByteArray("new output"));
            QVERIFY(!QFileInfo(target).isSymLink());
            QVERIFY(!QFileInfo::exists(workPath));
            QVERIFY(!work.IsOpen());
            return;
        }
        if (occupant == u"file"_s)
            QCOMPARE(contentOf(target), QByteArray("user's own"));
        if (occupant == u"folder"_s) {
            QVERIFY(QFileInfo(target).isDir());
            QVERIFY(!reason.isEmpty());
        }
        // Still the run's own: it goes when it is let go of.
        QVERIFY(work.IsAtName());
        work.Remove();
        QVERIFY(!QFileInfo::exists(workPath));
        QVERIFY(QFileInfo::exists(target) || QFileInfo(target).isSymLink());
    }

    // Only its own file is ever deleted: a file that took the work file's
    // name stays, whether removed on purpose or when the object goes.
    void deletesOnlyItsOwnFile()
    {
        const QString target = m_folder->filePath(u"clip.3gp"_s);
        QString path;
        {
            int error = 0;
            TWorkFile work = TWorkFile::CreateFor(target, &error);
            path = work.Path();
            QVERIFY(QFile::remove(path));
            QVERIFY(writeFile(path, "someone else's"));
            QVERIFY(!work.IsAtName());
            QString reason;
            QCOMPARE(work.MoveIntoPlace(false, &reason), TWorkFile::TPlace::Failed);
            QVERIFY(!QFileInfo::exists(target));
        }
        QCOMPARE(contentOf(path), QByteArray("someone else's"));
        {
            int error = 0;
            const TWorkFile work = TWorkFile::CreateFor(target, &error);
            path = work.Path();
            QVERIFY(QFileInfo::exists(path));
        }
        QVERIFY(!QFileInfo::exists(path));
    }

    // A fitted output is copied in through the descriptor: the file the
    // journal recorded stays the same one.
    void copyKeepsTheFile()
    {
        const QString source = m_folder->filePath(u"try2.3gp"_s);
        QByteArray bytes(3 << 20, 'x');
        bytes.append("end");
        QVERIFY(writeFile(source, bytes));
        int error = 0;
        TWorkFile work = TWorkFile::CreateFor(m_folder->filePath(u"clip.3gp"_s), &error);
        QVERIFY(
            writeFile(work.Path(), "a longer first try that is cut away entirely, far longer than the rest"));
        const TWorkFileRecord before = work.Record();
        QString reason;
        QVERIFY2(work.CopyFrom(source, &reason), qPrintable(reason));
        QCOMPARE(contentOf(work.Path()), bytes);
        QCOMPARE(work.Record(), before);
        QVERIFY(!work.CopyFrom(m_folder->filePath(u"missing.3gp"_s), &reason));
        QVERIFY(!reason.isEmpty());
    }

    // What a killed run left is swept; a work file a running program holds
    // (this one, or another), other names and anything but a plain file
    // stay.
    void sweepsOnlyAbandonedWorkFiles()
    {
        const QString target = m_folder->filePath(u"clip 1.3gp"_s);
        const QString abandoned = TWorkFile::NameFor(target, u"Ab12Cd"_s);
        const QString heldElsewhere = TWorkFile::NameFor(target, u"Zz9Zz9"_s);
        const QString otherOutput = TWorkFile::NameFor(m_folder->filePath(u"clip 2.3gp"_s), u"Ab12Cd"_s);
        const QString notATag = TWorkFile::NameFor(target, u"Ab12C"_s);
        const QString link = TWorkFile::NameFor(target, u"LiNk00"_s);
        const QString folder = TWorkFile::NameFor(target, u"DiR000"_s);
        const QString fifo = TWorkFile::NameFor(target, u"FiFo00"_s);
        const QString linked = m_folder->filePath(u"linked.3gp"_s);
        for (const QString &path : { abandoned, heldElsewhere, otherOutput, notATag, linked })
            QVERIFY(writeFile(path, "left behind"));
        QVERIFY(QFile::link(linked, link));
        QVERIFY(QDir().mkdir(folder));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        int error = 0;
        const TWorkFile running = TWorkFile::CreateFor(target, &error);
        QVERIFY(running.IsOpen());
        const LockHolder holder(heldElsewhere);
        QVERIFY(holder.IsHeld());

        QCOMPARE(SweepStaleWorkFiles(target), 1);
        QVERIFY(!QFileInfo::exists(abandoned));
        for (const QString &path :
            { heldElsewhere, otherOutput, notATag, running.Path(), linked, folder, fifo })
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(SweepStaleWorkFiles(target), 0);
    }

    // The restore removes the file the journal names only while it is that
    // very file, has a work file's name, and nobody holds it.
    void removesARecordedFileOnlyWhileItIsTheSame()
    {
        const QString target = m_folder->filePath(u"clip.3gp"_s);
        TWorkFileRecord record;
        {
            int error = 0;
            TWorkFile work = TWorkFile::CreateFor(target, &error);
            record = work.Record();
            // Held by this run: not stale.
            QVERIFY(!RemoveStaleWorkFile(record));
            QVERIFY(QFileInfo::exists(record.Path));
            // A second name (a hard link) keeps the file when the object
            // lets go of its own, as a killed run would leave it.
            QCOMPARE(::link(QFile::encodeName(work.Path()).constData(),
                         QFile::encodeName(m_folder->filePath(u"keep"_s)).constData()),
                0);
        }
        // Back under its own name.
        QVERIFY(QFile::rename(m_folder->filePath(u"keep"_s), record.Path));
        TWorkFileRecord other = record;
        ++other.Inode;
        QVERIFY(!RemoveStaleWorkFile(other));
        QVERIFY(RemoveStaleWorkFile(record));
        QVERIFY(!QFileInfo::exists(record.Path));

        // A file made under that name since, even where it got the freed
        // inode back, is another file.
        QVERIFY(writeFile(record.Path, "made since"));
        QVERIFY(!RemoveStaleWorkFile(record));
        QCOMPARE(contentOf(record.Path), QByteArray("made since"));
        QVERIFY(QFile::remove(record.Path));

        // A name of the user's, even with the recorded identity, stays.
        QVERIFY(writeFile(target, "important"));
        struct stat status = {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &status), 0);
        QVERIFY(!RemoveStaleWorkFile({ target, quint64(status.st_dev), quint64(status.st_ino) }));
        QCOMPARE(contentOf(target), QByteArray("important"));
    }

    // The passes' folders: locked while their run lives, removed with it;
    // a killed run's are swept at the next start.
    void foldersAreSweptOnlyWhenAbandoned()
    {
        const QString parent = m_folder->path();
        int error = 0;
        QString madePath;
        {
            const TWorkFolder made = TWorkFolder::Create(parent, u"orvento-fit-"_s, &error);
            QVERIFY(made.IsValid());
            madePath = made.Path();
            QVERIFY(QFileInfo(madePath).isDir());
            QVERIFY(QFileInfo(madePath).fileName().startsWith(u"orvento-fit-"_s));
            QVERIFY(writeFile(made.FilePath(u"pass-0.log"_s), "stats"));
            // Its own run holds it.
            QCOMPARE(SweepStaleWorkFolders(parent, u"orvento-fit-"_s), 0);
        }
        QVERIFY(!QFileInfo::exists(madePath));

        const QString abandoned = m_folder->filePath(u"orvento-fit-Ab12Cd"_s);
        const QString heldElsewhere = m_folder->filePath(u"orvento-fit-Zz9Zz9"_s);
        const QString otherName = m_folder->filePath(u"orvento-fitting"_s);
        for (const QString &path : { abandoned, heldElsewhere, otherName })
            QVERIFY(QDir().mkdir(path));
        QVERIFY(writeFile(abandoned + u"/try1.3gp"_s, "a try"));
        const QString outside = m_folder->filePath(u"outside"_s);
        QVERIFY(QDir().mkdir(outside));
        QVERIFY(writeFile(outside + u"/keep"_s, "keep"));
        QVERIFY(QFile::link(outside, m_folder->filePath(u"orvento-fit-LiNk00"_s)));
        const LockHolder holder(heldElsewhere);
        QVERIFY(holder.IsHeld());

        QCOMPARE(SweepStaleWorkFolders(parent, u"orvento-fit-"_s), 1);
        QVERIFY(!QFileInfo::exists(abandoned));
        QVERIFY(QFileInfo(heldElsewhere).isDir());
        QVERIFY(QFileInfo(otherName).isDir());
        QCOMPARE(contentOf(outside + u"/keep"_s), QByteArray("keep"));
        QVERIFY(namesIn(parent).contains(u"orvento-fit-LiNk00"_s));
    }

private:
    std::unique_ptr<QTemporaryDir> m_folder;
};

QTEST_GUILESS_MAIN(TestWorkFile)
#include "tst_workfile.moc"
