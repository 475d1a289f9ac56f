#include "base/localerule.h"
#include "base/orventoerror.h"
#include "core/media/mediaframework.h"
#include "core/media/playability.h"
#include "mediafolder.h"
#include "specialfiles.h"

#include <QElapsedTimer>
#include <QTest>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Names that a careless path-to-URI step breaks, or that a shell would run.
// Each is another name of the playable clip.avi.
static const QStringList kHostileNames {
    u"quote\"d.avi"_s,
    u"$(touch x).avi"_s,
    u"new\nline.avi"_s,
    u"-lead.avi"_s,
    u"a#b.avi"_s,
    u"q?uery.avi"_s,
    u"100%.avi"_s,
    u"a%20b.avi"_s,
    u"sp ace & 'single'.avi"_s,
    u"\u624B\u673A \u00E9\u00E8 \U0001F3AC.avi"_s,
};

class TestPlayability : public QObject
{
    Q_OBJECT

private:
    MediaFolder m_clips;
    QList<SpecialFiles::Entry> m_special;
    SpecialFiles::BlockingFile m_blocking;

private Q_SLOTS:
    void initTestCase()
    {
        ApplyCharacterLocaleRule();
        InitializeMediaFramework();
        const QString error = m_clips.make();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(m_clips.write(u"empty.avi"_s, QByteArray()));
        QVERIFY(m_clips.write(u"notes.avi"_s, "These are notes, not a video.\n"));
        QByteArray noise(64 * 1024, '\0');
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + (i >> 5) * 104729) & 0xff);
        QVERIFY(m_clips.write(u"noise.wmv"_s, noise));
        // Cut inside the header: GStreamer finds no stream to play.
        QVERIFY(m_clips.truncate(u"clip.avi"_s, u"cut-header.avi"_s, 4096));
        QVERIFY(m_clips.truncate(u"clip.wmv"_s, u"cut-header.wmv"_s, 512));
        // Cut after the header and the first frames: what is there plays.
        QVERIFY(m_clips.truncate(u"clip.wmv"_s, u"cut-frames.wmv"_s, 16384));
        QVERIFY(m_clips.truncate(u"clip.mpg"_s, u"cut-frames.mpg"_s, 16384));
        QVERIFY(QDir(m_clips.path(QString())).mkdir(u"folder.avi"_s));
        QVERIFY(QFile::copy(m_clips.path(u"clip.avi"_s), m_clips.path(u"blocked.avi"_s)));
        m_special = SpecialFiles::make(m_clips);
        QVERIFY(!m_special.isEmpty());
        for (const QString &name : kHostileNames)
            QVERIFY2(m_clips.link(u"clip.avi"_s, name), qPrintable(name));
        // Decoys: what a URI that leaves '%', '#' or '?' unescaped would name.
        QVERIFY(m_clips.write(u"a b.avi"_s, "decoy"));
        QVERIFY(m_clips.write(u"a"_s, "decoy"));
        QVERIFY(m_clips.write(u"q"_s, "decoy"));
    }

    // Lets every abandoned test end.
    void cleanup()
    {
        SetPlayabilityTimeLimit(0ms);
        m_blocking.release();
        QVERIFY(m_clips.releaseFifos({ SpecialFiles::kFifo }));
    }

    void playable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("playable");
        for (const MediaFolder::Clip &clip : MediaFolder::clips())
            QTest::newRow(clip.name) << QString::fromLatin1(clip.name) << true;
        QTest::newRow("header cut short (AVI)") << u"cut-header.avi"_s << false;
        QTest::newRow("header cut short (WMV)") << u"cut-header.wmv"_s << false;
        QTest::newRow("cut after the first frames (WMV)") << u"cut-frames.wmv"_s << true;
        QTest::newRow("cut after the first frames (MPEG-PS)") << u"cut-frames.mpg"_s << true;
        QTest::newRow("0 bytes") << u"empty.avi"_s << false;
        QTest::newRow("text named .avi") << u"notes.avi"_s << false;
        QTest::newRow("noise named .wmv") << u"noise.wmv"_s << false;
        QTest::newRow("no such file") << u"missing.avi"_s << false;
        QTest::newRow("a folder") << u"folder.avi"_s << false;
    }
    void playable()
    {
        QFETCH(QString, name);
        QFETCH(bool, playable);
        // GStreamer now and then misses the error of a header cut short and
        // runs into its time-out; the answer is the same, only later. A
        // short limit keeps those rows from taking ten seconds each.
        if (!playable)
            SetPlayabilityTimeLimit(2000ms);
        QCOMPARE(IsPlayableMedia(m_clips.path(name)), playable);
    }

    // Only a regular file, or a link to one, is opened: a FIFO would block
    // the test for good, a device may never end. Anything else is not
    // playable at once, and nothing of a test is left running.
    void specialFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("playable");
        for (const SpecialFiles::Entry &entry : m_special)
            QTest::newRow(entry.tag) << entry.path << entry.playable;
    }
    void specialFiles()
    {
        QFETCH(QString, path);
        QFETCH(bool, playable);
        const auto before = SpecialFiles::Footprint::now();
        QCOMPARE(IsPlayableMedia(path), playable);
        if (playable)
            return;
        QTRY_COMPARE(MediaFrameworkUseCount(), 0);
        const auto after = SpecialFiles::Footprint::now();
        QVERIFY2(after.within(before), after.against(before).constData());
        QVERIFY(SpecialFiles::unread(m_clips.path(SpecialFiles::kFifo)));
    }

    void emptyPathIsNotPlayable() { QCOMPARE(IsPlayableMedia(QString()), false); }

    void hostileNames_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString &name : kHostileNames)
            QTest::newRow(qPrintable(QString(name).replace(u"\n"_s, u"\\n"_s))) << name;
    }
    void hostileNames()
    {
        QFETCH(QString, name);
        QVERIFY(IsPlayableMedia(m_clips.path(name)));
    }

    // A file name is data: nothing runs, nothing is created, beside the clips
    // or in the working folder.
    void hostileNamesRunNothing()
    {
        const QStringList before = m_clips.entries();
        for (const QString &name : kHostileNames)
            IsPlayableMedia(m_clips.path(name));
        QCOMPARE(m_clips.entries(), before);
        QVERIFY(!before.contains(u"x"_s));
        QVERIFY(!QFile::exists(u"x"_s));
    }

    // A relative path names a file of the working folder, also one that
    // starts with '-'.
    void relativePaths_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << u"clip.avi"_s;
        QTest::newRow("leading -") << u"-lead.avi"_s;
        QTest::newRow("./ before") << u"./clip.wmv"_s;
    }
    void relativePaths()
    {
        QFETCH(QString, name);
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_clips.path(QString())));
        const bool playable = IsPlayableMedia(name);
        QVERIFY(QDir::setCurrent(previous));
        QVERIFY(playable);
    }

    void timeLimitSetting()
    {
        QCOMPARE(PlayabilityTimeLimit(), 10000ms);
        SetPlayabilityTimeLimit(1500ms);
        QCOMPARE(PlayabilityTimeLimit(), 1500ms);
        SetPlayabilityTimeLimit(0ms);
        QCOMPARE(PlayabilityTimeLimit(), kPlayabilityTimeLimit);
        SetPlayabilityTimeLimit(-5ms);
        QCOMPARE(PlayabilityTimeLimit(), kPlayabilityTimeLimit);
    }

    // Opening a file that the kernel holds up blocks GStreamer until it is
    // released, so only the watchdog can end this test; with the default
    // limit it would take more than ten seconds.
    void hangCutOffByTheTimeLimit()
    {
        QVERIFY(m_blocking.hold(m_clips.path(u"blocked.avi"_s)));
        SetPlayabilityTimeLimit(1000ms);
        QElapsedTimer clock;
        clock.start();
        const bool playable = IsPlayableMedia(m_clips.path(u"blocked.avi"_s));
        const qint64 elapsed = clock.elapsed();
        SetPlayabilityTimeLimit(0ms);
        QVERIFY(!playable);
        QVERIFY2(elapsed < kPlayabilityTimeLimit.count(), qPrintable(QString::number(elapsed)));
        // The abandoned discovery is still there, blocked on open.
        QCOMPARE(MediaFrameworkUseCount(), 1);
        // Once the file opens it ends on its own.
        m_blocking.release();
        QTRY_COMPARE_WITH_TIMEOUT(MediaFrameworkUseCount(), 0, 30000);
        // A later test is not held up by the abandoned one.
        QVERIFY(IsPlayableMedia(m_clips.path(u"clip.avi"_s)));
    }

    void severalThreadsAtOnce()
    {
        const QStringList names { u"clip.wmv"_s, u"notes.avi"_s, u"clip.mpg"_s, u"audio.wma"_s,
            u"empty.avi"_s, u"video.avi"_s };
        const QList<bool> expected { true, false, true, true, false, true };
        for (int round = 0; round < 3; ++round) {
            QList<int> results(names.size(), -1);
            std::vector<std::thread> threads;
            for (qsizetype i = 0; i < names.size(); ++i)
                threads.emplace_back(
                    [&, i] { results[i] = IsPlayableMedia(m_clips.path(names[i])) ? 1 : 0; });
            for (std::thread &thread : threads)
                thread.join();
            for (qsizetype i = 0; i < names.size(); ++i)
                QCOMPARE(results[i], int(expected[i]));
        }
    }

    // Shutting down while a test hangs leaves GStreamer to that test: it
    // goes on and ends when its file opens, and nothing new starts.
    void cleanupTestCase()
    {
        QVERIFY(m_blocking.hold(m_clips.path(u"blocked.avi"_s)));
        SetPlayabilityTimeLimit(1000ms);
        QVERIFY(!IsPlayableMedia(m_clips.path(u"blocked.avi"_s)));
        SetPlayabilityTimeLimit(0ms);
        QCOMPARE(MediaFrameworkUseCount(), 1);
        ShutdownMediaFramework(200ms);
        QCOMPARE(MediaFrameworkUseCount(), 1);
        QVERIFY_THROWS_EXCEPTION(OrventoError, IsPlayableMedia(m_clips.path(u"clip.avi"_s)));
        m_blocking.release();
        QTRY_COMPARE_WITH_TIMEOUT(MediaFrameworkUseCount(), 0, 30000);
    }
};

QTEST_GUILESS_MAIN(TestPlayability)
#include "tst_playability.moc"
