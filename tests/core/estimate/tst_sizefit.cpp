// The size search over encoders of known answers: each case is a rule from
// video rate to output size, recorded from or shaped like what the encoder
// does, and the search runs against it as against the encoder.
#include "base/sizetext.h"
#include "core/estimate/sizefit.h"

#include <cmath>
#include <functional>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
using TSizeOf = std::function<qint64(double rate, int tryIndex)>;

struct TRun
{
    QList<TFitTry> Tries;
    TFitStep Last;
};

TRun Search(const TFitInput &input, const TSizeOf &sizeOf)
{
    TRun run;
    for (int round = 0; round < 10; ++round) {
        run.Last = NextFitStep(input, run.Tries);
        if (run.Last.Action != TFitStep::TAction::Encode)
            return run;
        TFitTry fitTry;
        fitTry.VideoRate = run.Last.VideoRate;
        fitTry.Size = sizeOf(fitTry.VideoRate, int(run.Tries.size()));
        run.Tries.append(fitTry);
    }
    return run;
}

// Audio and container of a 30 s clip at 12 kbit/s.
constexpr double Other = 12000.0 * 30 / 8 + 9000;

TFitInput ThirtySeconds(qint64 limit)
{
    TFitInput input;
    input.Limit = limit;
    input.DurationSeconds = 30;
    input.AudioRate = 12000;
    input.LowestAudioRate = 8000;
    input.LowestVideoRate = 16000;
    return input;
}
} // namespace

Q_DECLARE_METATYPE(TSizeOf)

