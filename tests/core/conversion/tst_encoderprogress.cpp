/*
 * Feeds encoder reports to the progress parser and checks the seconds it collects and the bar
 * width and caption worked out from them. The text goes chunk by chunk through ParseEncoderChunk
 * into a TEncoderProgress, which keeps the unfinished line in Pending until a later chunk ends it,
 * so chunks must come in order. Written rows pin the single rules, a recorded report is cut in
 * many places to show that the cuts do not matter, and a real encoder run checks today's wording.
 * Between two files the state must pass through ResetEncoderProgress, or the old tail would join
 * the new first line.
 */
#include "core/conversion/encoderprogress.h"

#include <clocale>
#include <limits>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The frame of the main window's bar.
constexpr int frameWidth = 625;

// Starts from a fresh state and passes the chunks on in order, as successive reads would. The
// result also holds what is still pending after the last chunk.
TEncoderProgress feed(const QByteArrayList &chunks)
{
    TEncoderProgress progress;
    for (const QByteArray &chunk : chunks)
        ParseEncoderChunk(progress, chunk.constData(), int(chunk.size()));
    return progress;
}

// What the bar shows, as "width caption"; empty when it is left alone.
QString shown(const TEncoderProgress &progress, int frame = frameWidth)
{
    const std::optional<TProgressDisplay> display = EncoderProgressDisplay(progress, frame);
    // A display always contains the blank between width and caption, so an empty string can only
    // mean that there was none.
    return display ? QString::number(display->BarWidth) + u' ' + display->Caption : QString();
}

// Compares the doubles exactly, since the same text must give the same values however it was cut.
// Pending and PendingCut count too: they decide how the next chunk would be read.
bool sameState(const TEncoderProgress &a, const TEncoderProgress &b)
{
    return a.TotalSeconds == b.TotalSeconds && a.DoneSeconds == b.DoneSeconds && a.Pending == b.Pending
        && a.PendingCut == b.PendingCut;
}

// The hardest way to cut a text: every number, word and CR LF pair is split.
QByteArrayList byteByByte(const QByteArray &text)
{
    QByteArrayList chunks;
    for (const char c : text)
        chunks.append(QByteArray(1, c));
    return chunks;
}

QByteArray recordedReport()
{
    QFile file(QString::fromUtf8(ORVENTO_SOURCE_DIR) + u"/tests/core/conversion/data/ffmpeg-3gp.stderr"_s);
    // QVERIFY contains a plain return and cannot be used in a function that returns a value, so a
    // missing file stops the whole run here.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the recorded encoder report");
    return file.readAll();
}

} // namespace

// Keeps no members: each test builds its own progress state, so no test depends on another having
// run.
class TestEncoderProgress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void encoderTime_data();
    void encoderTime();
    void chunks_data();
    void chunks();
    void display_data();
    void display();
    void recordedReportReadsTheSameWhereverReadsSplit();
    void recordedReportPrefix_data();
    void recordedReportPrefix();
    void decimalCommaLocale();
    void endlessLineStaysBounded();
    void resetForgetsThePreviousFile();
    void realEncoder();
};

