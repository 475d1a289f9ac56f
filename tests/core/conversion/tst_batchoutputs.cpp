// Whose files a batch touches: each encoder writes a hidden work file of
// its own, and only a judged output takes the output's name, only where the
// name is free or was to be replaced. Two files of a batch with one output,
// a file of the user's that appears mid-conversion, an old output the user
// chose to replace, what a killed run left, and inputs that are no files,
// with the real encoder, plainly and fitted under a size limit.
#include "support/batchrig.h"
#include "support/filesunder.h"

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {
const QByteArray UsersOwnBytes = "the user's own file, not a video";

// A program of its own holding the lock of `path`, as a running conversion
// of another program holds its work file, until it is killed.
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

class TestBatchOutputs : public QObject, private BatchRig
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_temporary.isValid());
        qputenv("TMPDIR", QFile::encodeName(m_temporary.path()));
        setUpMedia();
    }
    void init() { setUp(); }
    void cleanup()
    {
        QCOMPARE(hiddenFilesLeft(), QStringList());
        tearDown();
        QCOMPARE(FilesUnder(m_temporary.path()), QStringList());
    }

    // x.avi and x.mp4 of one folder both make x.3gp, and so does one file
    // added twice by two spellings of its path: the first writes it, the
    // second fails at its turn naming the first, before any encoder or
    // question, side by side or one after the other, fitted or not.
    void twoFilesOfOneOutput_data()
    {
        QTest::addColumn<int>("jobs");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("sameFile");
        QTest::newRow("two jobs") << 2 << qint64(0) << false;
        QTest::newRow("one job") << 1 << qint64(0) << false;
        QTest::newRow("two jobs, fitted") << 2 << qint64(300000) << false;
        QTest::newRow("one file by two names") << 2 << qint64(0) << true;
    }
    void twoFilesOfOneOutput()
    {
        QFETCH(int, jobs);
        QFETCH(qint64, limit);
        QFETCH(bool, sameFile);
        m_jobs = jobs;
        m_maxFileSize = limit;
        const QString first = addClip(u"x.avi"_s);
        QString second;
        if (sameFile) {
            QVERIFY(QDir().mkdir(m_work->filePath(u"a"_s)));
            m_view->rows << MakeFileItem(m_work->filePath(u"a/../x.avi"_s));
            second = first;
            QCOMPARE(m_view->rows.last().FullPath(), first);
        } else {
            second = addFile(u"x.mp4"_s, m_longClip);
        }
        const QString output = OutputPathFor(first);
        m_dialogs->script.answer(IDNO); // the log viewer
        m_driver->Go();
        QVERIFY(waitForReport());
        QCOMPARE(m_view->rowStates.value(0).first, TJobState::Converted);
        const QString reason = u"x.avi writes the same output x.3gp in this batch"_s;
        QCOMPARE(m_view->rowStates.value(1), std::pair(TJobState::Failed, reason));
        QCOMPARE(m_view->started(), QStringList { first });
        QCOMPARE(mismatch3gp(output, goodStreams), QString());
        const std::optional<double> seconds = probedDuration(output);
        QVERIFY(seconds && *seconds < 2);
        QCOMPARE(m_log->lines(), QStringList { second + u" Encode failed, "_s + reason });
        QCOMPARE(m_dialogs->texts(), QStringList { viewLogs });
        QVERIFY(m_recompressor->inputs.isEmpty());
        QCOMPARE(m_view->batchEnds, (QList<FakeView::BatchEnd> { { 1, 0, 0 } }));
    }

    // A file of the user's appears at the output's name while the encoder
    // (or the fitting's first pass) runs: it stays as it is, the conversion
    // fails saying so, and the input is not blamed.
    void usersFileAppearingStays_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::newRow("plain") << qint64(0);
        QTest::newRow("fitted") << qint64(300000);
    }
    void usersFileAppearingStays()
    {
        QFETCH(qint64, limit);
        m_maxFileSize = limit;
        const QString input = addClip(u"y.avi"_s);
        const QString output = OutputPathFor(input);
        const QString during = limit > 0 ? u"fitting: first pass"_s : QString();
        m_view->onState = [this, output, during](int row, TJobState state) {
            if (row == 0 && state == TJobState::Converting && m_view->rowStates.value(0).second == during)
                QVERIFY(writeFile(output, UsersOwnBytes));
        };
        m_dialogs->script.answer(IDNO);
        m_driver->Go();
        QVERIFY(waitForReport());
        const QString reason = u"y.3gp appeared while it was converted, and was not replaced"_s;
        QCOMPARE(m_view->rowStates.value(0), std::pair(TJobState::Failed, reason));
        QCOMPARE(contentOf(output), UsersOwnBytes);
        QCOMPARE(m_log->lines(), QStringList { input + u" Encode failed, "_s + reason });
        QVERIFY(m_recompressor->inputs.isEmpty());
    }

    // An old output that the user chose to replace is replaced only by a
    // converted one: a failure leaves it as it was.
    void oldOutputReplacedOnlyByAGoodOne_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<bool>("converts");
        QTest::newRow("converted") << u"Good"_s << true;
        QTest::newRow("no output") << u"Unknown"_s << false;
        QTest::newRow("empty output") << u"Refused"_s << false;
    }
    void oldOutputReplacedOnlyByAGoodOne()
    {
        QFETCH(QString, profile);
        QFETCH(bool, converts);
        m_view->profile = profile;
        const QString input = addClip(u"z.avi"_s);
        const QString output = OutputPathFor(input);
        QVERIFY(writeFile(output, UsersOwnBytes));
        m_dialogs->script.answer(mrYes);
        m_dialogs->script.answer(IDNO);
        m_driver->Go();
        QVERIFY(waitForReport());
        QCOMPARE(m_dialogs->questionsAbout(output), 1);
        if (converts) {
            QCOMPARE(m_view->rowStates.value(0).first, TJobState::Converted);
            QCOMPARE(mismatch3gp(output, goodStreams), QString());
        } else {
            QCOMPARE(m_view->rowStates.value(0).first, TJobState::Failed);
            QCOMPARE(contentOf(output), UsersOwnBytes);
            QCOMPARE(m_log->lines(), QStringList { failureLine(input) });
        }
    }

    // The work file a killed run left beside the output goes when the same
    // file converts again; one that another running program holds stays, and
    // the view learns the new one's name and identity while it converts.
    void workFilesOfKilledRunsAreSwept()
    {
        const QString input = addClip(u"w.avi"_s);
        const QString output = OutputPathFor(input);
        const QString left = TWorkFile::NameFor(output, u"Ab12Cd"_s);
        const QString held = TWorkFile::NameFor(output, u"Zz9Zz9"_s);
        QVERIFY(writeFile(left, "a killed encoder's partial output"));
        QVERIFY(writeFile(held, "another run's output"));
        const LockHolder holder(held);
        QVERIFY(holder.IsHeld());
        std::optional<bool> recordMatched;
        m_view->onState = [this, &recordMatched](int row, TJobState state) {
            if (row != 0 || state != TJobState::Converting)
                return;
            const TWorkFileRecord work = m_view->workFiles.value(0);
            struct stat status = {};
            recordMatched = TWorkFile::IsWorkFileName(work.Path)
                && ::lstat(QFile::encodeName(work.Path).constData(), &status) == 0
                && quint64(status.st_ino) == work.Inode && quint64(status.st_dev) == work.Device;
        };
        m_driver->Go();
        QVERIFY(waitForReport());
        QCOMPARE(recordMatched, std::optional(true));
        QCOMPARE(m_view->rowStates.value(0).first, TJobState::Converted);
        QVERIFY(!QFileInfo::exists(left));
        QCOMPARE(contentOf(held), QByteArray("another run's output"));
        QCOMPARE(hiddenFilesLeft(), QStringList { QFileInfo(held).fileName() });
        QVERIFY(QFile::remove(held));
    }

    // A FIFO would keep the encoder, and the re-compression after it,
    // waiting for ever: anything but a regular file fails at its turn and
    // the batch goes on.
    void noRegularFileFailsAtItsTurn()
    {
        const QString fifo = m_work->filePath(u"pipe.avi"_s);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        m_view->rows << MakeFileItem(fifo);
        const QString folder = m_work->filePath(u"folder.avi"_s);
        QVERIFY(QDir().mkdir(folder));
        m_view->rows << MakeFileItem(folder);
        const QString good = addClip(u"good.avi"_s);
        m_dialogs->script.answer(IDNO);
        m_driver->Go();
        QVERIFY(waitForReport());
        const auto refused
            = std::pair(TJobState::Failed, u"it is not a regular file; only files are converted"_s);
        QCOMPARE(m_view->rowStates.value(0), refused);
        QCOMPARE(m_view->rowStates.value(1), refused);
        QCOMPARE(m_view->rowStates.value(2).first, TJobState::Converted);
        QCOMPARE(m_view->started(), QStringList { good });
        QVERIFY(m_recompressor->inputs.isEmpty());
        QVERIFY(!QFileInfo::exists(OutputPathFor(fifo)));
        QVERIFY(QFileInfo(folder).isDir());
    }

private:
    QTemporaryDir m_temporary;
};

QTEST_GUILESS_MAIN(TestBatchOutputs)
#include "tst_batchoutputs.moc"
