/*
 * Generates each clip from ffmpeg's lavfi sources, converts it with every collected profile and
 * compares the real output size with ExpectedOutputSize. initTestCase has to come first: it moves
 * the program directory to a temporary folder holding a copy of the catalogue, and fills the
 * profile list. Each data row then writes one clip, reads its stream facts back and loops over
 * that list. The first ratio outside the allowed range ends the row, so later profiles go
 * unmeasured.
 */
#include "base/commandline.h"
#include "base/programdir.h"
#include "core/estimate/sizeestimate.h"
#include "core/media/mediastreams.h"
#include "core/profiles/encodercommandline.h"
#include "support/mediaclips.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The expected size against what the real encoder writes: every shipped
// profile without a size limit, on generated clips of different pictures
// and sound, converted with the encoder line the batch runs.
class TestEstimateAccuracy : public QObject
{
    Q_OBJECT

private:
    // Deleted with its contents along with the test object; rows reuse the same clip and output
    // names in it.
    QTemporaryDir m_dir;
    QList<TXMLProfileType> m_profiles;
    TXMLProfilesDefType m_catalogue
        = LoadProfilesDef(QStringLiteral(ORVENTO_SOURCE_DIR) + u"/data/ConvertProfiles.xml"_s);

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The batch's own encoder lines, from a program folder of the test's.
        QVERIFY(QDir().mkpath(m_dir.filePath(u"program"_s)));
        SetProgramDirectory(m_dir.filePath(u"program"_s));
        QVERIFY(QFile::copy(
            QStringLiteral(ORVENTO_SOURCE_DIR) + u"/data/ConvertProfiles.xml"_s, ProfilesDefPath()));
        const TXMLKindsType kinds = m_catalogue.Kinds(0);
        for (const TXMLProfileType &profile : kinds.Items()) {
            // Zero means no limit. With a limit the estimate is an "at most" figure, not a
            // prediction to compare.
            if (profile.MaxFileSize() == 0)
                m_profiles.append(profile);
        }
        // Without this, an empty list would let every row pass without converting anything.
        QVERIFY(m_profiles.size() >= 6);
    }

    void withinAFifth_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("sound");
        QTest::addColumn<double>("seconds");
        QTest::newRow("test picture, tone, 4 s")
            << u"testsrc2=size=640x480:rate=25"_s << u"sine=frequency=440:sample_rate=44100"_s << 4.0;
        QTest::newRow("fractal zoom, pink noise, 6 s")
            << u"mandelbrot=size=640x480:rate=25"_s
            << u"anoisesrc=color=pink:sample_rate=44100:amplitude=0.3"_s << 6.0;
        QTest::newRow("test picture at 30 fps, no sound, 3 s")
            << u"testsrc2=size=720x576:rate=30"_s << QString() << 3.0;
    }
    void withinAFifth()
    {
        QFETCH(QString, picture);
        QFETCH(QString, sound);
        QFETCH(double, seconds);
        const QString input = m_dir.filePath(u"clip.avi"_s);
        // The sources have no end of their own, so -t stands before each -i to cut that input.
        QStringList make { u"-f"_s, u"lavfi"_s, u"-t"_s, QString::number(seconds), u"-i"_s, picture };
        if (!sound.isEmpty())
            make += { u"-f"_s, u"lavfi"_s, u"-t"_s, QString::number(seconds), u"-i"_s, sound, u"-c:a"_s,
                u"pcm_s16le"_s };
        make += { u"-c:v"_s, u"mpeg4"_s, u"-q:v"_s, u"2"_s, u"-f"_s, u"avi"_s, input };
        QString error;
        QVERIFY2(MediaClips::runEncoder(make, &error), qPrintable(error));

        // The facts as the window reads them.
        const std::optional<TMediaStreams> streams = MediaStreamInfo(input);
        // The duration is optional and is dereferenced just below.
        QVERIFY(streams && streams->DurationSeconds);
        const TInputFacts facts { *streams->DurationSeconds, streams->VideoStreams > 0,
            streams->AudioStreams > 0 };
        QCOMPARE(facts.HasAudio, !sound.isEmpty());

        for (const TXMLProfileType &profile : std::as_const(m_profiles)) {
            TEncoderLineExtras extras;
            extras.Output = m_dir.filePath(u"out.3gp"_s);
            const QString &output = extras.Output;
            QStringList line = SplitCommandLine(
                BuildEncoderCommandLine(input, profile.Name(), QStringLiteral(ORVENTO_FFMPEG), extras));
            QVERIFY(line.size() > 2);
            // The built line starts with the program, while runEncoder takes only the arguments,
            // as with the clip above.
            line.removeFirst();
            QVERIFY2(MediaClips::runEncoder(line, &error), qPrintable(error));
            const qint64 real = QFileInfo(output).size();
            const TSizeEstimate estimate = ExpectedOutputSize(OutputRatesOf(profile), facts);
            // A missing or empty output has size 0; the division then gives infinity or NaN, which
            // fails the range check.
            const double ratio = double(estimate.Bytes) / double(real);
            // Logged before the check, so a failing profile shows too: 110000 against 100000
            // prints +10.0 %.
            qInfo("%s: estimated %lld, real %lld (%+.1f %%)", qPrintable(profile.Name()), estimate.Bytes,
                real, 100 * (ratio - 1));
            QVERIFY2(ratio >= 0.8 && ratio <= 1.2,
                qPrintable(u"%1: estimated %2, real %3"_s.arg(profile.Name()).arg(estimate.Bytes).arg(real)));
        }
    }
};

QTEST_GUILESS_MAIN(TestEstimateAccuracy)
#include "tst_estimateaccuracy.moc"