void TestEncoderProgress::encoderTime_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    // Only compared when the text is valid; the 0.0 in the refused rows is a filler.
    QTest::addColumn<double>("seconds");

    QTest::newRow("plain seconds") << "12.34"_ba << true << 12.34;
    QTest::newRow("blanks around") << " \t12.34  "_ba << true << 12.34;
    QTest::newRow("plus sign") << "+1.5"_ba << true << 1.5;
    QTest::newRow("exponent") << "1e2"_ba << true << 100.0;
    QTest::newRow("whole seconds") << "7"_ba << true << 7.0;
    // 0 * 3600 + 1 * 60 + 23.45 = 83.45.
    QTest::newRow("clock, decimal fraction") << "00:01:23.45"_ba << true << 83.45;
    QTest::newRow("clock, long fraction") << "00:00:01.000001"_ba << true << 1.000001;
    // Hours have no upper limit: 25 * 3600 = 90000. Minutes and seconds of a full clock must stay
    // below 60, as the rows further down show.
    QTest::newRow("clock, hours past a day") << "25:00:00.00"_ba << true << 90000.0;
    QTest::newRow("clock, many hours") << "577014:32:22.77"_ba << true << 577014 * 3600.0 + 32 * 60 + 22.77;
    // Two parts are minutes and seconds, not hours and minutes: 1 * 60 + 30 = 90.
    QTest::newRow("clock, minutes and seconds") << "1:30"_ba << true << 90.0;
    QTest::newRow("clock, no fraction") << "00:00:59"_ba << true << 59.0;
    QTest::newRow("zero") << "00:00:00.00"_ba << true << 0.0;
    QTest::newRow("N/A") << "N/A"_ba << false << 0.0;
    QTest::newRow("empty") << ""_ba << false << 0.0;
    QTest::newRow("blanks only") << "  "_ba << false << 0.0;
    QTest::newRow("negative seconds") << "-1.5"_ba << false << 0.0;
    // The sign itself is refused, not just values below zero.
    QTest::newRow("negative zero") << "-0"_ba << false << 0.0;
    QTest::newRow("negative clock") << "-00:00:00.04"_ba << false << 0.0;
    QTest::newRow("minutes 60") << "00:60:00.00"_ba << false << 0.0;
    QTest::newRow("seconds 60") << "00:00:60.00"_ba << false << 0.0;
    QTest::newRow("decimal comma") << "12,34"_ba << false << 0.0;
    QTest::newRow("clock, decimal comma") << "00:00:01,50"_ba << false << 0.0;
    QTest::newRow("four parts") << "1:2:3:4"_ba << false << 0.0;
    QTest::newRow("fraction before colon") << "1.5:00"_ba << false << 0.0;
    QTest::newRow("empty part") << "00::01"_ba << false << 0.0;
    QTest::newRow("trailing colon") << "00:01:"_ba << false << 0.0;
    QTest::newRow("point without fraction") << "00:00:01."_ba << false << 0.0;
    QTest::newRow("blank inside") << "00: 00:01"_ba << false << 0.0;
    // General number conversions often accept "inf" and "nan"; as a time they would spoil every
    // later calculation.
    QTest::newRow("infinity") << "inf"_ba << false << 0.0;
    QTest::newRow("not a number") << "nan"_ba << false << 0.0;
    QTest::newRow("too large") << "1e999"_ba << false << 0.0;
    // The first part, 1e308, still fits a double, but 60 times that does not. A clock whose sum
    // overflows is refused just as 1e999 is.
    QTest::newRow("clock too large for a double") << "1"_ba + QByteArray(308, '0') + ":00"_ba << false << 0.0;
    QTest::newRow("hexadecimal") << "0x10"_ba << false << 0.0;
    QTest::newRow("trailing text") << "12.34 kb"_ba << false << 0.0;
}

void TestEncoderProgress::encoderTime()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(double, seconds);

    const std::optional<double> result = EncoderTimeToSeconds(text);
    QCOMPARE(result.has_value(), valid);
    // QCOMPARE allows doubles a tiny relative difference, so a sum such as 60 + 23.45 need not
    // match to the last bit.
    if (valid)
        QCOMPARE(*result, seconds);
}

