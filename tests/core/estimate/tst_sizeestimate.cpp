#include "core/estimate/sizeestimate.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
TOutputRates qcif()
{
    TOutputRates rates;
    rates.VideoFormat = u"h263"_s;
    rates.Width = 176;
    rates.Height = 144;
    rates.FrameRate = 15;
    rates.AudioFormat = u"aac"_s;
    rates.Frequency = 8000;
    rates.Channels = 1;
    return rates;
}
} // namespace

class TestSizeEstimate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundedText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << u"0 bytes"_s;
        QTest::newRow("bytes") << qint64(1023) << u"1023 bytes"_s;
        QTest::newRow("one KB") << qint64(1024) << u"1.0 KB"_s;
        QTest::newRow("one and a half KB") << qint64(1536) << u"1.5 KB"_s;
        QTest::newRow("just under ten rounds to whole") << qint64(10200) << u"10 KB"_s;
        QTest::newRow("300 KB") << qint64(300 * 1024) << u"300 KB"_s;
        QTest::newRow("999 KB") << qint64(999 * 1024) << u"999 KB"_s;
        QTest::newRow("a thousand KB is MB") << qint64(1000 * 1024) << u"1.0 MB"_s;
        QTest::newRow("carries into MB") << qint64(1024 * 1024 - 100) << u"1.0 MB"_s;
        QTest::newRow("42 MB") << qint64(42) * 1024 * 1024 + 300000 << u"42 MB"_s;
        QTest::newRow("GB") << qint64(1288490189) << u"1.2 GB"_s;
    }
    void roundedText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(RoundedSizeText(bytes), text);
    }

    // The model against sizes the encoder wrote for these rates (moving
    // test pictures, pink noise), within the fifth the list promises.
    void modelAgainstMeasuredSizes_data()
    {
        QTest::addColumn<QString>("video");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("fps");
        QTest::addColumn<int>("frequency");
        QTest::addColumn<int>("channels");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("measured");
        QTest::newRow("SQCIF 8 kHz, 5 s")
            << u"h263"_s << 128 << 96 << 15.0 << 8000 << 1 << 5.0 << qint64(168130);
        QTest::newRow("QCIF 8 kHz, 10 s")
            << u"h263"_s << 176 << 144 << 15.0 << 8000 << 1 << 10.0 << qint64(386574);
        QTest::newRow("QCIF 8 kHz, 30 s")
            << u"h263"_s << 176 << 144 << 15.0 << 8000 << 1 << 30.0 << qint64(1020439);
        QTest::newRow("CIF 16 kHz, 5 s")
            << u"h263"_s << 352 << 288 << 15.0 << 16000 << 1 << 5.0 << qint64(283563);
        QTest::newRow("CIF 16 kHz, 30 s")
            << u"h263"_s << 352 << 288 << 15.0 << 16000 << 1 << 30.0 << qint64(1192624);
        QTest::newRow("QVGA 15 fps stereo, 10 s")
            << u"mpeg4"_s << 320 << 240 << 15.0 << 22050 << 2 << 10.0 << qint64(510266);
        QTest::newRow("QVGA 25 fps stereo, 30 s")
            << u"mpeg4"_s << 320 << 240 << 25.0 << 22050 << 2 << 30.0 << qint64(1342629);
    }
    void modelAgainstMeasuredSizes()
    {
        QFETCH(QString, video);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, fps);
        QFETCH(int, frequency);
        QFETCH(int, channels);
        QFETCH(double, seconds);
        QFETCH(qint64, measured);
        TOutputRates rates = qcif();
        rates.VideoFormat = video;
        rates.Width = width;
        rates.Height = height;
        rates.FrameRate = fps;
        rates.Frequency = frequency;
        rates.Channels = channels;
        const double ratio = double(ModelOutputSize(rates, { seconds, true, true })) / double(measured);
        QVERIFY2(ratio > 0.8 && ratio < 1.2, qPrintable(u"model / measured = %1"_s.arg(ratio)));
    }

    // What the output carries changes the size: no sound, no picture, no
    // length at all.
    void streamsAndLength()
    {
        const TOutputRates rates = qcif();
        const qint64 both = ModelOutputSize(rates, { 10, true, true });
        const qint64 silent = ModelOutputSize(rates, { 10, true, false });
        const qint64 soundOnly = ModelOutputSize(rates, { 10, false, true });
        QVERIFY(silent < both);
        QVERIFY(soundOnly < silent);
        QVERIFY(soundOnly > 0);
        // The sound alone: about 4.4 bits a sample at 8 kHz, mono.
        QVERIFY(qAbs(double(soundOnly) / (10 * 4.4 * 8000 / 8) - 1) < 0.1);
        // Longer grows by the settled rates; the start costs more.
        const qint64 longer = ModelOutputSize(rates, { 20, true, true });
        QVERIFY(longer > both && longer < 2 * both);
        const qint64 settled
            = ModelOutputSize(rates, { 120, true, true }) - ModelOutputSize(rates, { 110, true, true });
        QVERIFY(qAbs(double(settled) / (10 * (225000 + 4.4 * 8000) / 8) - 1) < 0.05);
        QCOMPARE(ModelOutputSize(rates, { 0, true, true }), qint64(0));
        QCOMPARE(ModelOutputSize(rates, { -3, true, true }), qint64(0));
        QCOMPARE(ModelOutputSize(rates, { std::numeric_limits<double>::quiet_NaN(), true, true }), qint64(0));
        // Stereo at a high rate reaches the encoder's most, not twice mono.
        TOutputRates stereo = rates;
        stereo.Frequency = 44100;
        stereo.Channels = 2;
        TOutputRates mono = stereo;
        mono.Channels = 1;
        const qint64 stereoSound = ModelOutputSize(stereo, { 10, false, true });
        const qint64 monoSound = ModelOutputSize(mono, { 10, false, true });
        QVERIFY(stereoSound < 2 * monoSound);
        QVERIFY(stereoSound <= qint64(10 * 110000 / 8 + 10 * 44100 / 1024 * 16 + 1100));
    }

    void expectedText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<double>("correction");
        QTest::addColumn<QString>("text");
        // QCIF at 8 kHz mono: about 1047 KB for 30 seconds.
        QTest::newRow("no limit") << 30.0 << qint64(0) << 1.0 << u"about 1.0 MB"_s;
        // Under a limit the output is fitted close under it, whatever the
        // model says: the limit, in the thousands the profile names it in.
        QTest::newRow("under the limit") << 30.0 << qint64(2000000) << 1.0 << u"at most 2.0 MB"_s;
        QTest::newRow("over the limit") << 30.0 << qint64(300000) << 1.0 << u"at most 300 KB"_s;
        QTest::newRow("corrected under the limit") << 30.0 << qint64(600000) << 0.25 << u"at most 600 KB"_s;
        QTest::newRow("corrected up") << 30.0 << qint64(0) << 2.0 << u"about 2.0 MB"_s;
        QTest::newRow("no length") << 0.0 << qint64(0) << 1.0 << u"about 0 bytes"_s;
    }
    void expectedText()
    {
        QFETCH(double, seconds);
        QFETCH(qint64, limit);
        QFETCH(double, correction);
        QFETCH(QString, text);
        TOutputRates rates = qcif();
        rates.MaxFileSize = limit;
        const TSizeEstimate estimate = ExpectedOutputSize(rates, { seconds, true, true }, correction);
        QCOMPARE(ExpectedSizeText(estimate), text);
        QCOMPARE(estimate.AtMost, text.startsWith(u"at most"_s));
        if (estimate.AtMost)
            QCOMPARE(estimate.Bytes, limit);
    }

    // Under a limit, a clip short enough for the level to cap it says so,
    // with the size the fitting aims under: the level's picture rate (48
    // kbit/s at level 10) with the sound the limit gives it (AAC: a fifth of
    // the limit's rate, from 8 to 32 kbit/s; AMR-NB: its mode, 12.8 kbit/s
    // in the file), the container's 2 kbit/s and a kilobyte.
    void levelCapsShortClips_data()
    {
        QTest::addColumn<QString>("audio");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<QString>("text");
        QTest::newRow("10 s, AAC at 32 kbit/s")
            << u"aac"_s << 10.0 << true << u"at most 300 KB; level 10 caps it at 104 KB"_s;
        QTest::newRow("30 s, AAC at 16 kbit/s")
            << u"aac"_s << 30.0 << true << u"at most 300 KB; level 10 caps it at 249 KB"_s;
        QTest::newRow("60 s: the limit caps it") << u"aac"_s << 60.0 << true << u"at most 300 KB"_s;
        QTest::newRow("10 s, AMR-NB")
            << u"amr_nb"_s << 10.0 << true << u"at most 300 KB; level 10 caps it at 80 KB"_s;
        QTest::newRow("10 s, AMR-NB, no sound")
            << u"amr_nb"_s << 10.0 << false << u"at most 300 KB; level 10 caps it at 64 KB"_s;
    }
    void levelCapsShortClips()
    {
        QFETCH(QString, audio);
        QFETCH(double, seconds);
        QFETCH(bool, sound);
        QFETCH(QString, text);
        TOutputRates rates = qcif();
        rates.AudioFormat = audio;
        rates.AudioBitRate = audio == u"amr_nb"_s ? 12200 : 0;
        rates.MaxFileSize = 300000;
        rates.LevelVideoRate = 48000;
        rates.Level = u"level 10"_s;
        const TSizeEstimate estimate = ExpectedOutputSize(rates, { seconds, true, sound });
        QCOMPARE(ExpectedSizeText(estimate), text);
        QVERIFY(estimate.AtMost);
        QVERIFY(estimate.Bytes <= rates.MaxFileSize);
    }

    // A clip too long for its limit, as the fitting would go about it: it
    // fails saying how much fits, or is split into the fewest parts that
    // each keep the watchable rate, or trimmed to the start that does.
    void tooLong_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("fail") << int(TTooLong::Fail) << u"^too long for 300 KB: at most 1:[0-5]\\d fits$"_s;
        QTest::newRow("split") << int(TTooLong::Split) << u"^4 parts of at most 300 KB$"_s;
        QTest::newRow("trim") << int(TTooLong::Trim) << u"^the first 0:4\\d, at most 300 KB$"_s;
    }
    void tooLong()
    {
        QFETCH(int, choice);
        QFETCH(QString, pattern);
        TOutputRates rates = qcif();
        rates.MaxFileSize = 300000;
        rates.LevelVideoRate = 48000;
        rates.LevelHighestRate = 54400;
        rates.Level = u"level 10"_s;
        const TSizeEstimate estimate = ExpectedOutputSize(rates, { 150, true, true }, 1.0, TTooLong(choice));
        const QString text = ExpectedSizeText(estimate);
        QVERIFY2(QRegularExpression(pattern).match(text).hasMatch(), qPrintable(text));
        // What the list adds up: every part at its limit, nothing for a
        // file that fails.
        QCOMPARE(estimate.Bytes,
            TTooLong(choice) == TTooLong::Split      ? 1200000
                : TTooLong(choice) == TTooLong::Trim ? 300000
                                                     : 0);
        // The fitting tells a failing clip the same length.
        if (TTooLong(choice) == TTooLong::Fail) {
            const TFitStep failed = NextFitStep(FitRulesOf(rates, 300000).InputFor(150), {});
            QVERIFY2(failed.Reason.contains(u"at most %1 of this clip fits"_s.arg(text.section(u' ', 7, 7))),
                qPrintable(failed.Reason));
        }
    }

    // AMR-NB sound takes its mode's rate, whatever the sample rate says.
    void amrSound()
    {
        TOutputRates amr = qcif();
        amr.AudioFormat = u"amr_nb"_s;
        amr.AudioBitRate = 7950;
        const qint64 sound = ModelOutputSize(amr, { 10, false, true });
        // 21 bytes a frame, 50 frames a second, and the index.
        QVERIFY2(qAbs(double(sound) - (10 * 21 * 50 + 10 * 50 * 16 + 1000)) < 100,
            qPrintable(QString::number(sound)));
        amr.AudioBitRate = 0;
        QVERIFY(ModelOutputSize(amr, { 10, false, true }) > sound);
    }

    void correction()
    {
        TSizeCorrection correction;
        QCOMPARE(correction.Factor(u"A"_s), 1.0);
        correction.Record(u"A"_s, 1000, 1500);
        correction.Record(u"A"_s, 3000, 2500);
        // Sums, not the mean of the ratios: 4000 / 4000.
        QCOMPARE(correction.Factor(u"A"_s), 1.0);
        correction.Record(u"B"_s, 1000, 800);
        QCOMPARE(correction.Factor(u"B"_s), 0.8);
        QCOMPARE(correction.Factor(u"A"_s), 1.0);
        // Nothing to learn from an empty output or model.
        correction.Record(u"C"_s, 0, 800);
        correction.Record(u"C"_s, 800, 0);
        QCOMPARE(correction.Factor(u"C"_s), 1.0);
        // One odd file cannot make the estimates absurd.
        correction.Record(u"D"_s, 1000, 100000);
        QCOMPARE(correction.Factor(u"D"_s), 5.0);
        correction.Record(u"E"_s, 100000, 10);
        QCOMPARE(correction.Factor(u"E"_s), 0.2);
        correction.Clear();
        QCOMPARE(correction.Factor(u"B"_s), 1.0);
    }

    // The rates come from a profile of the catalogue as it is written.
    void ratesOfProfile()
    {
        const TXMLProfilesDefType profiles
            = LoadProfilesDef(QStringLiteral(ORVENTO_SOURCE_DIR) + u"/data/ConvertProfiles.xml"_s);
        const TXMLProfileType profile = profiles.Kinds(0).Profile(0);
        const TOutputRates rates = OutputRatesOf(profile);
        QCOMPARE(rates.Width, profile.Width());
        QCOMPARE(rates.Height, profile.Height());
        QCOMPARE(rates.FrameRate, profile.FrameRate());
        QCOMPARE(rates.Frequency, profile.Frequency());
        QCOMPARE(rates.Channels, profile.Channel());
        QCOMPARE(rates.VideoFormat, profile.VideoFormat());
        QCOMPARE(rates.MaxFileSize, profile.MaxFileSize());
        QCOMPARE(rates.Level, u"level 10"_s);
        QCOMPARE(rates.LevelVideoRate, 48000.0);
        // The AMR-NB profile names its mode.
        const TXMLKindsType kinds = profiles.Kinds(0);
        for (int i = 0; i < kinds.Count(); ++i) {
            if (kinds.Profile(i).AudioFormat() == u"amr_nb"_s)
                QCOMPARE(OutputRatesOf(kinds.Profile(i)).AudioBitRate, 12200);
        }
    }
};

QTEST_GUILESS_MAIN(TestSizeEstimate)
#include "tst_sizeestimate.moc"
