// Parts of clips, converted by the built program with the real encoder: a
// time range of every file (--start, --end), and clips too long for their
// size limit split into parts that each fit or trimmed to the start that
// fits (--too-long).
#include "support/filesunder.h"
#include "support/headlessprogram.h"
#include "support/videoprobe.h"

#include <csignal>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const QString Mms300 = u"H.263 176x144, 15 fps, AAC mono 8 kHz, MMS 300 KB"_s;

// The number of video frames in `path`, counted by decoding them.
int FramesOf(const QString &path)
{
    const std::optional<QByteArray> counted = VideoProbe::run(QStringLiteral(ORVENTO_FFPROBE),
        { u"-v"_s, u"error"_s, u"-count_frames"_s, u"-select_streams"_s, u"v:0"_s, u"-show_entries"_s,
            u"stream=nb_read_frames"_s, u"-of"_s, u"csv=p=0"_s, u"file:"_s + path },
        nullptr);
    return counted ? counted->trimmed().toInt() : -1;
}

// The average colour of frame `index` of `path` (red, green, blue), and
// whether that frame is a key frame.
std::pair<QByteArray, bool> FrameOf(const QString &path, int index)
{
    const std::optional<QByteArray> pixel = VideoProbe::run(QStringLiteral(ORVENTO_FFMPEG),
        { u"-v"_s, u"error"_s, u"-i"_s, u"file:"_s + path, u"-vf"_s,
            u"select=eq(n\\,%1),scale=1:1"_s.arg(index), u"-frames:v"_s, u"1"_s, u"-pix_fmt"_s, u"rgb24"_s,
            u"-f"_s, u"rawvideo"_s, u"-"_s },
        nullptr);
    const std::optional<QByteArray> type = VideoProbe::run(QStringLiteral(ORVENTO_FFPROBE),
        { u"-v"_s, u"error"_s, u"-select_streams"_s, u"v:0"_s, u"-show_entries"_s, u"frame=pict_type"_s,
            u"-read_intervals"_s, u"%+#%1"_s.arg(index + 1), u"-of"_s, u"csv=p=0"_s, u"file:"_s + path },
        nullptr);
    return { pixel.value_or(QByteArray()), type && type->split('\n').value(index).trimmed() == "I" };
}

bool IsRed(const QByteArray &rgb)
{
    return rgb.size() == 3 && quint8(rgb.at(0)) > 200 && quint8(rgb.at(1)) < 60 && quint8(rgb.at(2)) < 60;
}
} // namespace