void TestEncoderProgress::chunks_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("done");
    QTest::addColumn<QString>("display");

    // Ends with CR LF, so the duration counts before whatever a row appends to it.
    const QByteArray tenSeconds = "  Duration: 00:00:10.00, start: 0.000000, bitrate: 1066 kb/s\r\n"_ba;

    // The bar may fill the frame less 2 pixels: 625 - 2 = 623. Half of that is 311.5, which rounds
    // to the even neighbour 312.
    QTest::newRow("half of 623 goes to the even 312")
        << QByteArrayList { tenSeconds + "frame=  5 time=5.00 bitrate=  1.0kbits/s\r"_ba } << 10.0 << 5.0
        << u"312 50%"_s;
    // The last value wins even when it is smaller than the one before: 2.00 after 2.50 gives 623 *
    // 0.2 = 124.6, so 125.
    QTest::newRow("several progress lines: the last wins") << QByteArrayList {
        tenSeconds + "time=1.00 bitrate=1\rtime=2.50 bitrate=1\rtime=2.00 bitrate=1\r"_ba
    } << 10.0 << 2.0 << u"125 20%"_s;
    // Zero replaces 2.50 like any other value, and with nothing done there is no display. The last
    // line has no time and changes nothing.
    QTest::newRow("a later zero progress wins") << QByteArrayList {
        tenSeconds + "time=2.50 bitrate=1\rtime=00:00:00.00 bitrate=1\rframe=1 fps=0.0\r"_ba
    } << 10.0 << 0.0 << QString();
    // The 40 second text comes last but lacks the leading blanks of the other two, and the total
    // stays 20. 623 * 5 / 20 = 155.75 gives 156.
    QTest::newRow("the last duration line wins, wherever it stands") << QByteArrayList { tenSeconds
        + "time=1.00 bitrate=1\r"_ba + "  Duration: 00:00:20.00, start: 0\r\n"_ba
        + "time=5.00 bitrate=1\rDuration: 00:00:40.00 inside a line, x\r"_ba }
                                                                     << 20.0 << 5.0 << u"156 25%"_s;
    QTest::newRow("clock progress") << QByteArrayList { "  Duration: 00:03:00.00, start: 0\n"_ba,
        "frame= 1 time=00:01:30.00 bitrate= 200kbits/s speed=1x    \r"_ba }
                                    << 180.0 << 90.0 << u"312 50%"_s;
    QTest::newRow("N/A progress keeps the value")
        << QByteArrayList { tenSeconds + "time=2.00 bitrate=1\r"_ba, "time=N/A bitrate=N/A\r"_ba } << 10.0
        << 2.0 << u"125 20%"_s;
    QTest::newRow("negative progress keeps the value")
        << QByteArrayList { tenSeconds + "time=2.00 bitrate=1\r"_ba, "time=-00:00:00.04 bitrate=N/A\r"_ba }
        << 10.0 << 2.0 << u"125 20%"_s;
    QTest::newRow("negative progress first: nothing shown")
        << QByteArrayList { tenSeconds + "time=-00:00:00.04 bitrate=N/A\r"_ba } << 10.0 << 0.0 << QString();
    // Progress is collected without a known total too; only the display needs both.
    QTest::newRow("duration N/A: nothing shown")
        << QByteArrayList { "  Duration: N/A, bitrate: N/A\ntime=00:00:01.00 bitrate=1\r"_ba } << 0.0 << 1.0
        << QString();
    QTest::newRow("duration of a day and more")
        << QByteArrayList { "  Duration: 25:00:00.00, start: 0\ntime=12:30:00.00 bitrate=1\r"_ba } << 90000.0
        << 45000.0 << u"312 50%"_s;
    QTest::newRow("duration fraction is decimal")
        << QByteArrayList { "  Duration: 00:01:23.45, start: 0\n"_ba } << 83.45 << 0.0 << QString();
    // The comma is what closes the duration, so a line without one leaves the total at 0.
    QTest::newRow("duration without comma")
        << QByteArrayList { "  Duration: 00:00:10.00\ntime=5.00 bitrate=1\r"_ba } << 0.0 << 5.0 << QString();
    QTest::newRow("duration line split before its comma")
        << QByteArrayList { "  Duration: 00:00:1"_ba, "0.00, start: 0\ntime=5.00 bitrate=1\r"_ba } << 10.0
        << 5.0 << u"312 50%"_s;
    QTest::newRow("progress split inside its number") << QByteArrayList { tenSeconds + "time=00:00:0"_ba,
        "5.00 bitrate=1\r"_ba } << 10.0 << 5.0 << u"312 50%"_s;
    // A line is read only once its CR or LF has arrived. Until then it waits in Pending, since its
    // number might still be cut short.
    QTest::newRow("unfinished line waits for its end")
        << QByteArrayList { tenSeconds + "time=5.00 bitrate=1"_ba } << 10.0 << 0.0 << QString();
    // Here the word stands in the middle of a line, inside a quoted file name. Taking it would
    // turn 10 seconds into 99 hours.
    QTest::newRow("duration in a file name does not count")
        << QByteArrayList { "Input #0, avi, from 'Duration: 99:00:00, x.avi':\n"_ba + tenSeconds
               + "Output #0, 3gp, to 'Duration: 99:00:00, x.3gp':\n"_ba }
        << 10.0 << 0.0 << QString();
    QTest::newRow("many time words before one bitrate")
        << QByteArrayList { tenSeconds + "time time time=5.00 bitrate=1\r"_ba } << 10.0 << 5.0
        << u"312 50%"_s;
    // The repeated text never spells "bitrate" in full, so no value can be closed and the earlier
    // 2.00 stays.
    QTest::newRow("time words without a bitrate") << QByteArrayList {
        tenSeconds + "time=2.00 bitrate=1\r"_ba + "timebitrat"_ba.repeated(400) + "\r"_ba
    } << 10.0 << 2.0 << u"125 20%"_s;
    // Blanks around a value do not count towards its length, so 200 on each side do no harm. In
    // the next row the number itself is 71 characters long and is refused, although it would read
    // as 5.
    QTest::newRow("blanks around the value") << QByteArrayList {
        tenSeconds + "time="_ba + QByteArray(200, ' ') + "5.00"_ba + QByteArray(200, ' ') + "bitrate=1\r"_ba
    } << 10.0 << 5.0 << u"312 50%"_s;
    QTest::newRow("value longer than any encoder time")
        << QByteArrayList { tenSeconds + "time="_ba + QByteArray(70, '0') + "5 bitrate=1\r"_ba } << 10.0
        << 0.0 << QString();
    QTest::newRow("time inside another word")
        << QByteArrayList { tenSeconds + "runtime: fast bitrate=1\r"_ba } << 10.0 << 0.0 << QString();
    // Only the display is capped; DoneSeconds keeps the 12 seconds that were reported.
    QTest::newRow("done beyond total is capped")
        << QByteArrayList { tenSeconds + "time=00:00:12.00 bitrate=1\r"_ba } << 10.0 << 12.0 << u"623 100%"_s;
    QTest::newRow("CR LF, lone CR and lone LF") << QByteArrayList {
        "x\r\n  Duration: 00:00:10.00, s\r\rtime=1.00 bitrate=1\n\ntime=3.00 bitrate=1\r\n"_ba
    } << 10.0 << 3.0 << u"187 30%"_s;
    // The _ba literal keeps the zero byte and what follows it. The parser drops that rest of the
    // chunk, so the 9.00 is never seen.
    QTest::newRow("zero byte ends the chunk's text")
        << QByteArrayList { tenSeconds + "time=5.00 bitrate=1\r\0time=9.00 bitrate=1\r"_ba } << 10.0 << 5.0
        << u"312 50%"_s;
    // The "time=5.0" before the zero byte stays pending and joins the next chunk to "time=5.00
    // bitrate=1".
    QTest::newRow("zero byte inside a line") << QByteArrayList { tenSeconds + "time=5.0\0garbage\r"_ba,
        "0 bitrate=1\r"_ba } << 10.0 << 5.0 << u"312 50%"_s;
    QTest::newRow("invalid UTF-8 around the numbers") << QByteArrayList {
        "\xff\xfe\xc3(\n  Duration: 00:00:10.00,\xc3\n\xed\xa0\x80 time=5.00 bitrate=\xff\r"_ba
    } << 10.0 << 5.0 << u"312 50%"_s;
    QTest::newRow("empty chunks") << QByteArrayList { QByteArray(), QByteArray() } << 0.0 << 0.0 << QString();
    QTest::newRow("overlong line keeps its tail")
        << QByteArrayList { tenSeconds + QByteArray(10000, 'x') + " time=5.00 bitrate=1\r"_ba } << 10.0 << 5.0
        << u"312 50%"_s;
    // Padded to exactly MaxPendingBytes, so that dropping the 100 leading bytes leaves a tail that
    // begins with "  Duration:". It looks like a line start but is not one, so the total must stay
    // 0.
    QByteArray durationTail = "  Duration: 00:00:10.00, start: 0 "_ba;
    durationTail.append(MaxPendingBytes - durationTail.size(), 'y');
    QTest::newRow("the kept tail of an overlong line is no line start")
        << QByteArrayList { QByteArray(100, 'x') + durationTail + "\n"_ba } << 0.0 << 0.0 << QString();
    // The duration is cut away with the start of its line, but the line after it is read as usual.
    QTest::newRow("overlong line loses its start") << QByteArrayList {
        "  Duration: 00:00:10.00, "_ba + QByteArray(10000, 'x') + "\ntime=5.00 bitrate=1\r"_ba
    } << 0.0 << 5.0 << QString();
}

