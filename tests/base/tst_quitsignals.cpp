#include "base/quitsignals.h"

#include <csignal>
#include <QSignalSpy>
#include <QTest>

// The signals that ask the program to end reach it through the event loop,
// and the handlers that were there before come back afterwards.
class TestQuitSignals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signalsArriveThroughTheEventLoop_data()
    {
        QTest::addColumn<int>("number");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        // A closed terminal ends a run as a kill does.
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void signalsArriveThroughTheEventLoop()
    {
        QFETCH(int, number);
        TQuitSignals quitSignals;
        QSignalSpy spy(&quitSignals, &TQuitSignals::received);
        QCOMPARE(::raise(number), 0);
        // Not inside the handler: only once the event loop runs.
        QCOMPARE(spy.size(), 0);
        QVERIFY(spy.wait(10000));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().first().toInt(), number);
    }

    void earlierHandlersComeBack()
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction before = {};
        QCOMPARE(::sigaction(SIGTERM, &ignore, &before), 0);
        {
            TQuitSignals quitSignals;
            struct sigaction during = {};
            QCOMPARE(::sigaction(SIGTERM, nullptr, &during), 0);
            QVERIFY(during.sa_handler != SIG_IGN && during.sa_handler != SIG_DFL);
        }
        struct sigaction after = {};
        QCOMPARE(::sigaction(SIGTERM, &before, &after), 0);
        QVERIFY(after.sa_handler == SIG_IGN);
        // A second watcher works as the first did.
        TQuitSignals again;
        QSignalSpy spy(&again, &TQuitSignals::received);
        QCOMPARE(::raise(SIGINT), 0);
        QVERIFY(spy.wait(10000));
        QCOMPARE(spy.first().first().toInt(), int(SIGINT));
    }

    // nohup starts a program with SIGHUP ignored: it must stay so, or the
    // run would end with its terminal after all.
    void hangUpIgnoredStaysIgnored()
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction before = {};
        QCOMPARE(::sigaction(SIGHUP, &ignore, &before), 0);
        {
            TQuitSignals quitSignals;
            struct sigaction during = {};
            QCOMPARE(::sigaction(SIGHUP, nullptr, &during), 0);
            QVERIFY(during.sa_handler == SIG_IGN);
            // The others are still taken.
            QCOMPARE(::sigaction(SIGTERM, nullptr, &during), 0);
            QVERIFY(during.sa_handler != SIG_IGN && during.sa_handler != SIG_DFL);
        }
        struct sigaction after = {};
        QCOMPARE(::sigaction(SIGHUP, &before, &after), 0);
        QVERIFY(after.sa_handler == SIG_IGN);
    }
};

QTEST_GUILESS_MAIN(TestQuitSignals)
#include "tst_quitsignals.moc"
