#include "core/conversion/timeleft.h"

#include <cmath>
#include <limits>
#include <QTest>

using namespace Qt::StringLiterals;

using Waiting = QList<std::optional<double>>;
using Reports = QList<std::pair<qint64, double>>; // clock ms, position s

namespace {
const std::optional<double> unknown;
}

// The time-left line and the speed it rests on, without a clock or an
// encoder.
class TestTimeLeft : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clockTime_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << u"0:00"_s;
        QTest::newRow("a fraction rounds up") << 0.2 << u"0:01"_s;
        QTest::newRow("whole seconds stay") << 42.0 << u"0:42"_s;
        QTest::newRow("minutes") << 190.0 << u"3:10"_s;
        QTest::newRow("just under an hour") << 3599.0 << u"59:59"_s;
        QTest::newRow("rounding up reaches the hour") << 3599.5 << u"1:00:00"_s;
        QTest::newRow("an hour") << 3600.0 << u"1:00:00"_s;
        QTest::newRow("hours") << 10.0 * 3600 + 5 * 60 + 7 << u"10:05:07"_s;
        QTest::newRow("negative") << -5.0 << u"0:00"_s;
        QTest::newRow("not a number") << std::nan("") << u"0:00"_s;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << u"9999:59:59"_s;
        QTest::newRow("beyond the longest") << 1e12 << u"9999:59:59"_s;
    }
    void clockTime()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(FormatClockTime(seconds), text);
    }

    void line_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("done");
        QTest::addColumn<double>("total");
        QTest::addColumn<std::optional<double>>("speed");
        QTest::addColumn<Waiting>("waiting");
        QTest::addColumn<QString>("text");
        const Waiting three { 60.0, 60.0, 60.0 };
        QTest::newRow("no speed yet") << 2 << 5 << 0.0 << 100.0 << unknown << three << u"File 2 of 5"_s;
        QTest::newRow("duration not read yet")
            << 2 << 5 << 10.0 << 0.0 << std::optional(2.0) << three << u"File 2 of 5"_s;
        QTest::newRow("file and batch") << 2 << 5 << 16.0 << 100.0 << std::optional(2.0) << three
                                        << u"File 2 of 5 \u00b7 0:42 left \u00b7 batch about 2:12 left"_s;
        // The same file a moment later at a different speed: both figures
        // follow it.
        QTest::newRow("faster") << 2 << 5 << 16.0 << 100.0 << std::optional(4.0) << three
                                << u"File 2 of 5 \u00b7 0:21 left \u00b7 batch about 1:06 left"_s;
        QTest::newRow("slower") << 2 << 5 << 16.0 << 100.0 << std::optional(0.5) << three
                                << u"File 2 of 5 \u00b7 2:48 left \u00b7 batch about 8:48 left"_s;
        // Unknown files count as the mean of the known ones (100, 60, 20):
        // 60 each, so 84 + 60 + 20 + 60 + 60 = 284 s at 2x.
        QTest::newRow("some durations unknown")
            << 1 << 5 << 16.0 << 100.0 << std::optional(2.0) << Waiting { 60.0, unknown, 20.0, unknown }
            << u"File 1 of 5 \u00b7 0:42 left \u00b7 batch about 2:22 left"_s;
        // Only this file is known: each waiting file counts as long as it.
        QTest::newRow("every waiting duration unknown")
            << 1 << 3 << 0.0 << 30.0 << std::optional(1.0) << Waiting { unknown, unknown }
            << u"File 1 of 3 \u00b7 0:30 left \u00b7 batch about 1:30 left"_s;
        QTest::newRow("last file") << 5 << 5 << 40.0 << 100.0 << std::optional(2.0) << Waiting {}
                                   << u"File 5 of 5 \u00b7 0:30 left"_s;
        QTest::newRow("past its duration") << 3 << 3 << 105.0 << 100.0 << std::optional(2.0) << Waiting {}
                                           << u"File 3 of 3 \u00b7 0:00 left"_s;
        QTest::newRow("hours") << 1 << 3 << 0.0 << 7200.0 << std::optional(1.0) << Waiting { 3600.0, 1800.0 }
                               << u"File 1 of 3 \u00b7 2:00:00 left \u00b7 batch about 3:30:00 left"_s;
        QTest::newRow("crossing the hour in the batch only")
            << 1 << 2 << 0.0 << 1800.0 << std::optional(1.0) << Waiting { 1801.0 }
            << u"File 1 of 2 \u00b7 30:00 left \u00b7 batch about 1:00:01 left"_s;
        QTest::newRow("speed zero is no speed")
            << 1 << 2 << 5.0 << 100.0 << std::optional(0.0) << Waiting { 10.0 } << u"File 1 of 2"_s;
    }
    void line()
    {
        QFETCH(int, position);
        QFETCH(int, count);
        QFETCH(double, done);
        QFETCH(double, total);
        QFETCH(std::optional<double>, speed);
        QFETCH(Waiting, waiting);
        QFETCH(QString, text);
        QCOMPARE(TimeLeftText({ position, count, done, total, speed, waiting }), text);
    }

    void speed_data()
    {
        QTest::addColumn<Reports>("reports");
        QTest::addColumn<std::optional<double>>("expected");
        // Restarted at clock 0, position 0 each time.
        QTest::newRow("no report") << Reports {} << unknown;
        QTest::newRow("first report too soon") << Reports { { 100, 1.0 } } << unknown;
        QTest::newRow("first sample taken as it is") << Reports { { 500, 1.0 } } << std::optional(2.0);
        // Reports closer than the minimum are folded into the next sample:
        // 3 s in 1 s, whatever came in between.
        QTest::newRow("burst folded")
            << Reports { { 10, 0.1 }, { 20, 0.2 }, { 30, 0.3 }, { 1000, 3.0 } } << std::optional(3.0);
        // 2x for 1 s, then 4x for 1 s: the second sample weighs
        // 1 - e^(-1/5).
        QTest::newRow("speed changes smoothly")
            << Reports { { 1000, 2.0 }, { 2000, 6.0 } } << std::optional(2.0 + 2.0 * (1 - std::exp(-0.2)));
        // A long sample weighs almost all.
        QTest::newRow("a long sample dominates")
            << Reports { { 1000, 2.0 }, { 31000, 122.0 } } << std::optional(4.0 - 2.0 * std::exp(-6.0));
        // The position went back (another file): only the reference moves.
        QTest::newRow("position goes back")
            << Reports { { 1000, 2.0 }, { 2000, 0.5 }, { 3000, 2.5 } } << std::optional(2.0);
        QTest::newRow("clock goes back") << Reports { { 1000, 2.0 }, { 500, 3.0 } } << std::optional(2.0);
        QTest::newRow("no progress yet is no speed") << Reports { { 1000, 0.0 } } << unknown;
    }
    void speed()
    {
        QFETCH(Reports, reports);
        QFETCH(std::optional<double>, expected);
        TEncodingSpeed speed;
        RestartEncodingSpeed(speed, 0);
        for (const auto &[clock, position] : reports)
            UpdateEncodingSpeed(speed, clock, position);
        QCOMPARE(speed.Speed.has_value(), expected.has_value());
        if (expected)
            QVERIFY2(std::abs(*speed.Speed - *expected) < 1e-9, qPrintable(QString::number(*speed.Speed)));
    }

    // Between files the speed stays, and the new file's first report is
    // measured from its start; a new batch starts without one.
    void speedAcrossFiles()
    {
        TEncodingSpeed speed;
        RestartEncodingSpeed(speed, 0);
        QVERIFY(UpdateEncodingSpeed(speed, 1000, 2.0));
        RestartEncodingSpeed(speed, 5000);
        QCOMPARE(speed.Speed, std::optional(2.0));
        // 2x again from the second file's start: nothing moves.
        QVERIFY(UpdateEncodingSpeed(speed, 6000, 2.0));
        QCOMPARE(speed.Speed, std::optional(2.0));
        ResetEncodingSpeed(speed);
        QVERIFY(!speed.Speed);
        QVERIFY(!UpdateEncodingSpeed(speed, 7000, 1.0));
        QVERIFY(UpdateEncodingSpeed(speed, 8000, 2.0));
        QCOMPARE(speed.Speed, std::optional(1.0));
    }

    // A smoothed figure does not jump: one report at ten times the speed
    // moves the estimate by a fraction, not tenfold.
    void oneOutlierMovesLittle()
    {
        TEncodingSpeed speed;
        RestartEncodingSpeed(speed, 0);
        qint64 clock = 0;
        double position = 0;
        for (int i = 0; i < 20; ++i) {
            clock += 500;
            position += 1.0;
            UpdateEncodingSpeed(speed, clock, position);
        }
        QVERIFY(std::abs(*speed.Speed - 2.0) < 1e-9);
        clock += 500;
        position += 10.0;
        UpdateEncodingSpeed(speed, clock, position);
        QVERIFY2(*speed.Speed > 2.0 && *speed.Speed < 4.0, qPrintable(QString::number(*speed.Speed)));
    }

    // Several files at once: the batch's line and bar from every encoder's
    // position and speed, the waiting files and those that have ended.
    void batchLine_data()
    {
        QTest::addColumn<QList<TRunningFile>>("running");
        QTest::addColumn<Waiting>("waiting");
        QTest::addColumn<double>("ended");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("barWidth");
        const std::optional<double> two(2.0);
        // Two encoders at 2 s of input a second each, 30 s left of each, two
        // files of 60 s waiting: (60 + 120) s at 4 s/s.
        QTest::newRow("two running, two waiting")
            << QList<TRunningFile> { { 2, 30.0, 60.0, two }, { 3, 30.0, 60.0, two } }
            << Waiting { 60.0, 60.0 } << 60.0 << u"Files 2, 3 of 6 \u00b7 batch about 0:45 left"_s << 249;
        QTest::newRow("a speed not known yet")
            << QList<TRunningFile> { { 2, 30.0, 60.0, two }, { 3, 0.0, 60.0, unknown } } << Waiting {} << 0.0
            << u"Files 2, 3 of 6"_s << 156;
        // An unknown waiting file counts as the mean of the known ones.
        QTest::newRow("unknown waiting duration")
            << QList<TRunningFile> { { 1, 0.0, 40.0, two }, { 2, 0.0, 20.0, two } } << Waiting { unknown }
            << 0.0 << u"Files 1, 2 of 6 \u00b7 batch about 0:23 left"_s << 0;
        QTest::newRow("the last one")
            << QList<TRunningFile> { { 6, 50.0, 100.0, std::optional(5.0) } } << Waiting {} << 500.0
            << u"File 6 of 6 \u00b7 batch about 0:10 left"_s << 571;
        QTest::newRow("no duration yet") << QList<TRunningFile> { { 1, 0.0, 0.0, unknown } }
                                         << Waiting { unknown } << 0.0 << u"File 1 of 6"_s << -1;
    }
    void batchLine()
    {
        QFETCH(QList<TRunningFile>, running);
        QFETCH(Waiting, waiting);
        QFETCH(double, ended);
        QFETCH(QString, text);
        QFETCH(int, barWidth);
        TBatchTimeInput input;
        input.Count = 6;
        input.Running = running;
        input.WaitingSeconds = waiting;
        input.EndedSeconds = ended;
        QCOMPARE(BatchTimeLeftText(input), text);
        const std::optional<TProgressShare> bar = BatchProgressShare(input);
        QCOMPARE(bar ? ProgressBarWidth(bar->Fraction, 625) : -1, barWidth);
    }
};

QTEST_GUILESS_MAIN(TestTimeLeft)
#include "tst_timeleft.moc"