// Apart from a zero byte, which ends the text of its own chunk only, the
// result must not depend on how the reads cut the report.
void TestEncoderProgress::chunks()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(double, total);
    QFETCH(double, done);
    QFETCH(QString, display);

    const TEncoderProgress progress = feed(chunks);
    QCOMPARE(progress.TotalSeconds, total);
    QCOMPARE(progress.DoneSeconds, done);
    QCOMPARE(shown(progress), display);

    const QByteArray text = chunks.join();
    if (!text.contains('\0')) {
        // The row's own cuts, the text in one piece and the text byte by byte must all end in the
        // same state.
        QVERIFY(sameState(feed({ text }), progress));
        QVERIFY(sameState(feed(byteByByte(text)), progress));
    }
}

void TestEncoderProgress::display_data()
{
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("done");
    QTest::addColumn<int>("frame");
    QTest::addColumn<QString>("display");

    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr int intMin = std::numeric_limits<int>::min();

    QTest::newRow("half way") << 10.0 << 5.0 << frameWidth << u"312 50%"_s;
    // 1 of 200 is 0.5 percent and goes to the even 0; the next two rows take 1.5 up to 2 and 2.5
    // down to 2. The widths are rounded by themselves: 623 * 0.005 = 3.115 gives 3.
    QTest::newRow("percent half to even, down") << 200.0 << 1.0 << frameWidth << u"3 0%"_s;
    QTest::newRow("percent half to even, up") << 200.0 << 3.0 << frameWidth << u"9 2%"_s;
    QTest::newRow("percent half to even, stays") << 200.0 << 5.0 << frameWidth << u"16 2%"_s;
    // A frame of 12 leaves 10 pixels for the bar: a quarter is 2.5 and becomes 2, three quarters
    // are 7.5 and become 8.
    QTest::newRow("width half to even, down") << 4.0 << 1.0 << 12 << u"2 25%"_s;
    QTest::newRow("width half to even, up") << 4.0 << 3.0 << 12 << u"8 75%"_s;
    // The caption can say 100% before the bar is full: 99.6 percent rounds to 100, while 623 *
    // 0.996 = 620.5 gives 621 of 623 pixels.
    QTest::newRow("just below the end") << 100.0 << 99.6 << frameWidth << u"621 100%"_s;
    QTest::newRow("at the end") << 10.0 << 10.0 << frameWidth << u"623 100%"_s;
    QTest::newRow("past the end") << 1.0 << 1e300 << frameWidth << u"623 100%"_s;
    // The quotient overflows to infinity although both numbers are finite, and is still capped at
    // the full bar. An infinite input, as in the rows below, shows nothing.
    QTest::newRow("tiny total") << 1e-300 << 1e300 << frameWidth << u"623 100%"_s;
    QTest::newRow("nothing done") << 10.0 << 0.0 << frameWidth << QString();
    QTest::newRow("no duration") << 0.0 << 5.0 << frameWidth << QString();
    QTest::newRow("negative done") << 10.0 << -5.0 << frameWidth << QString();
    QTest::newRow("negative total") << -10.0 << 5.0 << frameWidth << QString();
    QTest::newRow("infinite done") << 10.0 << infinity << frameWidth << QString();
    QTest::newRow("infinite total") << infinity << 5.0 << frameWidth << QString();
    QTest::newRow("not a number") << nan << 5.0 << frameWidth << QString();
    QTest::newRow("frame of two pixels") << 10.0 << 5.0 << 2 << u"0 50%"_s;
    QTest::newRow("frame of no pixels") << 10.0 << 5.0 << 0 << u"0 50%"_s;
    // Taking 2 from the smallest int would overflow, so the frame has to be limited before the
    // subtraction or be reckoned in a wider type.
    QTest::newRow("negative frame") << 10.0 << 5.0 << intMin << u"0 50%"_s;
}

