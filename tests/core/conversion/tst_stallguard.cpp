#include "core/conversion/stallguard.h"

#include <QTest>

using namespace std::chrono_literals;
using Clock = TStallGuard::TClock;
using Outcome = TStallGuard::TOutcome;

// When an encoder counts as stalled, with the clock and the runner's facts
// made to order.
class TestStallGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decision_data()
    {
        QTest::addColumn<int>("sinceLastPositionMs");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<bool>("unread");
        QTest::addColumn<int>("sinceLastReadMs");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("waitMs");
        // Limit 60 s; catching up allowed for 1 s.
        QTest::newRow("fresh position") << 1000 << false << false << 0 << int(Outcome::Working) << 59000;
        QTest::newRow("just under the limit") << 59999 << false << false << 0 << int(Outcome::Working) << 1;
        QTest::newRow("at the limit, silent")
            << 60000 << false << false << 60000 << int(Outcome::Stalled) << 0;
        QTest::newRow("talking, going nowhere") << 90000 << false << true << 20 << int(Outcome::Stalled) << 0;
        // The GUI thread was held up: report waits in the pipe, the last
        // read is old.
        QTest::newRow("held up, report waiting")
            << 141000 << false << true << 141000 << int(Outcome::Working) << 1000;
        QTest::newRow("ended, not yet handled")
            << 141000 << true << true << 141000 << int(Outcome::Ended) << 0;
        QTest::newRow("ended early") << 10 << true << false << 0 << int(Outcome::Ended) << 0;
    }
    void decision()
    {
        QFETCH(int, sinceLastPositionMs);
        QFETCH(bool, ended);
        QFETCH(bool, unread);
        QFETCH(int, sinceLastReadMs);
        QFETCH(int, outcome);
        QFETCH(int, waitMs);
        const Clock::time_point start = Clock::now();
        TStallGuard guard(60s);
        guard.Started(start - 5s);
        guard.PositionFound(start);
        TStallGuard::TFacts facts;
        facts.Now = start + std::chrono::milliseconds(sinceLastPositionMs);
        facts.Ended = ended;
        facts.UnreadOutput = unread;
        facts.LastRead = facts.Now - std::chrono::milliseconds(sinceLastReadMs);
        const TStallGuard::TDecision decision = guard.Check(facts);
        QCOMPARE(int(decision.Outcome), outcome);
        QCOMPARE(decision.Wait, std::chrono::milliseconds(waitMs));
    }

    // A short limit shortens the time given to catch up, so that a hold-up
    // long enough to matter is always longer than it.
    void catchUpTime_data()
    {
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<int>("catchUpMs");
        QTest::newRow("a minute") << 60000 << 1000;
        QTest::newRow("two seconds") << 2000 << 1000;
        QTest::newRow("400 ms") << 400 << 200;
    }
    void catchUpTime()
    {
        QFETCH(int, limitMs);
        QFETCH(int, catchUpMs);
        QCOMPARE(TStallGuard(std::chrono::milliseconds(limitMs)).CatchUpTime(),
            std::chrono::milliseconds(catchUpMs));
    }
};

QTEST_GUILESS_MAIN(TestStallGuard)
#include "tst_stallguard.moc"