class TestConvertClips : public QObject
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
            { "twenty.avi", u"testsrc2=size=320x240:rate=25"_s, 20 },
            { "long.avi", u"testsrc2=size=320x240:rate=25"_s, 150 },
            { "calm.avi", u"smptebars=size=320x240:rate=25"_s, 300 },
        };
        for (const auto &clip : clips) {
            QVERIFY2(MediaClips::makeOf(m_clips.filePath(QString::fromLatin1(clip.name)), clip.picture,
                         clip.seconds, &error),
                qPrintable(error));
        }
        // A hard cut from a moving picture to plain red at 65.5 s, near
        // where the second of three parts of 100 s would end.
        QVERIFY2(MediaClips::runEncoder(
                     { u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=size=320x240:rate=25:duration=65.5"_s,
                         u"-f"_s, u"lavfi"_s, u"-i"_s, u"color=c=red:size=320x240:rate=25:duration=34.5"_s,
                         u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=440:sample_rate=22050:duration=100"_s,
                         u"-filter_complex"_s, u"[0][1]concat=n=2:v=1[v]"_s, u"-map"_s, u"[v]"_s, u"-map"_s,
                         u"2"_s, u"-c:v"_s, u"mpeg4"_s, u"-q:v"_s, u"3"_s, u"-c:a"_s, u"pcm_s16le"_s, u"-f"_s,
                         u"avi"_s, m_clips.filePath(u"scene.avi"_s) },
                     &error),
            qPrintable(error));
    }

    // Only the range is converted: the output lasts as long as the range
    // (as far as the file goes), picture and sound, and is judged against
    // the range, not the whole input.
    void range_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<double>("seconds");
        QTest::newRow("start and end")
            << QStringList { u"--start"_s, u"0:04"_s, u"--end"_s, u"0:11.5"_s } << 7.5;
        QTest::newRow("from a start") << QStringList { u"--start=15"_s } << 5.0;
        QTest::newRow("an end past the file") << QStringList { u"--start=12"_s, u"--end=1:00"_s } << 8.0;
    }
    void range()
    {
        QFETCH(QStringList, options);
        QFETCH(double, seconds);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString input = folder.filePath(u"-a \"b\" \u00e9.avi"_s);
        QVERIFY(QFile::copy(m_clips.filePath(u"twenty.avi"_s), input));
        const THeadlessProgram::TResult result = m_program.Run(
            QStringList { u"--convert"_s, u"--json"_s } + options + QStringList { u"--"_s, input });
        QVERIFY2(!result.Crashed && result.ExitCode == 0, result.Err.constData());
        const QJsonObject end = EndOf(JsonEvents(result.Out), input);
        QCOMPARE(end.value(u"event"_s).toString(), u"converted"_s);
        QVERIFY(end.value(u"checked"_s).toBool());
        QString error;
        const QList<QJsonObject> streams
            = VideoProbe::streams(folder.filePath(u"-a \"b\" \u00e9.3gp"_s), &error);
        for (const QString &type : { u"video"_s, u"audio"_s }) {
            const double length
                = VideoProbe::streamOf(streams, type).value(u"duration"_s).toString().toDouble();
            QVERIFY2(
                qAbs(length - seconds) < 0.25, qPrintable(u"%1: %2 s %3"_s.arg(type).arg(length).arg(error)));
        }
    }

    // 150 s do not fit in 300 KB: parts that each fit, each a file that
    // begins with a key frame, with picture and sound, two encoded at once;
    // together exactly the frames of the whole clip converted in one, and
    // as long. Nothing else is left behind.
    void splitIntoParts()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString input = folder.filePath(u"long \"1\" \u00e9.avi"_s);
        QVERIFY(QFile::copy(m_clips.filePath(u"long.avi"_s), input));
        const THeadlessProgram::TResult result = m_program.Run({ u"--convert"_s, u"--json"_s, u"--jobs"_s,
            u"2"_s, u"--too-long"_s, u"split"_s, u"--profile"_s, Mms300, input });
        QVERIFY2(!result.Crashed && result.ExitCode == 0, result.Err.constData());
        const QJsonObject end = EndOf(JsonEvents(result.Out), input);
        QCOMPARE(end.value(u"event"_s).toString(), u"converted"_s);
        const int parts = end.value(u"parts"_s).toInt();
        QVERIFY2(parts >= 2, result.Out.constData());
        QStringList outputs;
        for (const QJsonValue &output : end.value(u"outputs"_s).toArray())
            outputs.append(output.toString());
        QCOMPARE(outputs.size(), parts);
        int frames = 0;
        double seconds = 0;
        for (int part = 1; part <= parts; ++part) {
            const QString output = outputs.at(part - 1);
            QCOMPARE(
                QFileInfo(output).fileName(), u"long \"1\" \u00e9 (%1 of %2).3gp"_s.arg(part).arg(parts));
            QVERIFY2(QFileInfo(output).size() <= 300000, qPrintable(output));
            QVERIFY2(FrameOf(output, 0).second, qPrintable(output));
            QString error;
            const QList<QJsonObject> streams = VideoProbe::streams(output, &error);
            const double video
                = VideoProbe::streamOf(streams, u"video"_s).value(u"duration"_s).toString().toDouble();
            const double audio
                = VideoProbe::streamOf(streams, u"audio"_s).value(u"duration"_s).toString().toDouble();
            QVERIFY2(video > 0 && qAbs(audio - video) < 0.2,
                qPrintable(u"%1: %2 / %3 s"_s.arg(output).arg(video).arg(audio)));
            frames += FramesOf(output);
            seconds += video;
        }
        QVERIFY2(qAbs(seconds - 150) <= 0.5, qPrintable(QString::number(seconds)));
        // The whole clip, converted in one, has the same frames.
        QString error;
        const QString whole = folder.filePath(u"whole.3gp"_s);
        QVERIFY2(MediaClips::runEncoder({ u"-i"_s, input, u"-r"_s, u"15"_s, u"-s"_s, u"176x144"_s, u"-an"_s,
                                            u"-c:v"_s, u"h263"_s, u"-f"_s, u"3gp"_s, whole },
                     &error),
            qPrintable(error));
        QCOMPARE(frames, FramesOf(whole));
        QFile::remove(whole);
        QCOMPARE(FilesUnder(folder.path()).size(), parts + 1);
    }

    // A hard cut near where a part should end: the part ends there, the
    // next begins with the new scene.
    void cutAtTheSceneChange()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString input = folder.filePath(u"scene.avi"_s);
        QVERIFY(QFile::copy(m_clips.filePath(u"scene.avi"_s), input));
        const THeadlessProgram::TResult result = m_program.Run(
            { u"--convert"_s, u"--json"_s, u"--too-long=split"_s, u"--profile"_s, Mms300, input });
        QVERIFY2(!result.Crashed && result.ExitCode == 0, result.Err.constData());
        const QJsonObject end = EndOf(JsonEvents(result.Out), input);
        QCOMPARE(end.value(u"parts"_s).toInt(), 3);
        const QString second = end.value(u"outputs"_s).toArray().at(1).toString();
        const QString third = end.value(u"outputs"_s).toArray().at(2).toString();
        const std::pair<QByteArray, bool> last = FrameOf(second, FramesOf(second) - 1);
        const std::pair<QByteArray, bool> first = FrameOf(third, 0);
        QVERIFY2(!IsRed(last.first), last.first.toHex().constData());
        QVERIFY2(IsRed(first.first), first.first.toHex().constData());
        // The cut is on the change: the first two parts last until it.
        QString error;
        double before = 0;
        for (int part = 0; part < 2; ++part) {
            const QString output = end.value(u"outputs"_s).toArray().at(part).toString();
            before += VideoProbe::streamOf(VideoProbe::streams(output, &error), u"video"_s)
                          .value(u"duration"_s)
                          .toString()
                          .toDouble();
        }
        QVERIFY2(before >= 65.5 && before < 65.5 + 1.0 / 15 + 1e-3, qPrintable(QString::number(before)));
    }

    // Trimmed: the start that fits, ending at a cut in its last seconds;
    // the row says what was kept, and the output is as long.
    void trimToTheStart()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString input = folder.filePath(u"-calm.avi"_s);
        QVERIFY(QFile::copy(m_clips.filePath(u"calm.avi"_s), input));
        const THeadlessProgram::TResult result = m_program.Run({ u"--convert"_s, u"--json"_s, u"--too-long"_s,
            u"trim"_s, u"--profile"_s, Mms300, u"--"_s, input });
        QVERIFY2(!result.Crashed && result.ExitCode == 0, result.Err.constData());
        const QJsonObject end = EndOf(JsonEvents(result.Out), input);
        QCOMPARE(end.value(u"event"_s).toString(), u"converted"_s);
        const QString note = end.value(u"note"_s).toString();
        const QRegularExpressionMatch kept
            = QRegularExpression(u"^kept 0:00\u2013(\\d+):(\\d\\d) of 5:00$"_s).match(note);
        QVERIFY2(kept.hasMatch(), qPrintable(note));
        const int keptSeconds = kept.captured(1).toInt() * 60 + kept.captured(2).toInt();
        QVERIFY2(keptSeconds > 20 && keptSeconds < 120, qPrintable(note));
        const QString output = folder.filePath(u"-calm.3gp"_s);
        QVERIFY(QFileInfo(output).size() <= 300000);
        QString error;
        const double length = VideoProbe::streamOf(VideoProbe::streams(output, &error), u"video"_s)
                                  .value(u"duration"_s)
                                  .toString()
                                  .toDouble();
        QVERIFY2(length >= keptSeconds && length < keptSeconds + 1, qPrintable(QString::number(length)));
    }

    // Told to end while the second part converts: no part and no work file
    // is left, in the folder or in the temporary one.
    void endedInThePartsWork()
    {
        QTemporaryDir folder;
        QTemporaryDir temporary;
        QVERIFY(folder.isValid() && temporary.isValid());
        const QString input = folder.filePath(u"long.avi"_s);
        QVERIFY(QFile::copy(m_clips.filePath(u"long.avi"_s), input));
        QProcess program;
        QProcessEnvironment environment = m_program.Environment();
        environment.insert(u"TMPDIR"_s, temporary.path());
        program.setProcessEnvironment(environment);
        program.start(
            m_program.Path(), { u"--convert"_s, u"--too-long=split"_s, u"--profile"_s, Mms300, input });
        QVERIFY(program.waitForStarted());
        const auto secondPart = [&] {
            const QStringList files = FilesUnder(folder.path());
            return std::any_of(files.cbegin(), files.cend(),
                [](const QString &file) { return file.startsWith(u".long (2 of "_s); });
        };
        QVERIFY2(QTest::qWaitFor([&] { return secondPart() || program.state() != QProcess::Running; }, 60000),
            program.readAllStandardError().constData());
        QVERIFY(secondPart());
        QVERIFY(::kill(pid_t(program.processId()), SIGTERM) == 0);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitCode(), 128 + SIGTERM);
        QCOMPARE(FilesUnder(folder.path()), QStringList { u"long.avi"_s });
        QCOMPARE(FilesUnder(temporary.path()), QStringList());
    }

    // A clip whose data ends before its header says: the parts past the
    // data fail, the file fails with the part's reason, and the parts that
    // converted go too.
    void failedPartFailsTheFile()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString input = folder.filePath(u"cut.avi"_s);
        QFile whole(m_clips.filePath(u"long.avi"_s));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        QFile cut(input);
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write(whole.read(whole.size() * 4 / 10));
        cut.close();
        const THeadlessProgram::TResult result = m_program.Run(
            { u"--convert"_s, u"--json"_s, u"--too-long=split"_s, u"--profile"_s, Mms300, input });
        QCOMPARE(result.ExitCode, 1);
        const QJsonObject end = EndOf(JsonEvents(result.Out), input);
        QCOMPARE(end.value(u"event"_s).toString(), u"failed"_s);
        QVERIFY2(end.value(u"reason"_s).toString().startsWith(u"part "_s),
            qPrintable(end.value(u"reason"_s).toString()));
        QCOMPARE(FilesUnder(folder.path()), QStringList { u"cut.avi"_s });
    }

private:
    QTemporaryDir m_clips;
    THeadlessProgram m_program;
};

QTEST_GUILESS_MAIN(TestConvertClips)
#include "tst_convertclips.moc"