void TestEncoderProgress::display()
{
    QFETCH(double, total);
    QFETCH(double, done);
    QFETCH(int, frame);
    QFETCH(QString, display);

    // The fields are set directly, since the parser refuses negative and infinite times and could
    // not bring them this far.
    TEncoderProgress progress;
    progress.TotalSeconds = total;
    progress.DoneSeconds = done;
    QCOMPARE(shown(progress, frame), display);
}

void TestEncoderProgress::recordedReportReadsTheSameWhereverReadsSplit()
{
    const QByteArray text = recordedReport();
    const TEncoderProgress whole = feed({ text });
    QCOMPARE(whole.TotalSeconds, 3.52);
    // The recorded encoder reports more done than the clip's total, which is why the bar below
    // stands at its full 623 pixels.
    QCOMPARE(whole.DoneSeconds, 3.60);
    QCOMPARE(shown(whole), u"623 100%"_s);

    // Both ends are included, so the text is also fed with an empty chunk before or after it.
    for (qsizetype at = 0; at <= text.size(); ++at) {
        const TEncoderProgress split = feed({ text.first(at), text.sliced(at) });
        QVERIFY2(sameState(split, whole), qPrintable(u"split at %1"_s.arg(at)));
    }
    QVERIFY(sameState(feed(byteByByte(text)), whole));

    // The fixed seed makes the cuts the same in every run, so a failing round can be repeated.
    QRandomGenerator random(20261216);
    for (int round = 0; round < 200; ++round) {
        QByteArrayList chunks;
        for (qsizetype at = 0; at < text.size();) {
            // At least one byte is taken, so the loop ends, and never more than is left. The upper
            // bound of 300 is itself excluded.
            const qsizetype size = std::min<qsizetype>(random.bounded(1, 300), text.size() - at);
            chunks.append(text.sliced(at, size));
            at += size;
        }
        QVERIFY2(sameState(feed(chunks), whole), qPrintable(u"round %1"_s.arg(round)));
    }
}