class TestSizeFit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every encoder: never a kept output over the limit, at most four
    // second passes, and close under the limit for a moving picture.
    void searchKeepsUnderTheLimit_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<TSizeOf>("sizeOf");
        QTest::addColumn<double>("lowestUse");
        const auto linear = [](double factor) {
            return TSizeOf([factor](double rate, int) { return qint64(Other + rate * 30 / 8 * factor); });
        };
        QTest::newRow("exact encoder") << qint64(300000) << linear(1.0) << 0.92;
        QTest::newRow("two-pass lands at 67 %") << qint64(300000) << linear(0.67) << 0.92;
        QTest::newRow("two-pass lands at 104 %") << qint64(300000) << linear(1.04) << 0.92;
        QTest::newRow("one-pass 39 % over") << qint64(600000) << linear(1.39) << 0.92;
        // Larger rates give less than their share, as at low quantisers.
        QTest::newRow("bending") << qint64(300000) << TSizeOf([](double rate, int) {
            return qint64(Other + 1.15 * 60000 * 30 / 8 * std::pow(rate / 60000, 0.6));
        }) << 0.92;
        // The answers of one recorded clip: 80 %, then 109 %, then 90 %
        // of what each rate should have given.
        QTest::newRow("recorded 80 -> 109 -> 90") << qint64(300000) << TSizeOf([](double rate, int index) {
            const double answer[] = { 0.80, 1.09, 0.90, 1.01, 0.97 };
            return qint64(Other + rate * 30 / 8 * answer[std::min(index, 4)]);
        }) << 0.90;
        // A rate that gives a smaller output than a lower one did.
        QTest::newRow("not monotone") << qint64(300000) << TSizeOf([](double rate, int index) {
            const double answer[] = { 0.70, 1.12, 1.05, 0.93, 0.99 };
            return qint64(Other + rate * 30 / 8 * answer[std::min(index, 4)]);
        }) << 0.85;
    }
    void searchKeepsUnderTheLimit()
    {
        QFETCH(qint64, limit);
        QFETCH(TSizeOf, sizeOf);
        QFETCH(double, lowestUse);
        const TRun run = Search(ThirtySeconds(limit), sizeOf);
        QCOMPARE(run.Last.Action, TFitStep::TAction::Keep);
        QVERIFY(run.Tries.size() <= FitMostTries);
        const qint64 kept = run.Tries[run.Last.Keep].Size;
        QVERIFY2(kept <= limit, qPrintable(QString::number(kept)));
        QVERIFY2(double(kept) >= lowestUse * double(limit), qPrintable(QString::number(kept)));
        for (const TFitTry &fitTry : run.Tries) {
            if (fitTry.Size <= limit)
                QVERIFY(fitTry.Size <= kept);
        }
    }

    // A still picture reaches the encoder's best quality far under the
    // limit: more rate changes nothing, and the search stops with it.
    void stillPictureIsKeptAsItIs()
    {
        const TRun run = Search(ThirtySeconds(300000),
            [](double rate, int) { return qint64(Other + std::min(rate * 30 / 8, 40000.0)); });
        QCOMPARE(run.Last.Action, TFitStep::TAction::Keep);
        QVERIFY(run.Tries.size() < FitMostTries);
        QCOMPARE(run.Tries[run.Last.Keep].Size, qint64(Other + 40000));
    }

    // An encoder that says it is at its best quality under the limit needs
    // no second try; over the limit the search goes on.
    void bestQualityEndsTheSearch()
    {
        TFitTry still;
        still.VideoRate = 60000;
        still.Size = 120000;
        still.BestQuality = true;
        const TFitStep kept = NextFitStep(ThirtySeconds(300000), { still });
        QCOMPARE(kept.Action, TFitStep::TAction::Keep);
        QCOMPARE(kept.Keep, 0);
        still.Size = 320000;
        QCOMPARE(NextFitStep(ThirtySeconds(300000), { still }).Action, TFitStep::TAction::Encode);
    }

    // Never under the limit in four tries: the file fails, naming sizes.
    void neverUnderFails()
    {
        const TRun run = Search(ThirtySeconds(300000),
            [](double rate, int) { return qint64(std::max(Other + rate * 30 / 8 * 1.3, 320000.0)); });
        QCOMPARE(run.Last.Action, TFitStep::TAction::Fail);
        QCOMPARE(run.Tries.size(), FitMostTries);
        QVERIFY2(run.Last.Reason.startsWith(u"over the size limit"_s), qPrintable(run.Last.Reason));
        QVERIFY2(run.Last.Reason.contains(u"300 KB"_s), qPrintable(run.Last.Reason));
    }

    // A clip too long for the limit fails before any encoding, saying how
    // much of it would fit and the limit it would need (more than the one
    // it has, also when it is just too long).
    void clipTooLongFailsAtOnce_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("reason");
        // 97 % of 300 KB at 16 + 8 + 2 kbit/s: about 89 s.
        QTest::newRow("just too long")
            << 90.0 << u"needs at least 303 KB; at most 1:29 of this clip fits in 300 KB"_s;
        QTest::newRow("ten minutes") << 600.0
                                     << u"needs at least 2.0 MB; at most 1:29 of this clip fits in 300 KB"_s;
        QTest::newRow("two hours") << 7200.0
                                   << u"needs at least 24 MB; at most 1:29 of this clip fits in 300 KB"_s;
    }
    void clipTooLongFailsAtOnce()
    {
        QFETCH(double, seconds);
        QFETCH(QString, reason);
        TFitInput input = ThirtySeconds(300000);
        input.DurationSeconds = seconds;
        input.AudioRate = 8000;
        const TFitStep step = NextFitStep(input, {});
        QCOMPARE(step.Action, TFitStep::TAction::Fail);
        QCOMPARE(step.Reason, reason);
    }

    // A refused rate: once more with the sound at its lowest, then the file
    // fails.
    void refusedRateLowersTheSoundOnce()
    {
        TFitInput input = ThirtySeconds(300000);
        input.AudioRate = 16000;
        input.LowestAudioRate = 8000;
        TFitTry refused;
        refused.VideoRate = NextFitStep(input, {}).VideoRate;
        refused.RateRefused = true;
        const TFitStep again = NextFitStep(input, { refused });
        QCOMPARE(again.Action, TFitStep::TAction::Encode);
        QCOMPARE(again.AudioRate, 8000.0);
        QVERIFY(again.VideoRate > refused.VideoRate);
        input.AudioRate = again.AudioRate;
        TFitTry refusedAgain = refused;
        refusedAgain.VideoRate = again.VideoRate;
        const TFitStep step = NextFitStep(input, { refused, refusedAgain });
        QCOMPARE(step.Action, TFitStep::TAction::Fail);
        QVERIFY(step.Reason.contains(u"cannot make this clip as small as 300 KB"_s));
    }

    // The first rate leaves the audio and the container their room.
    void firstRateIsWhatTheLimitLeaves()
    {
        const TFitStep step = NextFitStep(ThirtySeconds(300000), {});
        QCOMPARE(step.Action, TFitStep::TAction::Encode);
        const double expected = (300000 * FitAim - (12000.0 + 2000) * 30 / 8 - 1000) * 8 / 30;
        QVERIFY2(std::abs(step.VideoRate - expected) < 2, qPrintable(QString::number(step.VideoRate)));
    }

    void audioRate_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("frequency");
        QTest::addColumn<int>("channels");
        QTest::addColumn<double>("rate");
        QTest::newRow("30 s in 300 KB") << qint64(300000) << 30.0 << 8000 << 1 << 16000.0;
        QTest::newRow("long clip: the floor") << qint64(300000) << 120.0 << 8000 << 1 << 8000.0;
        QTest::newRow("short clip: AAC's most at 8 kHz") << qint64(600000) << 5.0 << 8000 << 1 << 32000.0;
        QTest::newRow("stereo floor") << qint64(300000) << 600.0 << 16000 << 2 << 16000.0;
    }
    void audioRate()
    {
        QFETCH(qint64, limit);
        QFETCH(double, seconds);
        QFETCH(int, frequency);
        QFETCH(int, channels);
        QFETCH(double, rate);
        QCOMPARE(FitAudioRate(limit, seconds, frequency, channels), rate);
    }

    void lowestVideoRateFollowsThePixels()
    {
        QCOMPARE(FitLowestVideoRate(176, 144, 15), 16000.0);
        QCOMPARE(FitLowestVideoRate(352, 288, 15), 64000.0);
        QCOMPARE(FitLowestVideoRate(176, 144, 30), 32000.0);
    }

    void sizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("300000") << qint64(300000) << u"300 KB"_s;
        QTest::newRow("600000") << qint64(600000) << u"600 KB"_s;
        QTest::newRow("1.2 MB") << qint64(1234567) << u"1.2 MB"_s;
        QTest::newRow("42 MB") << qint64(42000000) << u"42 MB"_s;
        QTest::newRow("bytes") << qint64(999) << u"999 bytes"_s;
    }
    void sizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(DecimalSizeText(bytes), text);
    }

    // The encoder's closing lines, as the second pass prints them.
    void encoderReport()
    {
        const QByteArray report = "frame=  303 fps=0.0 q=11.2 Lsize=     298kB time=00:00:20.13\r"
                                  "video:90kB audio:25kB subtitle:0kB other streams:0kB global headers:0kB "
                                  "muxing overhead: 4.051999%\n";
        QCOMPARE(EncoderReportedVideoBytes(report), qint64(90 * 1024));
        QCOMPARE(EncoderReportedVideoBytes("frame= 1 fps=0.0\r"), qint64(0));
        QVERIFY(!EncoderRefusedRate(report));
        QVERIFY(!EncoderAtBestQuality(report));
        QVERIFY(EncoderAtBestQuality("frame=  152 fps=0.0 q=2.0 Lsize=      45kB time=00:00:10.06\r\n"
                                     "video:44kB audio:0kB subtitle:0kB\n"));
        QVERIFY(!EncoderAtBestQuality("video:44kB audio:0kB\n"));
        QVERIFY(EncoderRefusedRate("[h263 @ 0x55aa4b1650c0] [lavc rc] Error: bitrate too low for this video "
                                   "with these parameters.\n"));
    }
};

QTEST_GUILESS_MAIN(TestSizeFit)
#include "tst_sizefit.moc"
