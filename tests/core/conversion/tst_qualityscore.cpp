// How good an output's picture is: the measure's runs, its reading of the
// encoder's report, the words and the advice, and real measures of outputs
// the real encoder made: calm against busy, the score against the encoder's
// own on a reference the encoder made alike, a padded picture, a damaged
// output.
#include "core/conversion/qualityscore.h"
#include "support/childprocesses.h"
#include "support/mediaclips.h"
#include "support/videoprobe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// The H.263 QCIF profile's chain that keeps the picture's shape.
const QString QcifChain
    = u"scale=w='2*max(1,round(min(176,144*dar*11/12)/2))':h='2*max(1,round(min(144,176*12/11/"
      u"dar)/2))',pad=176:144:(ow-iw)/2:(oh-ih)/2:black,setsar=12/11"_s;

TQualitySetup SetupOf(const QString &output, const QString &input, double seconds)
{
    TQualitySetup setup;
    setup.Encoder = QStringLiteral(ORVENTO_FFMPEG);
    setup.Output = output;
    setup.Input = input;
    setup.PictureArguments = { u"-r"_s, u"15"_s, u"-vf"_s, QcifChain };
    setup.FrameRate = 15;
    setup.Seconds = seconds;
    return setup;
}

// Converts `input` to QCIF H.263 at `rate` bits a second, as the profile's
// line does.
bool Encode(const QString &input, const QString &output, const QString &rate, QString *error)
{
    return MediaClips::runEncoder({ u"-i"_s, input, u"-c:v"_s, u"h263"_s, u"-r"_s, u"15"_s, u"-vf"_s,
                                      QcifChain, u"-b:v"_s, rate, u"-an"_s, u"-f"_s, u"3gp"_s, output },
        error);
}

// The score that the encoder's own ssim gives the pair, against a
// lossless reference that the encoder made with the output's picture
// arguments.
double EncoderScore(const QString &output, const QString &input, QString *error)
{
    const QString reference = output + u".reference.nut"_s;
    if (!MediaClips::runEncoder(
            { u"-i"_s, input, u"-r"_s, u"15"_s, u"-vf"_s, QcifChain, u"-an"_s, u"-pix_fmt"_s, u"yuv420p"_s,
                u"-c:v"_s, u"rawvideo"_s, u"-f"_s, u"nut"_s, reference },
            error))
        return -1;
    const std::optional<QByteArray> report = VideoProbe::run(QStringLiteral(ORVENTO_FFMPEG),
        { u"-hide_banner"_s, u"-i"_s, output, u"-i"_s, reference, u"-lavfi"_s, u"ssim"_s, u"-f"_s, u"null"_s,
            u"-"_s },
        error);
    QFile::remove(reference);
    return report ? SsimOf(*report).value_or(-1) : -1;
}

std::pair<std::optional<double>, QString> Measure(const TQualitySetup &setup)
{
    TQualityMeasure measure(setup);
    QSignalSpy measured(&measure, &TQualityMeasure::Measured);
    measure.Start();
    if (!measured.wait(60000))
        return { std::nullopt, u"no end"_s };
    return { measured.at(0).at(0).value<std::optional<double>>(), measured.at(0).at(1).toString() };
}
} // namespace