void TestEncoderProgress::recordedReportPrefix_data()
{
    // The report is cut right after the first place where this text occurs.
    QTest::addColumn<QByteArray>("endsWith");
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("done");
    QTest::addColumn<QString>("display");

    QTest::newRow("duration line not ended yet") << "bitrate: 1066 kb/s"_ba << 0.0 << 0.0 << QString();
    // Differs from the row above by the line end alone, and that is what makes the duration count.
    QTest::newRow("duration line ended") << "bitrate: 1066 kb/s\n"_ba << 3.52 << 0.0 << QString();
    QTest::newRow("first progress at zero") << "speed=0.000667x    \r"_ba << 3.52 << 0.0 << QString();
    // The unfinished 1.6 is not used; the 1.40 of the line before still holds: 1.40 / 3.52 = 39.8
    // percent, and 623 times that is 247.8, shown as 248.
    QTest::newRow("progress line cut in its number") << "time=00:00:01.6"_ba << 3.52 << 1.40 << u"248 40%"_s;
    QTest::newRow("progress line ended") << "drop=13 speed=0.985x    \r"_ba << 3.52 << 1.60 << u"283 45%"_s;
}

void TestEncoderProgress::recordedReportPrefix()
{
    QFETCH(QByteArray, endsWith);
    QFETCH(double, total);
    QFETCH(double, done);
    QFETCH(QString, display);

    const QByteArray text = recordedReport();
    const qsizetype at = text.indexOf(endsWith);
    // A text that does not occur gives -1, which would cut the report at a wrong place instead of
    // failing.
    QVERIFY(at >= 0);
    const TEncoderProgress progress = feed({ text.first(at + endsWith.size()) });
    QCOMPARE(progress.TotalSeconds, total);
    QCOMPARE(progress.DoneSeconds, done);
    QCOMPARE(shown(progress), display);
}

