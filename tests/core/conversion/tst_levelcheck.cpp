// What a 3GP file tells a phone's decoder about its video, read back from
// outputs of the real encoder: the level it declares, its picture, and its
// bits over any two seconds, and the level byte the program writes into an
// H.263 file; broken files read as nothing, never as a crash.
#include "base/workfile.h"
#include "core/conversion/levelcheck.h"
#include "core/media/mp4boxes.h"
#include "core/profiles/codeclevel.h"
#include "support/videoprobe.h"

#include <algorithm>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// A moving, noisy picture: hard for the encoder, so that its rate is what
// its rate control makes of it.
const QString BusyPicture = u"testsrc2=size=%1:rate=%2,noise=alls=30:allf=t"_s;

// Runs `program` to its end; its standard output, or nothing on failure
// (with what it said in `error`).
std::optional<QByteArray> Run(const QString &program, const QStringList &arguments, QString *error)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        *error = QString::fromLocal8Bit(process.readAllStandardError().right(2000));
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

} // namespace

class TestLevelCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void readsWhatTheFileDeclares_data();
    void readsWhatTheFileDeclares();
    void declaresTheLevelOfAnH263File();
    void breaches_data();
    void breaches();
    void brokenFilesReadAsNothing_data();
    void brokenFilesReadAsNothing();
    void truncatedAndDamagedOutputs();

private:
    // Encodes 6 s of the busy picture at `size` and `rate` with `codec`
    // options into `name` in the test's folder.
    QString Encode(const QString &name, const QString &size, const QString &rate, const QStringList &codec);

    QTemporaryDir m_dir;
};

QString TestLevelCheck::Encode(
    const QString &name, const QString &size, const QString &rate, const QStringList &codec)
{
    const QString path = m_dir.filePath(name);
    QString error;
    const QStringList arguments = QStringList { u"-nostdin"_s, u"-y"_s, u"-v"_s, u"error"_s, u"-f"_s,
        u"lavfi"_s, u"-i"_s, BusyPicture.arg(size, rate), u"-t"_s, u"6"_s }
        + codec + QStringList { u"-an"_s, u"-f"_s, u"3gp"_s, path };
    if (!Run(QStringLiteral(ORVENTO_FFMPEG), arguments, &error))
        return u"encoder failed: "_s + error;
    return path;
}

void TestLevelCheck::readsWhatTheFileDeclares_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<QStringList>("codec");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("declared");
    QTest::addColumn<double>("frameRate");

    // The encoder's muxer writes level 10 into every H.263 file.
    QTest::newRow("H.263 QCIF") << u"176x144"_s << QStringList { u"-c:v"_s, u"h263"_s, u"-b:v"_s, u"200k"_s }
                                << u"s263"_s << 10 << 15.0;
    QTest::newRow("H.263 CIF") << u"352x288"_s << QStringList { u"-c:v"_s, u"h263"_s, u"-b:v"_s, u"300k"_s }
                               << u"s263"_s << 10 << 15.0;
    QTest::newRow("MPEG-4 at its defaults")
        << u"320x240"_s << QStringList { u"-c:v"_s, u"mpeg4"_s } << u"mp4v"_s << 1 << 15.0;
    QStringList level3 { u"-c:v"_s, u"mpeg4"_s };
    level3 += LevelArguments(*FindCodecLevel(u"mpeg4"_s, u"3"_s));
    QTest::newRow("MPEG-4 Simple Profile level 3") << u"320x240"_s << level3 << u"mp4v"_s << 3 << 15.0;
}

void TestLevelCheck::readsWhatTheFileDeclares()
{
    QFETCH(QString, size);
    QFETCH(QStringList, codec);
    QFETCH(QString, entry);
    QFETCH(int, declared);
    QFETCH(double, frameRate);

    const QString path = Encode(u"read.3gp"_s, size, u"15"_s, codec);
    const std::optional<TVideoTrackFacts> track = ReadVideoTrack(path);
    QVERIFY2(track, qPrintable(path));
    QCOMPARE(track->Entry, entry);
    QCOMPARE(u"%1x%2"_s.arg(track->Width).arg(track->Height), size);
    QCOMPARE(track->DeclaredLevel, std::optional<int>(declared));
    QCOMPARE(track->H263LevelOffset >= 0, entry == u"s263"_s);
    QCOMPARE(track->SampleTimes.size(), 90);
    QCOMPARE(track->SampleSizes.size(), track->SampleTimes.size());
    QVERIFY2(qAbs(track->HighestFrameRate() - frameRate) < 0.1,
        qPrintable(QString::number(track->HighestFrameRate())));
    QVERIFY(HasMovie(path));

    QString error;
    const double probed = VideoProbe::mostBitsPerSecond(path, &error);
    QVERIFY2(probed > 0, qPrintable(error));
    QVERIFY2(qAbs(track->MostBitsPerSecond(2) - probed) <= probed * 0.01,
        qPrintable(u"%1 against %2"_s.arg(track->MostBitsPerSecond(2)).arg(probed)));
}