class TestQualityScore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString error;
        QVERIFY2(
            MediaClips::makeOf(m_dir.filePath(u"calm.avi"_s), u"smptebars=size=320x240:rate=25"_s, 8, &error),
            qPrintable(error));
        QVERIFY2(MediaClips::makeOf(m_dir.filePath(u"busy.avi"_s),
                     u"testsrc2=size=640x480:rate=25,noise=alls=20:allf=t"_s, 24, &error),
            qPrintable(error));
        QVERIFY2(MediaClips::makeOf(
                     m_dir.filePath(u"wide.avi"_s), u"smptehdbars=size=640x360:rate=25"_s, 6, &error),
            qPrintable(error));
    }

    void arguments()
    {
        // The reference: the input's range as the encoder reads it, the
        // profile's picture, to the pipe; the output against the pipe.
        TQualitySetup setup = SetupOf(u"/v/-o \"x\".3gp"_s, u"/v/-i.avi"_s, 12);
        setup.Range = TTimeRange { 5, 17 };
        const QStringList reference = QualityReferenceArguments(setup);
        const qsizetype input = reference.indexOf(u"file:/v/-i.avi"_s);
        QCOMPARE(reference.mid(input - 3, 3), (QStringList { u"-ss"_s, u"5.000000"_s, u"-i"_s }));
        QVERIFY(reference.mid(input).join(u'\n').contains(
            (QStringList { u"-r"_s, u"15"_s, u"-vf"_s, QcifChain }).join(u'\n')));
        // As long as the output: the range less half a frame.
        QCOMPARE(reference.at(reference.indexOf(u"-t"_s) + 1), u"11.966667"_s);
        QCOMPARE(reference.last(), u"pipe:1"_s);
        const QStringList compare = QualityCompareArguments(setup);
        QCOMPARE(compare.count(u"-i"_s), 2);
        QVERIFY(compare.contains(u"file:/v/-o \"x\".3gp"_s));
        QVERIFY(compare.contains(u"pipe:0"_s));
        QVERIFY(compare.at(compare.indexOf(u"-filter_complex"_s) + 1).contains(u"ssim"_s));
        // A whole clip: no seek, no length.
        setup.Range.reset();
        QVERIFY(!QualityReferenceArguments(setup).contains(u"-ss"_s));
        QVERIFY(!QualityReferenceArguments(setup).contains(u"-t"_s));
    }

    void report_data()
    {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<std::optional<double>>("score");
        QTest::newRow("summary") << QByteArray(
            "[Parsed_ssim_4 @ 0x55] SSIM Y:0.938129 (12.08) U:0.969 (15.1) V:0.97 (15.3) All:0.951250 "
            "(13.12)\n") << std::optional<double>(0.95125);
        QTest::newRow("no summary") << QByteArray("Conversion failed!\n") << std::optional<double>();
    }
    void report()
    {
        QFETCH(QByteArray, report);
        QFETCH(std::optional<double>, score);
        QCOMPARE(SsimOf(report), score);
    }

    void words_data()
    {
        QTest::addColumn<double>("score");
        QTest::addColumn<QString>("text");
        QTest::newRow("good") << 0.95 << u"picture: 0.95, good"_s;
        QTest::newRow("fair") << 0.9349 << u"picture: 0.93, fair"_s;
        QTest::newRow("just fair") << 0.85 << u"picture: 0.85, fair"_s;
        QTest::newRow("shown as fair") << 0.8499 << u"picture: 0.85, fair"_s;
        QTest::newRow("poor") << 0.8449 << u"picture: 0.84, poor"_s;
    }
    void words()
    {
        QFETCH(double, score);
        QFETCH(QString, text);
        QCOMPARE(QualityText(score), text);
    }

    // Parts of a poor output: the shortfall shrinks as the rate grows, at
    // the batch's measured pace.
    void advice()
    {
        QCOMPARE(PartsAdvice(0.9, 0.5).has_value(), false);
        const std::optional<TPartsAdvice> three = PartsAdvice(0.75, 0.5);
        QVERIFY(three);
        QCOMPARE(three->Parts, 3);
        QVERIFY(qAbs(three->Score - (1 - 0.25 / std::sqrt(3.0))) < 1e-9);
        QCOMPARE(PartsAdvice(0.8, 0.5)->Parts, 2);
        QCOMPARE(PartsAdvice(0.75, 1.0)->Parts, 2);
        // Hopeless: not even twenty parts would lift it to fair.
        QVERIFY(!PartsAdvice(0.05, 0.05));
        // A clip already in 2 parts: 3 parts give each 1.5 times the rate,
        // 4 twice.
        QCOMPARE(PartsAdvice(0.8, 0.5, 2)->Parts, 4);
        QCOMPARE(PartsAdvice(0.8, 1.0, 2)->Parts, 3);
        // Scores at two rates: 1 - s halves as the rate doubles.
        QVERIFY(qAbs(ScoreExponent({ 40000, 80000 }, { 0.8, 0.9 }) - 1.0) < 1e-9);
        QCOMPARE(ScoreExponent({ 40000, 45000 }, { 0.8, 0.9 }), 0.5);
        QCOMPARE(ScoreExponent({}, {}), 0.5);
    }

    // A calm picture at QVGA scores good; a busy one squeezed far under its
    // needs scores at least a tenth lower, within a hundredth of the
    // encoder's own ssim against the reference it makes alike.
    void realScores()
    {
        QString error;
        const QString calmInput = m_dir.filePath(u"calm.avi"_s);
        const QString calm = m_dir.filePath(u"calm.3gp"_s);
        QVERIFY2(MediaClips::runEncoder({ u"-i"_s, calmInput, u"-c:v"_s, u"mpeg4"_s, u"-r"_s, u"15"_s,
                                            u"-s"_s, u"320x240"_s, u"-an"_s, u"-f"_s, u"3gp"_s, calm },
                     &error),
            qPrintable(error));
        TQualitySetup calmSetup = SetupOf(calm, calmInput, 8);
        calmSetup.PictureArguments = { u"-r"_s, u"15"_s, u"-s"_s, u"320x240"_s };
        const auto [calmScore, calmWhy] = Measure(calmSetup);
        QVERIFY2(calmScore && *calmScore >= 0.95, qPrintable(calmWhy));

        const QString busyInput = m_dir.filePath(u"busy.avi"_s);
        const QString busy = m_dir.filePath(u"busy.3gp"_s);
        // As little as the encoder can make of 24 s: under 150 KB.
        QVERIFY2(Encode(busyInput, busy, u"20000"_s, &error), qPrintable(error));
        QVERIFY2(QFileInfo(busy).size() < 150000, qPrintable(QString::number(QFileInfo(busy).size())));
        const auto [busyScore, busyWhy] = Measure(SetupOf(busy, busyInput, 24));
        QVERIFY2(
            busyScore && *busyScore <= *calmScore - 0.1, qPrintable(u"%1 %2"_s.arg(*busyScore).arg(busyWhy)));
        const double encoders = EncoderScore(busy, busyInput, &error);
        QVERIFY2(qAbs(encoders - *busyScore) <= 0.01,
            qPrintable(u"the encoder's %1, measured %2 %3"_s.arg(encoders).arg(*busyScore).arg(error)));
    }

    // A 16:9 picture letterboxed into QCIF is compared with the input
    // letterboxed alike: it scores high, where the input stretched to the
    // frame would not.
    void paddedPicture()
    {
        QString error;
        const QString input = m_dir.filePath(u"wide.avi"_s);
        const QString output = m_dir.filePath(u"wide.3gp"_s);
        QVERIFY2(Encode(input, output, u"200000"_s, &error), qPrintable(error));
        const auto [score, why] = Measure(SetupOf(output, input, 6));
        QVERIFY2(score && *score >= 0.9, qPrintable(why));
        TQualitySetup stretched = SetupOf(output, input, 6);
        stretched.PictureArguments = { u"-r"_s, u"15"_s, u"-s"_s, u"176x144"_s };
        const auto [unpadded, whyNot] = Measure(stretched);
        QVERIFY2(unpadded && *unpadded < *score - 0.1, qPrintable(whyNot));
    }

    // An output cut short (the encoder killed before its index): no score,
    // and why.
    void damagedOutput()
    {
        QString error;
        const QString input = m_dir.filePath(u"calm.avi"_s);
        const QString whole = m_dir.filePath(u"whole.3gp"_s);
        QVERIFY2(Encode(input, whole, u"100000"_s, &error), qPrintable(error));
        QFile source(whole);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QString cut = m_dir.filePath(u"cut.3gp"_s);
        QFile target(cut);
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write(source.read(source.size() / 2));
        target.close();
        const auto [score, why] = Measure(SetupOf(cut, input, 8));
        QVERIFY(!score);
        QVERIFY2(why.startsWith(u"the picture could not be compared"_s), qPrintable(why));
    }

    // Killed while it measures: both of its encoder's runs are gone, nothing
    // is told.
    void killed()
    {
        QString error;
        const QString input = m_dir.filePath(u"busy.avi"_s);
        const QString output = m_dir.filePath(u"busy.3gp"_s);
        QVERIFY(QFile::exists(output) || Encode(input, output, u"20000"_s, &error));
        TQualitySetup setup = SetupOf(output, input, 24);
        TQualityMeasure measure(setup);
        QSignalSpy measured(&measure, &TQualityMeasure::Measured);
        measure.Start();
        QTRY_VERIFY(measure.IsRunning());
        QTest::qWait(200);
        QCOMPARE(UnreapedChildren().size(), 2);
        measure.Kill();
        QVERIFY(!measure.IsRunning());
        QCOMPARE(UnreapedChildren(), QList<qint64>());
        QTest::qWait(300);
        QCOMPARE(measured.count(), 0);
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestQualityScore)
#include "tst_qualityscore.moc"