// The encoder writes "." in every locale, so the user's decimal comma must
// not matter. This machine has no C library locale with a decimal comma (and
// the test installs none), so the C library's part is set only where one
// exists; the parser consults neither locale.
void TestEncoderProgress::decimalCommaLocale()
{
    const QLocale previousDefault;
    // Copied, because a later setlocale call may overwrite the string that is returned.
    const QByteArray previousNumeric = std::setlocale(LC_NUMERIC, nullptr);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The names vary between systems. The first one the C library accepts stays in force; if it
    // accepts none, its locale is unchanged.
    for (const char *name : { "de_DE.UTF-8", "de_DE.utf8", "de_DE" }) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr)
            break;
    }
    QCOMPARE(QLocale().decimalPoint(), u","_s);

    const TEncoderProgress progress
        = feed({ "  Duration: 00:00:10.50, start: 0\r\n"_ba, "time=5.25 bitrate=1\r"_ba });

    // Both locales are put back before the comparisons below, since a failing one returns at once.
    std::setlocale(LC_NUMERIC, previousNumeric.constData());
    QLocale::setDefault(previousDefault);
    QCOMPARE(progress.TotalSeconds, 10.5);
    QCOMPARE(progress.DoneSeconds, 5.25);
    QCOMPARE(shown(progress), u"312 50%"_s);
}

void TestEncoderProgress::endlessLineStaysBounded()
{
    const QByteArray flood(1024 * 1024, 'x');
    TEncoderProgress progress;
    ParseEncoderChunk(progress, flood.constData(), int(flood.size()));
    // A line that never ends keeps only its last MaxPendingBytes, and PendingCut records that its
    // start is gone.
    QCOMPARE(progress.Pending.size(), MaxPendingBytes);
    QVERIFY(progress.PendingCut);

    const QByteArray kilobyte(1024, 'y');
    // The limit is checked after each chunk, because many small reads must not add up past it
    // either.
    for (int i = 0; i < 1024; ++i) {
        ParseEncoderChunk(progress, kilobyte.constData(), int(kilobyte.size()));
        QVERIFY(progress.Pending.size() <= MaxPendingBytes);
    }
    QVERIFY(progress.Pending.endsWith(kilobyte));

    // The leading line feed ends the flood. The lines behind it must be read normally, with
    // nothing pending and the cut mark cleared.
    const QByteArray rest = "\n  Duration: 00:00:10.00, start: 0\ntime=5.00 bitrate=1\r"_ba;
    ParseEncoderChunk(progress, rest.constData(), int(rest.size()));
    QVERIFY(progress.Pending.isEmpty());
    QVERIFY(!progress.PendingCut);
    QCOMPARE(shown(progress), u"312 50%"_s);
}

void TestEncoderProgress::resetForgetsThePreviousFile()
{
    // Leaves "time=9.0" pending without a line end, the tail that must not reach the next file.
    TEncoderProgress progress
        = feed({ "  Duration: 00:00:10.00, start: 0\ntime=5.00 bitrate=1\rtime=9.0"_ba });
    QCOMPARE(shown(progress), u"312 50%"_s);

    // The reset returns an explicit 0% for the bar. The cleared state by itself shows nothing, as
    // the check further down confirms.
    const TProgressShare display = ResetEncoderProgress(progress);
    QCOMPARE(display.Fraction, 0.0);
    QCOMPARE(display.Caption, u"0%"_s);
    QCOMPARE(progress.TotalSeconds, 0.0);
    QCOMPARE(progress.DoneSeconds, 0.0);
    QVERIFY(progress.Pending.isEmpty());
    QCOMPARE(shown(progress), QString());

    // The next file's first line must not be glued to the last one's tail.
    const QByteArray next = "0 bitrate=1\r  Duration: 00:00:20.00, start: 0\n"_ba;
    ParseEncoderChunk(progress, next.constData(), int(next.size()));
    // With the old tail kept, "time=9.0" and "0 bitrate=1" would have joined to 9 seconds done.
    QCOMPARE(progress.DoneSeconds, 0.0);
    QCOMPARE(progress.TotalSeconds, 20.0);
    QCOMPARE(shown(progress), QString());
}

