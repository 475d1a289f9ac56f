/*
 * Feeds made-up facts about an input and its output to the output check and compares the fault,
 * verdict and reason that come back; no media file is read. Qt Test runs the function ending in
 * _data first, then the test of the same name once for each row. The rows for verdicts and reasons
 * start from the facts of a good output and change a few fields. Some rows keep the changes of the
 * row before them, so reordering these blocks can change what a row tests.
 */
#include "core/conversion/outputcheck.h"

#include <QTest>

using namespace Qt::StringLiterals;

using Streams = std::optional<TMediaStreams>;

namespace {
// The braces pass the values by position, so the order video, audio, duration has to match
// TMediaStreams.
TMediaStreams streams(int video, int audio, std::optional<double> seconds)
{
    return TMediaStreams { video, audio, seconds };
}
// Wraps the value in an optional because the "input" column holds Streams: a row's value must have
// exactly the column's type, and a plain TMediaStreams would be rejected when the row is built.
Streams inputStreams(int video, int audio, std::optional<double> seconds)
{
    return streams(video, audio, seconds);
}
// An empty optional means that the duration is unknown, which is not the same as a duration of
// 0.0.
const std::optional<double> noDuration;
} // namespace

// The rule that an output must keep what its input promised.
class TestOutputCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected tolerance is the larger of 1 s and 5 % of the input: 5 % of 3 s is only 0.15 s,
    // so 1 s holds, while 5 % of 600 s is 30 s.
    void tolerance_data()
    {
        QTest::addColumn<double>("input");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("short file: 1 s") << 3.0 << 1.0;
        QTest::newRow("where 5 % is 1 s") << 20.0 << 1.0;
        QTest::newRow("long file: 5 %") << 600.0 << 30.0;
    }
    void tolerance()
    {
        QFETCH(double, input);
        QFETCH(double, tolerance);
        // QCOMPARE compares doubles with a small relative margin, so rounding in the 5 % does not
        // fail a row.
        QCOMPARE(DurationTolerance(input), tolerance);
    }

    void fault_data()
    {
        QTest::addColumn<Streams>("input");
        QTest::addColumn<TMediaStreams>("output");
        QTest::addColumn<TOutputFault>("fault");
        // 6.04 s is under 20 s, so the flat tolerance of 1 s applies and outputs from 5.04 s to
        // 7.04 s pass.
        const Streams full = inputStreams(1, 1, 6.04);
        QTest::newRow("same streams and duration") << full << streams(1, 1, 6.0) << TOutputFault::None;
        // Exactly 1 s is missing here: the limit itself still passes, and the next row, 1.04 s
        // short, does not.
        QTest::newRow("1 s shorter") << full << streams(1, 1, 5.04) << TOutputFault::None;
        QTest::newRow("more than 1 s shorter") << full << streams(1, 1, 5.0) << TOutputFault::WrongDuration;
        QTest::newRow("half of it") << full << streams(1, 1, 3.07) << TOutputFault::WrongDuration;
        // The limit works in both directions: 7.1 s is 1.06 s too long.
        QTest::newRow("more than 1 s longer") << full << streams(1, 1, 7.1) << TOutputFault::WrongDuration;
        // 5 % of 600 s allows 30 s: 576 s is 24 s short and passes, 564 s in the next row is 36 s
        // short and fails.
        QTest::newRow("long file, 4 % short")
            << inputStreams(1, 1, 600.0) << streams(1, 1, 576.0) << TOutputFault::None;
        QTest::newRow("long file, 6 % short")
            << inputStreams(1, 1, 600.0) << streams(1, 1, 564.0) << TOutputFault::WrongDuration;
        QTest::newRow("no video") << full << streams(0, 1, 6.0) << TOutputFault::NoVideo;
        // Video, audio and duration are all missing here, and the missing video is the fault that
        // gets reported.
        QTest::newRow("not media at all") << full << streams(0, 0, noDuration) << TOutputFault::NoVideo;
        QTest::newRow("audio lost") << full << streams(1, 0, 6.0) << TOutputFault::NoAudio;
        QTest::newRow("input without audio")
            << inputStreams(1, 0, 6.0) << streams(1, 0, 6.0) << TOutputFault::None;
        // An unknown output duration is a fault when the input's is known; the next row has it the
        // other way round, and with nothing to compare against, 2.0 s passes.
        QTest::newRow("output duration unknown")
            << full << streams(1, 1, noDuration) << TOutputFault::NoDuration;
        QTest::newRow("input duration unknown")
            << inputStreams(1, 1, noDuration) << streams(1, 1, 2.0) << TOutputFault::None;
        // An input MediaInfo could not read asks only for video.
        QTest::newRow("input unreadable, video")
            << Streams() << streams(1, 0, noDuration) << TOutputFault::None;
        QTest::newRow("input unreadable, no video")
            << Streams() << streams(0, 1, 2.0) << TOutputFault::NoVideo;
    }
    void fault()
    {
        QFETCH(Streams, input);
        QFETCH(TMediaStreams, output);
        QFETCH(TOutputFault, fault);
        QCOMPARE(OutputFault(input, output), fault);
    }

    // The verdict from everything known of an output, and whether it waits
    // for MediaInfo's readings at all.
    void verdict_data()
    {
        // needsReadings is false where the other facts already settle the verdict, so that nobody
        // has to wait for a reading.
        QTest::addColumn<TOutputFacts>("facts");
        QTest::addColumn<bool>("needsReadings");
        QTest::addColumn<TVerdict>("verdict");
        // The leading true marks a reading that finished. If `found` is empty, it finished without
        // being able to read the file; a default TMediaReading stands for one that did not finish.
        const auto read = [](const std::optional<TMediaStreams> &found) {
            return TMediaReading { true, found };
        };
        TOutputFacts good;
        good.Exists = true;
        good.Readable = true;
        good.Size = 1000;
        good.Input = read(streams(1, 1, 6.0));
        good.Output = read(streams(1, 1, 6.0));
        QTest::newRow("output as promised") << good << true << TVerdict::Converted;
        TOutputFacts facts = good;
        facts.Output = read(streams(1, 1, 3.0));
        QTest::newRow("output too short") << facts << true << TVerdict::Failed;
        facts = good;
        // An output that cannot be read gives no verdict rather than a failure.
        facts.Output = read(std::nullopt);
        QTest::newRow("output cannot be read") << facts << true << TVerdict::NoVerdict;
        facts = good;
        facts.Input = read(std::nullopt);
        facts.Output = read(streams(1, 1, 3.0));
        QTest::newRow("input cannot be read: video is enough") << facts << true << TVerdict::Converted;
        // A reading that ran over its limit (or whose helper failed) says
        // nothing about the file: it must not loosen the check.
        facts.Input = TMediaReading {};
        // The output is still the 3.0 s one of the row before. Only the input's reading changed
        // from "finished, found nothing" to "not finished", and that turns Converted into
        // NoVerdict.
        QTest::newRow("input reading did not finish, output short") << facts << true << TVerdict::NoVerdict;
        facts = good;
        facts.Output = TMediaReading {};
        QTest::newRow("output reading did not finish") << facts << true << TVerdict::NoVerdict;
        facts = good;
        facts.Size = 0;
        QTest::newRow("empty") << facts << false << TVerdict::Failed;
        facts = good;
        facts.Exists = false;
        facts.Readable = false;
        facts.Size = 0;
        QTest::newRow("missing") << facts << false << TVerdict::Failed;
        facts = good;
        facts.Readable = false;
        QTest::newRow("cannot be opened") << facts << false << TVerdict::NoVerdict;
        facts = good;
        facts.StoppedByUser = true;
        QTest::newRow("stopped") << facts << false << TVerdict::Unfinished;
        // StoppedByUser is still set from the row before, so a missing file counts as unfinished
        // here, not as failed.
        facts.Exists = false;
        facts.Size = 0;
        QTest::newRow("stopped before any output") << facts << false << TVerdict::Unfinished;
        facts = good;
        facts.Stalled = true;
        QTest::newRow("stalled, though the output looks whole") << facts << false << TVerdict::Failed;
        facts = good;
        // The limit is inclusive: 1000 bytes pass a limit of 1000, and fail one of 999 without any
        // reading.
        facts.SizeLimit = 1000;
        QTest::newRow("at the size limit") << facts << true << TVerdict::Converted;
        facts.SizeLimit = 999;
        QTest::newRow("a byte over the size limit") << facts << false << TVerdict::Failed;
        // The limit of 999 still stands, but the user's stop comes before it.
        facts.StoppedByUser = true;
        QTest::newRow("stopped over the size limit") << facts << false << TVerdict::Unfinished;
        facts = good;
        facts.Exists = false;
        facts.Readable = false;
        facts.Size = 0;
        facts.PlanFailure = u"needs at least 2.0 MB"_s;
        QTest::newRow("could not be fitted") << facts << false << TVerdict::Failed;
    }
    // The reason each verdict gives the user.
    void reasons_data()
    {
        QTest::addColumn<TOutputFacts>("facts");
        QTest::addColumn<QString>("reason");
        const auto read = [](const std::optional<TMediaStreams> &found) {
            return TMediaReading { true, found };
        };
        TOutputFacts good;
        good.Exists = true;
        good.Readable = true;
        good.Size = 1000;
        good.Input = read(streams(1, 1, 20.0));
        good.Output = read(streams(1, 1, 20.0));
        QTest::newRow("converted") << good << QString();
        TOutputFacts facts = good;
        facts.Output = read(streams(1, 1, 5.6));
        QTest::newRow("short") << facts << u"the output lasts 5.6 s, the input 20.0 s"_s;
        // Only Output is replaced from here to the row without a duration; the input stays at 1
        // video, 1 audio and 20.0 s.
        facts.Output = read(streams(1, 0, 20.0));
        QTest::newRow("no audio") << facts << u"the output has no audio stream, though the input has"_s;
        facts.Output = read(streams(0, 1, 20.0));
        QTest::newRow("no video") << facts << u"the output has no video stream"_s;
        facts.Output = read(streams(1, 1, noDuration));
        QTest::newRow("no duration") << facts << u"the output's duration is unknown"_s;
        facts = good;
        facts.Stalled = true;
        facts.StallLimit = std::chrono::seconds(60);
        QTest::newRow("stalled") << facts << u"the encoder reported no progress for 60 s"_s;
        facts = good;
        // Readable and Size keep their good values, so this row shows that Exists alone decides
        // the message.
        facts.Exists = false;
        QTest::newRow("missing") << facts << u"the encoder wrote no output"_s;
        facts = good;
        facts.Size = 0;
        QTest::newRow("empty") << facts << u"the output is empty"_s;
        facts = good;
        facts.Input = TMediaReading {};
        QTest::newRow("input not read in time")
            << facts << u"the input could not be read in time; the output is kept unchecked"_s;
        facts = good;
        facts.SizeLimit = 900;
        QTest::newRow("over the size limit")
            << facts << u"over the size limit: 1000 bytes, the limit is 900"_s;
        facts = good;
        // The planner's text has to come through unchanged, even though these facts describe a
        // good output.
        facts.PlanFailure = u"needs at least 2.0 MB; at most 1:28 of this clip fits in 300 KB"_s;
        QTest::newRow("could not be fitted") << facts << facts.PlanFailure;
    }
    void reasons()
    {
        QFETCH(TOutputFacts, facts);
        QFETCH(QString, reason);
        QCOMPARE(JudgeOutput(facts).Reason, reason);
    }

    void verdict()
    {
        QFETCH(TOutputFacts, facts);
        QFETCH(bool, needsReadings);
        QFETCH(TVerdict, verdict);
        // Rows that need no readings mostly carry good ones all the same, so their verdict also
        // shows that those readings are ignored.
        QCOMPARE(VerdictNeedsReadings(facts), needsReadings);
        QCOMPARE(OutputVerdict(facts), verdict);
    }
};

QTEST_GUILESS_MAIN(TestOutputCheck)
#include "tst_outputcheck.moc"
