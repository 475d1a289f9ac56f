// orvento --convert told to end mid-file (Ctrl+C, kill, a closed terminal):
// the encoder stops, its unfinished output goes, the input and what was
// converted stay, and the exit code names the signal. A run killed outright
// leaves no file under the output's name, and its rerun converts the file.
#include "support/headlessprogram.h"
#include "support/mediaclips.h"
#include "support/workfiles.h"

#include <algorithm>
#include <csignal>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
} // namespace

class TestConvertSignals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_program.IsReady());
        QVERIFY(m_clips.isValid());
        QString error;
        QVERIFY2(MediaClips::makeBusy(m_clips.filePath(u"long.avi"_s), &error), qPrintable(error));
        QVERIFY2(MediaClips::make(m_clips.filePath(u"short.avi"_s), MediaClips::Kind::Avi, 1.0, &error),
            qPrintable(error));
    }

    void stoppedMidFile_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGTERM") << int(SIGTERM) << u"SIGTERM"_s;
        QTest::newRow("SIGINT") << int(SIGINT) << u"SIGINT"_s;
        QTest::newRow("SIGHUP") << int(SIGHUP) << u"SIGHUP"_s;
    }
    void stoppedMidFile()
    {
        QFETCH(int, signalNumber);
        QFETCH(QString, name);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString first = folder.filePath(u"first.avi"_s);
        const QString busy = folder.filePath(u"busy.avi"_s);
        const QString never = folder.filePath(u"never.avi"_s);
        QVERIFY(QFile::copy(m_clips.filePath(u"short.avi"_s), first));
        QVERIFY(QFile::copy(m_clips.filePath(u"long.avi"_s), busy));
        QVERIFY(QFile::copy(m_clips.filePath(u"short.avi"_s), never));
        const QByteArray busyBefore = FileChecksum(busy);

        QProcess program;
        program.setProcessEnvironment(m_program.Environment());
        program.start(m_program.Path(), { u"--convert"_s, u"--json"_s, first, busy, never });
        QVERIFY(program.waitForStarted());
        // Once the long clip's encoder has written part of its output.
        const QString busyOutput = folder.filePath(u"busy.3gp"_s);
        QByteArray out;
        QElapsedTimer waited;
        waited.start();
        while (!(out.contains("\"started\"") && out.contains("busy.avi") && WorkFileSize(busyOutput) > 0)
            && program.state() == QProcess::Running && waited.elapsed() < 60000) {
            program.waitForReadyRead(50);
            out += program.readAllStandardOutput();
        }
        // Written under a hidden name of its own, never the output's.
        QVERIFY2(WorkFileSize(busyOutput) > 0, out.constData());
        QVERIFY(!QFile::exists(busyOutput));
        QCOMPARE(program.state(), QProcess::Running);
        QVERIFY(::kill(pid_t(program.processId()), signalNumber) == 0);
        QVERIFY(program.waitForFinished(20000));
        out += program.readAllStandardOutput();
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 128 + signalNumber);

        QVERIFY2(!QFile::exists(busyOutput), "the unfinished output was left");
        QCOMPARE(WorkFilesOf(busyOutput), QStringList());
        QCOMPARE(FileChecksum(busy), busyBefore);
        QVERIFY(QFileInfo(folder.filePath(u"first.3gp"_s)).size() > 0);
        QVERIFY(!QFile::exists(folder.filePath(u"never.3gp"_s)));

        const QList<QJsonObject> events = JsonEvents(out);
        QCOMPARE(EndOf(events, first).value(u"event"_s).toString(), u"converted"_s);
        const QJsonObject stopped = EndOf(events, busy);
        QCOMPARE(stopped.value(u"event"_s).toString(), u"stopped"_s);
        QVERIFY2(stopped.value(u"reason"_s).toString().contains(name),
            qPrintable(stopped.value(u"reason"_s).toString()));
        QVERIFY(EndOf(events, never).isEmpty());
        // No encoder outlives the program.
        QTRY_VERIFY_WITH_TIMEOUT(!EncoderRunsOn(busy), 5000);
    }

    // SIGKILL mid-file: nothing can run then, but nothing broken carries the
    // output's name either; the rerun docs/COMMAND-LINE.md gives for a half-done
    // batch (--skip-existing) converts the file, sweeps what the killed run
    // left and ends with 0.
    void killedRunIsRedone()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString busy = folder.filePath(u"long clip.avi"_s);
        QVERIFY(QFile::copy(m_clips.filePath(u"long.avi"_s), busy));
        const QString output = folder.filePath(u"long clip.3gp"_s);
        QProcess program;
        program.setProcessEnvironment(m_program.Environment());
        program.start(m_program.Path(), { u"--convert"_s, busy });
        QVERIFY(program.waitForStarted());
        QVERIFY(QTest::qWaitFor([&output] { return WorkFileSize(output) > 0; }, 60000));
        QVERIFY(::kill(pid_t(program.processId()), SIGKILL) == 0);
        QVERIFY(program.waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!EncoderRunsOn(busy), 5000);
        QVERIFY(!QFileInfo::exists(output));
        QCOMPARE(WorkFilesOf(output).size(), 1);

        const auto rerun = m_program.Run({ u"--convert"_s, u"--skip-existing"_s, busy });
        QVERIFY(!rerun.Crashed);
        QCOMPARE(rerun.ExitCode, 0);
        QVERIFY(QFileInfo(output).size() > 0);
        QCOMPARE(WorkFilesOf(output), QStringList());
    }

    // Told to end while the output of an encoder that has ended is being
    // checked: the output goes, unchecked, and the event says so. The
    // encoder is a stand-in that copies a damaged clip as its output, which
    // MediaInfo then reads for seconds of work.
    void stoppedWhileChecking()
    {
        THeadlessProgram checking;
        QVERIFY(checking.IsReady());
        QVERIFY(checking.WriteSettings({ "Encoder=" HELPER_SCRIPTEDENCODER }));
        QVERIFY(WriteFile(checking.FolderPath() + u"/ConvertProfiles.xml"_s, R"(<?xml version="1.0"?>
<ProfilesDef version="1.0"><Kinds KindName="3GP"><Profile>
  <Name>Copy</Name><Description/><Comment/><VideoFormat>tick</VideoFormat><FileType>3gp</FileType>
  <FrameRate>1</FrameRate><FrameSize>176x144</FrameSize><Width>176</Width><Height>144</Height>
  <AudioFormat>aac</AudioFormat><Frequency>8000</Frequency><Channel>1</Channel>
</Profile></Kinds></ProfilesDef>
)"));
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString damaged = folder.filePath(u"damaged.mp4"_s);
        QVERIFY(QFile::copy(
            QStringLiteral(ORVENTO_SOURCE_DIR "/tests/data/damaged-slow-mediainfo.3gp"), damaged));
        const QString output = folder.filePath(u"damaged.3gp"_s);
        QProcess program;
        program.setProcessEnvironment(checking.Environment());
        program.start(checking.Path(), { u"--convert"_s, u"--json"_s, damaged });
        QVERIFY(program.waitForStarted());
        // The stand-in writes its output whole at its end.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return WorkFileSize(output) == QFileInfo(damaged).size()
                    && !EncoderRunsOn(damaged, u"helper_scriptedencoder"_s);
            },
            30000));
        // The program learns of the encoder's end within a moment; reading
        // the output takes seconds of work more.
        QTest::qWait(1000);
        QCOMPARE(program.state(), QProcess::Running);
        QVERIFY(::kill(pid_t(program.processId()), SIGTERM) == 0);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitCode(), 128 + SIGTERM);
        const QJsonObject end = EndOf(JsonEvents(program.readAllStandardOutput()), damaged);
        QCOMPARE(end.value(u"event"_s).toString(), u"stopped"_s);
        QCOMPARE(end.value(u"reason"_s).toString(),
            u"stopped by SIGTERM while its output was being checked; the output was deleted unchecked"_s);
        QVERIFY(!QFileInfo::exists(output));
        QCOMPARE(WorkFilesOf(output), QStringList());
    }

    // On a terminal, standard error also shows how far the file is, rising;
    // piped, it does not.
    void percentageOnATerminal()
    {
        const QString script = QStandardPaths::findExecutable(u"script"_s);
        QVERIFY2(!script.isEmpty(), "script (util-linux) is missing");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString clip = folder.filePath(u"long.avi"_s);
        QVERIFY(QFile::copy(m_clips.filePath(u"long.avi"_s), clip));
        const QString command = u"'%1' --convert '%2'"_s.arg(m_program.Path(), clip);

        QProcess terminal;
        terminal.setProcessEnvironment(m_program.Environment());
        terminal.start(script, { u"-qec"_s, command, u"/dev/null"_s });
        QVERIFY(terminal.waitForFinished(120000));
        QCOMPARE(terminal.exitCode(), 0);
        const QRegularExpression percentage(
            u"^orvento: "_s + QRegularExpression::escape(clip) + u" (\\d+)%\r?$"_s,
            QRegularExpression::MultilineOption);
        QList<int> seen;
        for (const auto &match :
            percentage.globalMatch(QString::fromLocal8Bit(terminal.readAllStandardOutput())))
            seen.append(match.captured(1).toInt());
        QVERIFY(!seen.isEmpty());
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        QVERIFY(seen.last() <= 100);

        QVERIFY(QFile::remove(folder.filePath(u"long.3gp"_s)));
        const auto piped = m_program.Run({ u"--convert"_s, clip });
        QCOMPARE(piped.ExitCode, 0);
        QVERIFY2(!piped.Err.contains("%"), piped.Err.constData());
    }

private:
    // Whether a process (whose program's name ends in `program`, when one
    // is given) still has `input` on its command line.
    static bool EncoderRunsOn(const QString &input, const QString &program = QString())
    {
        const QDir proc(u"/proc"_s);
        for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile commandLine(proc.filePath(entry) + u"/cmdline"_s);
            if (!commandLine.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> arguments = commandLine.readAll().split('\0');
            if (arguments.contains(input.toLocal8Bit())
                && (program.isEmpty() || arguments.first().endsWith(program.toLocal8Bit())))
                return true;
        }
        return false;
    }

    THeadlessProgram m_program;
    QTemporaryDir m_clips;
};

QTEST_GUILESS_MAIN(TestConvertSignals)
#include "tst_convertsignals.moc"
