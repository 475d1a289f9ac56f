/*
 * Exercises the process-wide life of GStreamer: starting it, looking up elements, counting its
 * holders and ending it for good. Qt Test runs the private slots in the order they are declared,
 * and they all work on that one shared state. The slot that shuts down has to stay last, since
 * each lookup after it throws instead of answering.
 */
#include "base/orventoerror.h"
#include "core/media/mediaframework.h"
#include "core/media/playability.h"

#include <atomic>
#include <QTest>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class TestMediaFramework : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsOnceAndAgainHarmlessly()
    {
        InitializeMediaFramework();
        InitializeMediaFramework();
        // Starting is not holding: neither call may leave a count behind.
        QCOMPARE(MediaFrameworkUseCount(), 0);
    }

    // The elements that playback and re-compression build on, and names that
    // no plugin provides.
    void hasMediaElement_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("exists");
        QTest::newRow("filesrc") << QByteArray("filesrc") << true;
        QTest::newRow("uridecodebin") << QByteArray("uridecodebin") << true;
        QTest::newRow("audioconvert") << QByteArray("audioconvert") << true;
        QTest::newRow("tee") << QByteArray("tee") << true;
        QTest::newRow("fakesink") << QByteArray("fakesink") << true;
        QTest::newRow("avimux") << QByteArray("avimux") << true;
        QTest::newRow("filesink") << QByteArray("filesink") << true;
        // The word in brackets names the plugin set the element comes from, so a failing row tells
        // which set is not installed.
        QTest::newRow("asfdemux (ugly)") << QByteArray("asfdemux") << true;
        QTest::newRow("mpegpsdemux (bad)") << QByteArray("mpegpsdemux") << true;
        QTest::newRow("avdec_wmav2 (libav)") << QByteArray("avdec_wmav2") << true;
        QTest::newRow("unknown") << QByteArray("orvento-no-such-element") << false;
        QTest::newRow("empty name") << QByteArray("") << false;
        QTest::newRow("case matters") << QByteArray("FileSrc") << false;
    }
    void hasMediaElement()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, exists);
        QCOMPARE(HasMediaElement(name.constData()), exists);
    }

    // Not a row above, because constData() of a null QByteArray still points to an empty string
    // and never gives nullptr.
    void nullNameIsNoElement() { QCOMPARE(HasMediaElement(nullptr), false); }

    void useCountsHolders()
    {
        {
            // The inner scope ends first, so the count goes 1, 2, 1, 0.
            MediaFrameworkUse first;
            QCOMPARE(MediaFrameworkUseCount(), 1);
            {
                MediaFrameworkUse second;
                QCOMPARE(MediaFrameworkUseCount(), 2);
            }
            QCOMPARE(MediaFrameworkUseCount(), 1);
        }
        QCOMPARE(MediaFrameworkUseCount(), 0);
    }

    // Last: after shutdown nothing starts GStreamer again, and saying so is
    // an error the caller sees, not a crash inside a released GStreamer.
    //
    // Work that holds GStreamer when the end comes is given the time to end
    // first: the end waits for it, and only then releases GStreamer.
    void shutdownIsFinal()
    {
        std::atomic<bool> holding = false;
        std::thread worker([&holding] {
            MediaFrameworkUse use;
            // Set only once the use exists, so the shutdown below is sure to meet a holder or one
            // just leaving.
            holding = true;
            std::this_thread::sleep_for(300ms);
        });
        QTRY_VERIFY(holding.load());
        ShutdownMediaFramework();
        // Read before join(), so a count of 0 shows that the shutdown itself waited for the
        // worker.
        QCOMPARE(MediaFrameworkUseCount(), 0);
        worker.join();
        ShutdownMediaFramework();
        try {
            InitializeMediaFramework();
            QFAIL("started again after shutdown");
        } catch (const OrventoError &error) {
            QVERIFY2(error.message().contains(u"shut down"_s), qPrintable(error.message()));
        }
        QVERIFY_THROWS_EXCEPTION(OrventoError, HasMediaElement("filesrc"));
        QVERIFY_THROWS_EXCEPTION(OrventoError, MediaFrameworkUse());
        // The file does not exist, yet a plain "not playable" would be wrong here: the ended
        // framework must be reported.
        QVERIFY_THROWS_EXCEPTION(OrventoError, IsPlayableMedia(u"/nonexistent.avi"_s));
        // A use whose constructor threw must not have been counted.
        QCOMPARE(MediaFrameworkUseCount(), 0);
        ShutdownMediaFramework();
    }
};

QTEST_GUILESS_MAIN(TestMediaFramework)
#include "tst_mediaframework.moc"
