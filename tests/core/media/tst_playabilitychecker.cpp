/*
 * Tests TPlayabilityChecker, the queued, signal-reporting counterpart to the blocking
 * IsPlayableMedia(). The tests share one folder of clips and special files, filled once by
 * initTestCase(). Most of them queue paths with check(), let the event loop run and compare what
 * checked() reported, in order, through a QSignalSpy. Hangs are produced by holding blocked.avi,
 * so a test that holds it depends on settle(), which cleanup() also calls, to let the stuck
 * discovery go before the next test starts.
 */
#include "base/localerule.h"
#include "core/media/mediaframework.h"
#include "core/media/playability.h"
#include "core/media/playabilitychecker.h"
#include "mediafolder.h"
#include "specialfiles.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
using Result = QPair<QString, bool>;

// Turns each recorded checked() emission into a path and verdict pair, keeping the order of
// emission, so one QCOMPARE covers paths, verdicts, order and count.
QList<Result> results(const QSignalSpy &spy)
{
    QList<Result> list;
    for (const QList<QVariant> &arguments : spy)
        list << Result(arguments.at(0).toString(), arguments.at(1).toBool());
    return list;
}
} // namespace

class TestPlayabilityChecker : public QObject
{
    Q_OBJECT

private:
    MediaFolder m_clips;
    // Filled by initTestCase(), which Qt Test runs before it asks specialFiles_data() for rows.
    QList<SpecialFiles::Entry> m_special;
    SpecialFiles::BlockingFile m_blocking;

    QString path(const QString &name) const { return m_clips.path(name); }

    // Lets every abandoned test end and delivers whatever it still posted.
    bool settle()
    {
        m_blocking.release();
        if (!m_clips.releaseFifos({ SpecialFiles::kFifo }))
            return false;
        // Delivers what is already posted; the wait after it catches results from threads that are
        // only now finishing.
        QCoreApplication::processEvents();
        QTest::qWait(50);
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        ApplyCharacterLocaleRule();
        InitializeMediaFramework();
        const QString error = m_clips.make();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(m_clips.write(u"notes.avi"_s, "These are notes, not a video.\n"));
        // A real copy, not a link: holding blocked.avi must not also hold clip.avi, which the same
        // tests expect to play.
        QVERIFY(QFile::copy(path(u"clip.avi"_s), path(u"blocked.avi"_s)));
        m_special = SpecialFiles::make(m_clips);
        QVERIFY(!m_special.isEmpty());
        QVERIFY(m_clips.link(u"clip.avi"_s, u"\u624B\u673A \"$(touch x)\".avi"_s));
    }

    void cleanup()
    {
        // Zero restores the default limit, so a short or very long one set by a test does not leak
        // into the next, even when that test failed halfway.
        SetPlayabilityTimeLimit(0ms);
        QVERIFY(settle());
    }

