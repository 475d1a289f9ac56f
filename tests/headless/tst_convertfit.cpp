// Outputs fitted under a size limit by the built program: a profile's own
// limit and --max-size, clips of different content side by side, a clip too
// long to fit, and the end of the program in either pass. The passes' files
// go to the temporary folder, which each test gives the program as its own
// (TMPDIR), so that what is left there shows.
#include "support/filesunder.h"
#include "support/headlessprogram.h"
#include "support/videoprobe.h"

#include <algorithm>
#include <csignal>
#include <QElapsedTimer>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const QString Mms300 = u"H.263 176x144, 15 fps, AAC mono 8 kHz, MMS 300 KB"_s;
const QString Mms600 = u"H.263 176x144, 15 fps, AAC mono 8 kHz, MMS 600 KB"_s;
} // namespace

class TestConvertFit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_clips.isValid());
        QVERIFY(m_program.IsReady());
        QString error;
        const struct
        {
            const char *name;
            QString picture;
            double seconds;
        } clips[] = {
            { "moving.avi", u"testsrc2=size=640x480:rate=25"_s, 20 },
            { "still.avi", u"smptebars=size=640x480:rate=25"_s, 20 },
            // Long enough for the limit, not the codec level, to cap them.
            { "long.avi", u"testsrc2=size=640x480:rate=25"_s, 45 },
            { "life.avi", u"life=size=320x240:rate=25:mold=10:ratio=0.3"_s, 45 },
            { "ninety.avi", u"testsrc2=size=320x240:rate=25"_s, 90 },
            // Long enough for no picture to show in 300 KB, cheap to make.
            { "minutes.avi", u"color=c=gray:size=128x96:rate=1"_s, 300 },
        };
        for (const auto &clip : clips) {
            QVERIFY2(MediaClips::makeOf(m_clips.filePath(QString::fromLatin1(clip.name)), clip.picture,
                         clip.seconds, &error),
                qPrintable(error));
        }
    }

    // Never over the limit, and close under it for a moving picture long
    // enough for the limit to cap it (a shorter one is capped by the codec
    // level: see tst_convertphone); a still picture is small by nature.
    // Every output keeps to level 10. Two encoders fit side by side, and no
    // pass file stays behind.
    void fitsUnderTheLimit_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QStringList>("moving");
        QTest::addColumn<QStringList>("still");
        QTest::newRow("MMS 300 KB, two jobs")
            << QStringList { u"--profile"_s, Mms300, u"--jobs"_s, u"2"_s } << qint64(300000)
            << QStringList { u"long.avi"_s, u"life.avi"_s } << QStringList { u"still.avi"_s };
        QTest::newRow("MMS 600 KB, 90 s") << QStringList { u"--profile"_s, Mms600 } << qint64(600000)
                                          << QStringList { u"ninety.avi"_s } << QStringList {};
        QTest::newRow("--max-size on a profile without a limit")
            << QStringList { u"--max-size"_s, u"250Ki"_s } << qint64(256000) << QStringList { u"long.avi"_s }
            << QStringList {};
    }
    void fitsUnderTheLimit()
    {
        QFETCH(QStringList, options);
        QFETCH(qint64, limit);
        QFETCH(QStringList, moving);
        QFETCH(QStringList, still);
        QTemporaryDir folder;
        QTemporaryDir temporary;
        QVERIFY(folder.isValid() && temporary.isValid());
        QStringList files;
        for (const QString &name : moving + still) {
            QVERIFY(QFile::copy(m_clips.filePath(name), folder.filePath(name)));
            files << folder.filePath(name);
        }
        const THeadlessProgram::TResult result
            = m_program.Run(QStringList { u"--convert"_s, u"--json"_s } + options + files, QString(), 120000,
                { { u"TMPDIR"_s, temporary.path() } });
        QVERIFY2(!result.Crashed && result.ExitCode == 0, result.Err.constData());
        for (const QString &name : moving + still) {
            const QString output = folder.filePath(QFileInfo(name).completeBaseName() + u".3gp"_s);
            const qint64 size = QFileInfo(output).size();
            QVERIFY2(size > 0 && size <= limit, qPrintable(u"%1: %2 bytes"_s.arg(name).arg(size)));
            if (moving.contains(name))
                QVERIFY2(
                    double(size) >= 0.90 * double(limit), qPrintable(u"%1: %2 bytes"_s.arg(name).arg(size)));
            QCOMPARE(VideoProbe::declaredH263Level(output), 10);
            QString error;
            const double most = VideoProbe::mostBitsPerSecond(output, &error);
            QVERIFY2(
                most > 0 && most <= 64000, qPrintable(u"%1: %2 bits/s %3"_s.arg(name).arg(most).arg(error)));
        }
        QCOMPARE(FilesUnder(temporary.path()), QStringList());
    }

    // A clip too long for any picture in the limit fails before any
    // encoding, saying how much of it fits; nothing is written.
    void clipTooLongFailsAtOnce()
    {
        QTemporaryDir folder;
        QTemporaryDir temporary;
        QVERIFY(folder.isValid() && temporary.isValid());
        const QString input = folder.filePath(u"minutes.avi"_s);
        QVERIFY(QFile::copy(m_clips.filePath(u"minutes.avi"_s), input));
        const THeadlessProgram::TResult result
            = m_program.Run({ u"--convert"_s, u"--json"_s, u"--profile"_s, Mms300, input }, QString(), 120000,
                { { u"TMPDIR"_s, temporary.path() } });
        QCOMPARE(result.ExitCode, 1);
        const QJsonObject end = EndOf(JsonEvents(result.Out), input);
        QCOMPARE(end.value(u"event"_s).toString(), u"failed"_s);
        const QString reason = end.value(u"reason"_s).toString();
        QVERIFY2(reason.startsWith(u"needs at least "_s) && reason.contains(u"of this clip fits in 300 KB"_s),
            qPrintable(reason));
        QVERIFY(!QFile::exists(folder.filePath(u"minutes.3gp"_s)));
        QCOMPARE(FilesUnder(temporary.path()), QStringList());
        QFile log(m_program.LogPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains(reason.toUtf8()));
    }

    // Told to end in the first or in a second pass: no output, no pass file.
    void endedInAPass_data()
    {
        QTest::addColumn<QString>("passFile");
        QTest::newRow("first pass") << u"first.3gp"_s;
        QTest::newRow("second pass") << u"try1.3gp"_s;
    }
    void endedInAPass()
    {
        QFETCH(QString, passFile);
        QTemporaryDir folder;
        QTemporaryDir temporary;
        QVERIFY(folder.isValid() && temporary.isValid());
        const QString input = folder.filePath(u"long.avi"_s);
        QVERIFY(QFile::copy(m_clips.filePath(u"long.avi"_s), input));
        const QByteArray before = FileChecksum(input);
        QProcess program;
        QProcessEnvironment environment = m_program.Environment();
        environment.insert(u"TMPDIR"_s, temporary.path());
        program.setProcessEnvironment(environment);
        program.start(m_program.Path(), { u"--convert"_s, u"--profile"_s, Mms300, input });
        QVERIFY(program.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        const auto inPass = [&] {
            for (const QString &file : FilesUnder(temporary.path())) {
                if (file.endsWith(u'/' + passFile) && QFileInfo(temporary.filePath(file)).size() > 0)
                    return true;
            }
            return false;
        };
        while (!inPass() && program.state() == QProcess::Running && waited.elapsed() < 60000)
            program.waitForFinished(20);
        QVERIFY2(inPass(), program.readAllStandardError().constData());
        QVERIFY(::kill(pid_t(program.processId()), SIGTERM) == 0);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 128 + SIGTERM);
        QVERIFY(!QFile::exists(folder.filePath(u"long.3gp"_s)));
        QCOMPARE(FilesUnder(temporary.path()), QStringList());
        QCOMPARE(FileChecksum(input), before);
        QCOMPARE(FilesUnder(folder.path()), QStringList { u"long.avi"_s });
    }

    // A file of the user's appears at the output's name during the first
    // pass: the fitting never wrote there, so it stays as it is, and the
    // file fails saying why; the passes' folder goes.
    void usersFileAppearingDuringTheFirstPass()
    {
        QTemporaryDir folder;
        QTemporaryDir temporary;
        QVERIFY(folder.isValid() && temporary.isValid());
        const QString input = folder.filePath(u"y.avi"_s);
        const QString output = folder.filePath(u"y.3gp"_s);
        QVERIFY(QFile::copy(m_clips.filePath(u"moving.avi"_s), input));
        QProcess program;
        QProcessEnvironment environment = m_program.Environment();
        environment.insert(u"TMPDIR"_s, temporary.path());
        program.setProcessEnvironment(environment);
        program.start(m_program.Path(), { u"--convert"_s, u"--json"_s, u"--max-size"_s, u"300k"_s, input });
        QVERIFY(program.waitForStarted());
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QStringList files = FilesUnder(temporary.path());
                return std::any_of(files.begin(), files.end(),
                    [](const QString &file) { return file.endsWith(u"/first.3gp"_s); });
            },
            60000));
        const QByteArray users = "the user's own y.3gp";
        {
            QFile file(output);
            QVERIFY(file.open(QIODevice::NewOnly) && file.write(users) == users.size());
        }
        QVERIFY(program.waitForFinished(120000));
        QCOMPARE(program.exitCode(), 1);
        const QJsonObject end = EndOf(JsonEvents(program.readAllStandardOutput()), input);
        QCOMPARE(end.value(u"event"_s).toString(), u"failed"_s);
        QCOMPARE(end.value(u"reason"_s).toString(),
            u"y.3gp appeared while it was converted, and was not replaced"_s);
        QCOMPARE(FileChecksum(output), QCryptographicHash::hash(users, QCryptographicHash::Sha256));
        QCOMPARE(FilesUnder(temporary.path()), QStringList());
        QStringList left = FilesUnder(folder.path());
        left.sort();
        QCOMPARE(left, (QStringList { u"y.3gp"_s, u"y.avi"_s }));
    }

private:
    QTemporaryDir m_clips;
    THeadlessProgram m_program;
};

QTEST_GUILESS_MAIN(TestConvertFit)
#include "tst_convertfit.moc"