// The level byte of the d263 box is written where the reader found it: the
// file declares the new level, and still plays.
void TestLevelCheck::declaresTheLevelOfAnH263File()
{
    const QString target = m_dir.filePath(u"declared.3gp"_s);
    int code = 0;
    TWorkFile work = TWorkFile::CreateFor(target, &code);
    QVERIFY(work.IsOpen());
    QString error;
    QVERIFY2(Run(QStringLiteral(ORVENTO_FFMPEG),
                 QStringList { u"-nostdin"_s, u"-y"_s, u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                     BusyPicture.arg(u"176x144"_s, u"15"_s), u"-t"_s, u"4"_s, u"-c:v"_s, u"h263"_s }
                     + LevelArguments(*FindCodecLevel(u"h263"_s, u"45"_s))
                     + QStringList { u"-an"_s, u"-f"_s, u"3gp"_s, work.Path() },
                 &error),
        qPrintable(error));
    const QByteArray before = [&] {
        QFile file(work.Path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    const TCodecLevel level45 = *FindCodecLevel(u"h263"_s, u"45"_s);
    QVERIFY(DeclareLevel(work, level45));
    const std::optional<TVideoTrackFacts> track = ReadVideoTrack(work.Path());
    QVERIFY(track);
    QCOMPARE(track->DeclaredLevel, std::optional<int>(45));
    QCOMPARE(LevelBreachOf(work.Path(), level45), QString());
    // One byte changed, and only that one.
    QFile file(work.Path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    QCOMPARE(after.size(), before.size());
    QCOMPARE(after.at(track->H263LevelOffset), char(45));
    QByteArray restored = after;
    restored[track->H263LevelOffset] = before.at(track->H263LevelOffset);
    QCOMPARE(restored, before);
    // Every frame still decodes.
    const std::optional<QByteArray> frames = Run(QStringLiteral(ORVENTO_FFPROBE),
        { u"-v"_s, u"error"_s, u"-count_frames"_s, u"-select_streams"_s, u"v:0"_s, u"-show_entries"_s,
            u"stream=nb_read_frames"_s, u"-of"_s, u"csv=p=0"_s, work.Path() },
        &error);
    QVERIFY2(frames, qPrintable(error));
    QCOMPARE(frames->trimmed(), QByteArray("60"));

    // No d263 box in an MPEG-4 file: nothing to write, nothing written.
    const QString mpeg4 = Encode(u"plain.3gp"_s, u"176x144"_s, u"15"_s, { u"-c:v"_s, u"mpeg4"_s });
    int mpeg4Code = 0;
    TWorkFile other = TWorkFile::CreateFor(m_dir.filePath(u"plain-work.3gp"_s), &mpeg4Code);
    QVERIFY(other.IsOpen());
    QVERIFY(DeclareLevel(other, *FindCodecLevel(u"mpeg4"_s, u"3"_s)));
    QVERIFY(!DeclareLevel(other, level45));
}

// An output judged against its level: kept to, or broken with a reason
// that says how.
void TestLevelCheck::breaches_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("frameRate");
    QTest::addColumn<QStringList>("codec");
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("breach");

    const TCodecLevel level10 = *FindCodecLevel(u"h263"_s, u"10"_s);
    QStringList kept { u"-c:v"_s, u"h263"_s };
    kept += LevelArguments(level10);
    QTest::newRow("kept to level 10") << u"176x144"_s << u"15"_s << kept << u"10"_s << QString();
    QTest::newRow("too many bits")
        << u"176x144"_s << u"15"_s << QStringList { u"-c:v"_s, u"h263"_s, u"-b:v"_s, u"200k"_s } << u"10"_s
        << u"the output breaks level 10: %1 kbit/s over 2 s, the level allows 64"_s;
    QTest::newRow("too large a picture")
        << u"352x288"_s << u"15"_s << kept << u"10"_s
        << u"the output breaks level 10: the picture 352x288 is larger than 176x144"_s;
    QTest::newRow("too many frames")
        << u"176x144"_s << u"30"_s << kept << u"10"_s
        << u"the output breaks level 10: 30.00 frames a second at 176x144 are more than 15"_s;
    QTest::newRow("declares another level") << u"176x144"_s << u"15"_s << kept << u"45"_s
                                            << u"the output breaks level 45: it declares level 10"_s;
    QStringList mpeg4 { u"-c:v"_s, u"mpeg4"_s };
    mpeg4 += LevelArguments(*FindCodecLevel(u"mpeg4"_s, u"3"_s));
    QTest::newRow("MPEG-4 level 3 kept") << u"320x240"_s << u"25"_s << mpeg4 << u"3"_s << QString();
}

void TestLevelCheck::breaches()
{
    QFETCH(QString, size);
    QFETCH(QString, frameRate);
    QFETCH(QStringList, codec);
    QFETCH(QString, level);
    QFETCH(QString, breach);

    const QString path = Encode(u"judged.3gp"_s, size, frameRate, codec);
    const QString name = codec.at(1);
    const TCodecLevel judged = *FindCodecLevel(name, level);
    const QString found = LevelBreachOf(path, judged);
    if (breach.contains(u"%1"_s)) {
        const std::optional<TVideoTrackFacts> track = ReadVideoTrack(path);
        QVERIFY(track);
        QCOMPARE(found, breach.arg(qRound(track->MostBitsPerSecond(2) / 1000)));
        QVERIFY(track->MostBitsPerSecond(2) > 64000);
    } else {
        QCOMPARE(found, breach);
    }
}

void TestLevelCheck::brokenFilesReadAsNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("movie");

    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("not a box") << QByteArray("hello, this is no video at all") << false;
    // A box that says it is larger than the file.
    QTest::newRow("box past the end") << QByteArray("\x00\x00\x10\x00moov\x00\x00\x00\x08trak", 16) << false;
    // A size of 0xFFFFFFFF... in a 64-bit size field.
    QTest::newRow("huge 64-bit size")
        << QByteArray("\x00\x00\x00\x01moov\xff\xff\xff\xff\xff\xff\xff\xff\x00\x00", 18) << false;
    // A box of size 0 ("to the end of the file"), and one smaller than its own header.
    QTest::newRow("size zero") << QByteArray("\x00\x00\x00\x00moov\x00\x00\x00\x00trak", 16) << true;
    QTest::newRow("size under its header") << QByteArray("\x00\x00\x00\x04moov", 8) << false;
    QTest::newRow("movie without a track") << QByteArray("\x00\x00\x00\x08moov", 8) << true;
}

void TestLevelCheck::brokenFilesReadAsNothing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, movie);

    const QString path = m_dir.filePath(u"broken.3gp"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    QVERIFY(!ReadVideoTrack(path));
    QCOMPARE(HasMovie(path), movie);
    QVERIFY(LevelBreachOf(path, *FindCodecLevel(u"h263"_s, u"10"_s))
                .endsWith(u"its video track cannot be read"_s));
}

