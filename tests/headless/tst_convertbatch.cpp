// orvento --convert, the built program run as a script runs it (no
// display, no bus): real clips, a broken one, outputs that exist, the JSON
// events, hostile names, folders, and the lines that are no use.
#include "support/headlessprogram.h"
#include "support/mediaclips.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTest>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using MediaClips::Kind;

Q_DECLARE_METATYPE(Kind)

namespace {
const QByteArray UsersOwnBytes = "the user's own file, not a video";

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The head of a real clip: the system still takes it for a video, and the
// encoder gives up early.
bool MakeBroken(const QString &from, const QString &path)
{
    QFile clip(from);
    return clip.open(QIODevice::ReadOnly) && WriteFile(path, clip.read(clip.size() / 8));
}

QStringList Lines(const QByteArray &text)
{
    return QString::fromLocal8Bit(text).split(u'\n', Qt::SkipEmptyParts);
}
} // namespace

class TestConvertBatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_program.IsReady());
        QVERIFY(m_clips.isValid());
        QString error;
        QVERIFY2(MediaClips::make(m_clips.filePath(u"avi.avi"_s), Kind::Avi, 2.0, &error), qPrintable(error));
        QVERIFY2(MediaClips::make(m_clips.filePath(u"wmv.wmv"_s), Kind::Wmv, 2.0, &error), qPrintable(error));
    }

    // A batch of good clips, a broken one and one whose output exists, under
    // each answer to existing outputs: every file ends with the event and
    // reason it deserves, the user's file is replaced only when asked, and
    // the exit code says that not everything converted.
    void existingOutputs_data()
    {
        QTest::addColumn<QStringList>("option");
        QTest::addColumn<QString>("existingEvent");
        QTest::addColumn<QString>("existingReason");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("no choice: fails")
            << QStringList() << u"failed"_s << u"the output exists; not replaced"_s << false;
        QTest::newRow("--skip-existing") << QStringList { u"--skip-existing"_s } << u"skipped"_s
                                         << u"the output exists; skipped"_s << false;
        QTest::newRow("--overwrite") << QStringList { u"--overwrite"_s } << u"converted"_s << QString()
                                     << true;
    }
    void existingOutputs()
    {
        QFETCH(QStringList, option);
        QFETCH(QString, existingEvent);
        QFETCH(QString, existingReason);
        QFETCH(bool, replaced);

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString good = folder.filePath(u"good.avi"_s);
        const QString other = folder.filePath(u"other.wmv"_s);
        const QString broken = folder.filePath(u"broken.avi"_s);
        const QString existing = folder.filePath(u"existing.avi"_s);
        QVERIFY(QFile::copy(m_clips.filePath(u"avi.avi"_s), good));
        QVERIFY(QFile::copy(m_clips.filePath(u"wmv.wmv"_s), other));
        QVERIFY(QFile::copy(m_clips.filePath(u"avi.avi"_s), existing));
        QVERIFY(MakeBroken(m_clips.filePath(u"avi.avi"_s), broken));
        QVERIFY(WriteFile(folder.filePath(u"existing.3gp"_s), UsersOwnBytes));
        const QByteArray brokenBefore = FileChecksum(broken);

        const auto result = m_program.Run(QStringList { u"--convert"_s, u"--json"_s } + option
            + QStringList { good, broken, existing, other });
        QVERIFY(!result.Crashed);
        QCOMPARE(result.ExitCode, 1);
        QString badLine;
        const QList<QJsonObject> events = JsonEvents(result.Out, &badLine);
        QVERIFY2(!events.isEmpty(), qPrintable(badLine));

        for (const QString &file : { good, other }) {
            const QJsonObject end = EndOf(events, file);
            QCOMPARE(end.value(u"event"_s).toString(), u"converted"_s);
            const QString output = end.value(u"output"_s).toString();
            QCOMPARE(output, file.left(file.lastIndexOf(u'.')) + u".3gp"_s);
            QVERIFY(QFileInfo(output).size() > 0);
            const auto started = QDateTime::fromString(end.value(u"started"_s).toString(), Qt::ISODateWithMs);
            const auto ended = QDateTime::fromString(end.value(u"ended"_s).toString(), Qt::ISODateWithMs);
            QVERIFY(started.isValid() && ended.isValid() && started <= ended);
            QVERIFY(end.value(u"seconds"_s).toDouble() >= 0);
        }
        // The broken clip reached the encoder and failed the check: no
        // output left, its line in the log, the input as it was.
        const QJsonObject brokenEnd = EndOf(events, broken);
        QCOMPARE(brokenEnd.value(u"event"_s).toString(), u"failed"_s);
        QVERIFY(!brokenEnd.value(u"reason"_s).toString().isEmpty());
        QVERIFY(!QFile::exists(folder.filePath(u"broken.3gp"_s)));
        QCOMPARE(FileChecksum(broken), brokenBefore);
        QFile log(m_program.LogPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logged = QString::fromLocal8Bit(log.readAll());
        QVERIFY2(logged.contains(broken + u" Encode failed"_s), qPrintable(logged));
        QVERIFY(!logged.contains(good));

        const QJsonObject existingEnd = EndOf(events, existing);
        QCOMPARE(existingEnd.value(u"event"_s).toString(), existingEvent);
        QCOMPARE(existingEnd.value(u"reason"_s).toString(), existingReason);
        QFile output(folder.filePath(u"existing.3gp"_s));
        QVERIFY(output.open(QIODevice::ReadOnly));
        QCOMPARE(output.readAll() != UsersOwnBytes, replaced);

        // Every event names its file and output; each file started at most
        // once, and the files that reached no encoder never started.
        for (const QJsonObject &event : events) {
            QVERIFY(!event.value(u"file"_s).toString().isEmpty());
            QVERIFY(!event.value(u"output"_s).toString().isEmpty());
        }
        const auto startsOf = [&events](const QString &file) {
            return std::count_if(events.begin(), events.end(), [&file](const QJsonObject &event) {
                return event.value(u"event"_s) == u"started"_s && event.value(u"file"_s) == file;
            });
        };
        QCOMPARE(startsOf(good), 1);
        QCOMPARE(startsOf(existing), replaced ? 1 : 0);

        // Standard error names each file's end with its reason, and counts.
        const QStringList lines = Lines(result.Err);
        QVERIFY2(
            lines.contains(u"orvento: failed %1: %2"_s.arg(broken, brokenEnd.value(u"reason"_s).toString())),
            result.Err.constData());
        QVERIFY2(lines.last().startsWith(u"orvento: %1 converted"_s.arg(replaced ? 3 : 2)),
            result.Err.constData());
    }

    // Everything converted: exit code 0. A folder gives its files; hostile
    // names reach the encoder as names, and come back intact in the events.
    void folderAndHostileNames()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QStringList names { u"-y.avi"_s, u"quote\".avi"_s, u"$(touch pwned).avi"_s, u"new\nline.avi"_s,
            u"видео ü.avi"_s, u"-i x.avi"_s };
        for (const QString &name : names)
            QVERIFY(QFile::copy(m_clips.filePath(u"avi.avi"_s), folder.filePath(name)));

        // Relative to the working directory, as a shell passes them.
        const auto result = m_program.Run(
            { u"--convert"_s, u"--json"_s, u"--jobs"_s, u"2"_s, u"--"_s, u"."_s }, folder.path());
        QVERIFY(!result.Crashed);
        QCOMPARE(result.ExitCode, 0);
        const QList<QJsonObject> events = JsonEvents(result.Out);
        for (const QString &name : names) {
            const QString file = QDir(folder.path()).filePath(name);
            const QJsonObject end = EndOf(events, file);
            QVERIFY2(end.value(u"event"_s) == u"converted"_s, qPrintable(name));
            const QString output = end.value(u"output"_s).toString();
            QCOMPARE(QFileInfo(output).fileName(), name.left(name.lastIndexOf(u'.')) + u".3gp"_s);
            QVERIFY2(QFileInfo(output).size() > 0, qPrintable(output));
        }
        QVERIFY(!QFile::exists(folder.filePath(u"pwned"_s)));
        QVERIFY(!QFile::exists(m_program.FolderPath() + u"/pwned"_s));
        // One line an event: the line break in a name is written as an
        // escape, and no work file stays.
        for (const QString &line : Lines(result.Err))
            QVERIFY2(line.startsWith(u"orvento: "_s), qPrintable(line));
        QVERIFY2(QString::fromLocal8Bit(result.Err).contains(u"new\\nline.avi"_s), result.Err.constData());
        QCOMPARE(QDir(folder.path()).entryList({ u".*"_s }, QDir::Files | QDir::Hidden), QStringList());
    }

    // x.avi and x.mp4 of one folder both make x.3gp: the first writes it,
    // the second fails at its turn naming the first, at once, side by side
    // or fitted; the output is the first one's, complete.
    void twoFilesOfOneOutput_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("two jobs") << QStringList { u"--jobs"_s, u"2"_s };
        QTest::newRow("two jobs, fitted") << QStringList { u"--jobs"_s, u"2"_s, u"--max-size"_s, u"300k"_s };
    }
    void twoFilesOfOneOutput()
    {
        QFETCH(QStringList, options);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString avi = folder.filePath(u"x.avi"_s);
        const QString mp4 = folder.filePath(u"x.mp4"_s);
        QVERIFY(QFile::copy(m_clips.filePath(u"avi.avi"_s), avi));
        QVERIFY(QFile::copy(m_clips.filePath(u"wmv.wmv"_s), mp4));
        QElapsedTimer took;
        took.start();
        const auto result
            = m_program.Run(QStringList { u"--convert"_s, u"--json"_s } + options + QStringList { avi, mp4 });
        QVERIFY(!result.Crashed);
        QCOMPARE(result.ExitCode, 1);
        const QList<QJsonObject> events = JsonEvents(result.Out);
        QCOMPARE(EndOf(events, avi).value(u"event"_s).toString(), u"converted"_s);
        const QJsonObject second = EndOf(events, mp4);
        QCOMPARE(second.value(u"event"_s).toString(), u"failed"_s);
        QCOMPARE(second.value(u"reason"_s).toString(), u"x.avi writes the same output x.3gp in this batch"_s);
        QVERIFY(!second.contains(u"started"_s));
        const QString output = folder.filePath(u"x.3gp"_s);
        QVERIFY(QFileInfo(output).size() > 0);
        QVERIFY2(took.elapsed() < 50000, "a stall of the encoder");
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
            (QStringList { u"x.3gp"_s, u"x.avi"_s, u"x.mp4"_s }));
    }

    // A FIFO, by name or in a folder, would keep the run waiting for ever:
    // it fails at once with its reason, and the rest converts.
    void fifoFailsAtOnce()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString inside = folder.filePath(u"inside"_s);
        QVERIFY(QDir().mkdir(inside));
        const QString named = folder.filePath(u"named.avi"_s);
        const QString found = inside + u"/found.avi"_s;
        const QString good = inside + u"/good.avi"_s;
        for (const QString &fifo : { named, found })
            QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(QFile::copy(m_clips.filePath(u"avi.avi"_s), good));
        const auto result = m_program.Run({ u"--convert"_s, u"--json"_s, named, inside }, QString(), 60000);
        QVERIFY(!result.Crashed);
        QCOMPARE(result.ExitCode, 1);
        const QList<QJsonObject> events = JsonEvents(result.Out);
        for (const QString &fifo : { named, found }) {
            const QJsonObject end = EndOf(events, fifo);
            QCOMPARE(end.value(u"event"_s).toString(), u"failed"_s);
            QCOMPARE(
                end.value(u"reason"_s).toString(), u"it is not a regular file; only files are converted"_s);
        }
        QCOMPARE(EndOf(events, good).value(u"event"_s).toString(), u"converted"_s);
        QVERIFY(!QFile::exists(folder.filePath(u"named.3gp"_s)));
    }

    // An output whose check could not be made (MediaInfo over its time
    // limit on a damaged input) is kept, but not reported as verified: its
    // own state in the event, the line and the summary, and exit code 1.
    void outputThatCannotBeChecked()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString damaged = folder.filePath(u"damaged.mp4"_s);
        QVERIFY(QFile::copy(
            QStringLiteral(ORVENTO_SOURCE_DIR "/tests/data/damaged-slow-mediainfo.3gp"), damaged));
        const auto result = m_program.Run({ u"--convert"_s, u"--json"_s, damaged });
        QVERIFY(!result.Crashed);
        QCOMPARE(result.ExitCode, 1);
        const QJsonObject end = EndOf(JsonEvents(result.Out), damaged);
        QCOMPARE(end.value(u"event"_s).toString(), u"converted"_s);
        QCOMPARE(end.value(u"checked"_s), QJsonValue(false));
        QVERIFY2(end.value(u"reason"_s).toString().contains(u"could not be read in time"_s),
            qPrintable(end.value(u"reason"_s).toString()));
        QVERIFY(QFileInfo(folder.filePath(u"damaged.3gp"_s)).size() > 0);
        const QStringList lines = Lines(result.Err);
        QVERIFY2(lines.contains(u"orvento: converted %1 -> %2, not checked: %3"_s.arg(
                     damaged, folder.filePath(u"damaged.3gp"_s), end.value(u"reason"_s).toString())),
            result.Err.constData());
        QCOMPARE(lines.last(), u"orvento: 0 converted, 0 failed, 0 skipped, 1 converted but not checked"_s);
    }

    // Files that never reach the encoder are named with their reason: a
    // name that names nothing, something the system cannot play, a ".wav",
    // and a ".3gp" that would be its own output.
    void filesThatAreNotConverted()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString missing = folder.filePath(u"missing.avi"_s);
        const QString text = folder.filePath(u"notes.avi"_s);
        const QString wav = folder.filePath(u"sound.wav"_s);
        const QString own = folder.filePath(u"phone.3gp"_s);
        QVERIFY(WriteFile(text, UsersOwnBytes));
        QVERIFY(WriteFile(wav, UsersOwnBytes));
        QVERIFY(QFile::copy(m_clips.filePath(u"avi.avi"_s), folder.filePath(u"source.avi"_s)));
        // The program's own output first, then the same file given as input.
        QVERIFY(m_program.Run({ u"--convert"_s, folder.filePath(u"source.avi"_s) }).ExitCode == 0);
        QVERIFY(QFile::rename(folder.filePath(u"source.3gp"_s), own));
        const QByteArray ownBefore = FileChecksum(own);

        const auto result = m_program.Run({ u"--convert"_s, u"--json"_s, missing, text, wav, own });
        QCOMPARE(result.ExitCode, 1);
        const QList<QJsonObject> events = JsonEvents(result.Out);
        const QList<std::pair<QString, QString>> expected { { missing, u"failed"_s }, { text, u"failed"_s },
            { wav, u"skipped"_s }, { own, u"skipped"_s } };
        for (const auto &[file, event] : expected) {
            const QJsonObject end = EndOf(events, file);
            QVERIFY2(end.value(u"event"_s) == event, qPrintable(file));
            QVERIFY2(!end.value(u"reason"_s).toString().isEmpty(), qPrintable(file));
        }
        QCOMPARE(EndOf(events, own).value(u"reason"_s).toString(), u"the input is its own output; skipped"_s);
        QCOMPARE(FileChecksum(own), ownBefore);
        QVERIFY(!QFile::exists(folder.filePath(u"notes.3gp"_s)));
    }

    // Lines that cannot be carried out: one line on standard error that
    // names the fault, nothing converted, exit code 2. A folder that gives
    // no file says so first.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("notice");
        QTest::newRow("unknown profile")
            << QStringList { u"--convert"_s, u"--profile"_s, u"No such"_s, u"@clip"_s } << u"\"No such\""_s
            << QString();
        QTest::newRow("empty folder")
            << QStringList { u"--convert"_s, u"@empty"_s } << u"nothing to convert"_s
            << u"orvento: no files in the folder @empty"_s;
        QTest::newRow("unknown option")
            << QStringList { u"--convert"_s, u"--fast"_s, u"@clip"_s } << u"'fast'"_s << QString();
        QTest::newRow("bad jobs") << QStringList { u"--convert"_s, u"--jobs"_s, u"many"_s, u"@clip"_s }
                                  << u"\"many\""_s << QString();
        QTest::newRow("no files") << QStringList { u"--convert"_s } << u"needs files"_s << QString();
    }
    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, named);
        QFETCH(QString, notice);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString clip = folder.filePath(u"clip.avi"_s);
        QVERIFY(QFile::copy(m_clips.filePath(u"avi.avi"_s), clip));
        QVERIFY(QDir(folder.path()).mkdir(u"empty"_s));
        arguments.replaceInStrings(u"@clip"_s, clip);
        arguments.replaceInStrings(u"@empty"_s, folder.filePath(u"empty"_s));

        const auto result = m_program.Run(arguments);
        QVERIFY(!result.Crashed);
        QCOMPARE(result.ExitCode, 2);
        QVERIFY(result.Out.isEmpty());
        QStringList lines = Lines(result.Err);
        if (!notice.isEmpty())
            QCOMPARE(lines.takeFirst(), notice.replace(u"@empty"_s, folder.filePath(u"empty"_s)));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(named), qPrintable(lines.first()));
        QVERIFY2(lines.first().contains(u"--"_s), qPrintable(lines.first()));
        QVERIFY(!QFile::exists(folder.filePath(u"clip.3gp"_s)));
    }

    // The profiles offered are the panel's; the one chosen reaches the
    // encoder (its picture size is in the output).
    void profiles()
    {
        const auto listed = m_program.Run({ u"--list-profiles"_s });
        QCOMPARE(listed.ExitCode, 0);
        const QStringList names = Lines(listed.Out);
        QVERIFY(names.size() >= 2);
        QVERIFY(names.contains(u"H.263 352x288, 15 fps, AAC mono 16 kHz"_s));

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString clip = folder.filePath(u"clip.avi"_s);
        QVERIFY(QFile::copy(m_clips.filePath(u"avi.avi"_s), clip));
        const auto result = m_program.Run(
            { u"--convert"_s, u"--profile"_s, u"H.263 352x288, 15 fps, AAC mono 16 kHz"_s, clip });
        QCOMPARE(result.ExitCode, 0);
        QProcess probe;
        probe.start(QStringLiteral(ORVENTO_FFPROBE),
            { u"-v"_s, u"error"_s, u"-select_streams"_s, u"v:0"_s, u"-show_entries"_s,
                u"stream=width,height"_s, u"-of"_s, u"csv=p=0"_s, folder.filePath(u"clip.3gp"_s) });
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.readAllStandardOutput().trimmed(), "352,288"_ba);
    }

private:
    THeadlessProgram m_program;
    QTemporaryDir m_clips;
};

QTEST_GUILESS_MAIN(TestConvertBatch)
#include "tst_convertbatch.moc"