// The recorded report freezes one encoder's wording; this reads what the
// installed encoder writes now, as the reads come.
void TestEncoderProgress::realEncoder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString clip = dir.filePath(u"clip.avi"_s);
    const QString output = dir.filePath(u"clip.3gp"_s);
    const QString ffmpeg = QString::fromUtf8(ORVENTO_FFMPEG);

    QProcess make;
    // Makes a clip of 2.5 seconds from generated picture and sound, so the test needs no media
    // file and knows the length to expect.
    make.start(ffmpeg,
        { u"-nostdin"_s, u"-loglevel"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
            u"testsrc=size=320x240:rate=25:duration=2.5"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
            u"sine=frequency=440:sample_rate=44100:duration=2.5"_s, u"-c:v"_s, u"mpeg4"_s, u"-c:a"_s,
            u"pcm_s16le"_s, u"-shortest"_s, clip });
    QVERIFY(make.waitForFinished(60000));
    QCOMPARE(make.exitCode(), 0);

    TEncoderProgress progress;
    QProcess encoder;
    // ffmpeg reads key commands from its standard input; the null device leaves it nothing to wait
    // for.
    encoder.setStandardInputFile(QProcess::nullDevice());
    // readAll takes from the current read channel only, so the channel is chosen first. Both
    // channels feed the same state.
    auto read = [&](QProcess::ProcessChannel channel) {
        encoder.setReadChannel(channel);
        const QByteArray chunk = encoder.readAll();
        ParseEncoderChunk(progress, chunk.constData(), int(chunk.size()));
    };
    // Connected before the start, so that output is parsed while waitForFinished runs and reaches
    // the parser in the pieces the reads happen to give.
    connect(&encoder, &QProcess::readyReadStandardOutput, this, [&] { read(QProcess::StandardOutput); });
    connect(&encoder, &QProcess::readyReadStandardError, this, [&] { read(QProcess::StandardError); });
    encoder.start(ffmpeg,
        { u"-i"_s, clip, u"-vcodec"_s, u"h263"_s, u"-r"_s, u"15"_s, u"-s"_s, u"176x144"_s, u"-acodec"_s,
            u"aac"_s, u"-ar"_s, u"8000"_s, u"-ac"_s, u"1"_s, output });
    QVERIFY(encoder.waitForFinished(60000));
    // Picks up what arrived without being read yet. If nothing is left, this passes an empty
    // chunk, which changes nothing.
    read(QProcess::StandardOutput);
    read(QProcess::StandardError);
    QCOMPARE(encoder.exitCode(), 0);

    // Containers round the clip's length up a little.
    QVERIFY2(progress.TotalSeconds >= 2.5 && progress.TotalSeconds < 2.7,
        qPrintable(QString::number(progress.TotalSeconds)));
    // The last reported time need not equal the clip's length; in the recorded report it even
    // exceeds it.
    QVERIFY2(progress.DoneSeconds > 2.0 && progress.DoneSeconds < 3.0,
        qPrintable(QString::number(progress.DoneSeconds)));
    const std::optional<TProgressDisplay> display = EncoderProgressDisplay(progress, frameWidth);
    QVERIFY(display.has_value());
    // 623 is the full bar, and 500 pixels are about 80 percent of it, so the last progress line
    // must have come from near the end.
    QVERIFY2(display->BarWidth > 500 && display->BarWidth <= frameWidth - 2, qPrintable(shown(progress)));
}

QTEST_GUILESS_MAIN(TestEncoderProgress)
#include "tst_encoderprogress.moc"