// An output whose writer was cut off has no movie box, and the damaged
// file found by fuzzing reads without a crash (as whatever its boxes say).
void TestLevelCheck::truncatedAndDamagedOutputs()
{
    const QString whole = Encode(u"whole.3gp"_s, u"176x144"_s, u"15"_s, { u"-c:v"_s, u"h263"_s });
    QFile file(whole);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    for (const qsizetype keep : { bytes.size() / 2, bytes.size() - 1, qsizetype(40) }) {
        const QString cut = m_dir.filePath(u"cut.3gp"_s);
        QFile out(cut);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes.left(keep));
        out.close();
        // The encoder writes the movie box last.
        QVERIFY2(!HasMovie(cut), qPrintable(QString::number(keep)));
        QVERIFY(!ReadVideoTrack(cut));
    }
    const QString damaged = QStringLiteral(ORVENTO_SOURCE_DIR "/tests/data/damaged-slow-mediainfo.3gp");
    QVERIFY(QFile::exists(damaged));
    const std::optional<TVideoTrackFacts> track = ReadVideoTrack(damaged);
    QVERIFY(track);
    QCOMPARE(track->Entry, u"s263"_s);
    QCOMPARE(u"%1x%2"_s.arg(track->Width).arg(track->Height), u"128x96"_s);
    QCOMPARE(track->SampleSizes.size(), track->SampleTimes.size());
    // 1.1 s at 97 kbit/s: 55 kbit/s over two seconds, within level 10.
    QCOMPARE(LevelBreachOf(damaged, *FindCodecLevel(u"h263"_s, u"10"_s)), QString());
}

QTEST_GUILESS_MAIN(TestLevelCheck)
#include "tst_levelcheck.moc"