    void resultsInTheOrderAsked()
    {
        // Serves as both input and expected output. Quick refusals such as the missing file stand
        // between real clips, so a result that overtook a slower one would show. clip.avi is
        // listed twice and must be reported twice: 12 paths, 12 signals.
        const QList<Result> expected {
            { path(u"clip.wmv"_s), true },
            { path(u"notes.avi"_s), false },
            { path(SpecialFiles::kFifo), false },
            { path(u"clip.avi"_s), true },
            { path(u"missing.avi"_s), false },
            { u"/dev/zero"_s, false },
            { path(u"audio.wma"_s), true },
            { path(u"\u624B\u673A \"$(touch x)\".avi"_s), true },
            { path(u"socket.avi"_s), false },
            { path(u"clip-link.avi"_s), true },
            { path(u"clip.mpg"_s), true },
            { path(u"clip.avi"_s), true },
        };
        TPlayabilityChecker checker;
        QSignalSpy spy(&checker, &TPlayabilityChecker::checked);
        QVERIFY(!checker.isBusy());
        for (const Result &file : expected)
            checker.check(file.first);
        // No event loop has run since the calls to check(), so no result can have been delivered
        // yet.
        QVERIFY(checker.isBusy());
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), expected.size(), 30000);
        QCOMPARE(results(spy), expected);
        QVERIFY(!checker.isBusy());
        // A shell given the name with $(touch x) in this folder would have left x here.
        QVERIFY(!QFile::exists(path(u"x"_s)));
    }

    // Whatever is no regular file is reported not playable without being
    // opened: through the signal once check() has returned, as every file,
    // and not by the watchdog, whose limit lies beyond what the test waits.
    // Nothing of the test is left running.
    void specialFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("playable");
        for (const SpecialFiles::Entry &entry : m_special)
            QTest::newRow(entry.tag) << entry.path << entry.playable;
    }
    void specialFiles()
    {
        QFETCH(QString, file);
        QFETCH(bool, playable);
        SetPlayabilityTimeLimit(10min);
        const auto before = SpecialFiles::Footprint::now();
        TPlayabilityChecker checker;
        QSignalSpy spy(&checker, &TPlayabilityChecker::checked);
        checker.check(file);
        QCOMPARE(spy.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 20000);
        QCOMPARE(results(spy), QList<Result>({ { file, playable } }));
        QVERIFY(!checker.isBusy());
        if (playable)
            return;
        // A discovery that is still winding down would count in the footprint, so wait for it
        // before measuring.
        QTRY_COMPARE(MediaFrameworkUseCount(), 0);
        const auto after = SpecialFiles::Footprint::now();
        QVERIFY2(after.within(before), after.against(before).constData());
        QVERIFY(SpecialFiles::unread(path(SpecialFiles::kFifo)));
    }

    // A file that hangs GStreamer is reported not playable once the time
    // limit passes, the files after it are tested, and the GUI thread's
    // event loop runs all the while.
    void hangCutOffWhileTheLoopRuns()
    {
        QVERIFY(m_blocking.hold(path(u"blocked.avi"_s)));
        SetPlayabilityTimeLimit(1000ms);
        TPlayabilityChecker checker;
        QSignalSpy spy(&checker, &TPlayabilityChecker::checked);
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(20);
        checker.check(path(u"blocked.avi"_s));
        checker.check(path(u"clip.avi"_s));
        // Well before the default limit would end the hang.
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 8000);
        const QList<Result> expected { { path(u"blocked.avi"_s), false }, { path(u"clip.avi"_s), true } };
        QCOMPARE(results(spy), expected);
        // The hang lasts about 1000 ms and the ticker fires every 20 ms, so a free loop gives some
        // 50 ticks. Asking for 20 allows for a busy machine, while a loop blocked during the hang
        // would fall far short.
        QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
    }

    void cancelDropsQueuedAndRunning()
    {
        QVERIFY(m_blocking.hold(path(u"blocked.avi"_s)));
        TPlayabilityChecker checker;
        QSignalSpy spy(&checker, &TPlayabilityChecker::checked);
        checker.check(path(u"blocked.avi"_s));
        checker.check(path(u"clip.avi"_s));
        checker.check(path(u"clip.wmv"_s));
        checker.cancel();
        // Idle at once, although the held discovery is still stuck in its open.
        QVERIFY(!checker.isBusy());
        // The running test now ends and would report.
        QVERIFY(settle());
        QCOMPARE(spy.count(), 0);

        // This time nothing is held, so the test may finish by itself around the cancel; its
        // result must be dropped all the same.
        checker.check(path(u"clip.avi"_s));
        checker.cancel();
        QTRY_COMPARE(MediaFrameworkUseCount(), 0);
        QVERIFY(settle());
        QCOMPARE(spy.count(), 0);

        // A cancelled checker can be used again. The spy is never cleared, so a count of 1 also
        // shows that no earlier result slipped in.
        checker.check(path(u"audio.wma"_s));
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(results(spy), QList<Result>({ { path(u"audio.wma"_s), true } }));
    }

    // The default limit holds here: a destructor that waited for the test,
    // or for its watchdog, would take ten seconds at least.
    void destroyingNeverWaitsForAHang()
    {
        QVERIFY(m_blocking.hold(path(u"blocked.avi"_s)));
        auto checker = std::make_unique<TPlayabilityChecker>();
        checker->check(path(u"blocked.avi"_s));
        // The first check() starts its test before returning, so the use count is already 1 here.
        QCOMPARE(MediaFrameworkUseCount(), 1);
        // Gives the discovery time to reach the held open, so that the destructor meets a real
        // hang.
        QTest::qWait(200);
        QElapsedTimer clock;
        clock.start();
        checker.reset();
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        // The abandoned test ends after its checker is gone, and touches
        // nothing of it.
        QVERIFY(settle());
    }

    // check() is called from inside the checked() signal. clip.wmv is already waiting by then, so
    // clip.mpg must come last; the size test queues it once, which makes three results in all.
    void receiverMayQueueMore()
    {
        TPlayabilityChecker checker;
        QStringList order;
        connect(&checker, &TPlayabilityChecker::checked, this, [&](const QString &file, bool) {
            order << QFileInfo(file).fileName();
            if (order.size() == 1)
                checker.check(path(u"clip.mpg"_s));
        });
        checker.check(path(u"clip.avi"_s));
        checker.check(path(u"clip.wmv"_s));
        QTRY_COMPARE(order.size(), 3);
        QCOMPARE(order, QStringList({ u"clip.avi"_s, u"clip.wmv"_s, u"clip.mpg"_s }));
    }

    // The receiver runs directly inside the emission, so the checker is deleted while its own
    // signal is still on the call stack. The path is copied first, since the reference may point
    // into the checker.
    void receiverMayDestroyTheChecker()
    {
        auto *checker = new TPlayabilityChecker;
        QStringList reported;
        connect(checker, &TPlayabilityChecker::checked, this, [&](const QString &file, bool) {
            reported << file;
            delete checker;
        });
        checker->check(path(u"clip.avi"_s));
        checker->check(path(u"clip.wmv"_s));
        QTRY_COMPARE(reported.size(), 1);
        // Time for the queued clip.wmv to be reported by mistake; the list must still hold one
        // path.
        QTest::qWait(100);
        QCOMPARE(reported, QStringList({ path(u"clip.avi"_s) }));
    }
};

// Needs no display: a QCoreApplication supplies the event loop that delivers the results.
QTEST_GUILESS_MAIN(TestPlayabilityChecker)
#include "tst_playabilitychecker.moc"
