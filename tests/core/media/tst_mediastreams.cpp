#include "core/media/mediainfo.h"
#include "core/media/mediastreams.h"
#include "mediafolder.h"

#include <clocale>
#include <QElapsedTimer>
#include <QTest>

using namespace Qt::StringLiterals;

// MediaInfo's stream counts and duration, read through its buffer interface
// on clips the real encoder makes, on damaged and odd files, and on files
// that a plain open would block on or not find.
class TestMediaStreams : public QObject
{
    Q_OBJECT

private:
    MediaFolder m_clips;
    QString m_firstReport;

    static bool encode(const QStringList &arguments, const QString &output)
    {
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
        ffmpeg.start(QStringLiteral(ORVENTO_FFMPEG),
            QStringList { u"-nostdin"_s, u"-v"_s, u"error"_s, u"-y"_s } + arguments + QStringList { output });
        return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit
            && ffmpeg.exitCode() == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString error = m_clips.make();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(encode({ u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=160x120:rate=25:duration=6"_s, u"-f"_s,
                           u"lavfi"_s, u"-i"_s, u"sine=frequency=440:sample_rate=44100:duration=6"_s,
                           u"-c:v"_s, u"mpeg4"_s, u"-c:a"_s, u"libmp3lame"_s },
            m_clips.path(u"six.avi"_s)));
        QVERIFY(encode({ u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=160x120:rate=25:duration=6"_s, u"-f"_s,
                           u"lavfi"_s, u"-i"_s, u"sine=frequency=440:sample_rate=44100:duration=6"_s,
                           u"-c:v"_s, u"mpeg1video"_s, u"-c:a"_s, u"mp2"_s, u"-f"_s, u"mpeg"_s },
            m_clips.path(u"six.mpg"_s)));
        // Before any reading of streams in this process.
        m_firstReport = MediaInfoReport(m_clips.path(u"six.mpg"_s));
        QFile six(m_clips.path(u"six.avi"_s));
        QVERIFY(six.open(QIODevice::ReadOnly));
        QVERIFY(m_clips.truncate(u"six.avi"_s, u"half.avi"_s, six.size() / 2));
        // The first half of it converted: what the encoder makes of it.
        QVERIFY(encode({ u"-i"_s, m_clips.path(u"half.avi"_s), u"-c:v"_s, u"h263"_s, u"-s"_s, u"176x144"_s,
                           u"-r"_s, u"15"_s, u"-c:a"_s, u"aac"_s, u"-ar"_s, u"8000"_s, u"-ac"_s, u"1"_s },
            m_clips.path(u"half.3gp"_s)));
    }

    void clips_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("video");
        QTest::addColumn<int>("audio");
        QTest::addColumn<double>("seconds");
        for (const MediaFolder::Clip &clip : MediaFolder::clips())
            QTest::newRow(clip.name) << QString::fromLatin1(clip.name) << int(clip.video) << int(clip.audio)
                                     << 1.0;
        QTest::newRow("six seconds") << u"six.avi"_s << 1 << 1 << 6.0;
        QTest::newRow("six seconds of MPEG-PS") << u"six.mpg"_s << 1 << 1 << 6.0;
        // The header still promises six seconds; that is what the check of an
        // output compares with.
        QTest::newRow("first half of six seconds") << u"half.avi"_s << 1 << 1 << 6.0;
        QTest::newRow("converted from that half") << u"half.3gp"_s << 1 << 1 << 3.0;
    }
    void clips()
    {
        QFETCH(QString, name);
        QFETCH(int, video);
        QFETCH(int, audio);
        QFETCH(double, seconds);
        const std::optional<TMediaStreams> streams = MediaStreamInfo(m_clips.path(name));
        QVERIFY(streams);
        QCOMPARE(streams->VideoStreams, video);
        QCOMPARE(streams->AudioStreams, audio);
        QVERIFY(streams->DurationSeconds);
        QVERIFY2(std::abs(*streams->DurationSeconds - seconds) < 0.2,
            qPrintable(QString::number(*streams->DurationSeconds)));
    }

    // Files MediaInfo can read but not recognise: no streams, no duration.
    void notMedia_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("0 bytes") << QByteArray("");
        QTest::newRow("text") << QByteArray("These are notes, not a video.\n");
        QTest::newRow("zeros") << QByteArray(100000, '\0');
        QTest::newRow("a lone RIFF tag") << QByteArray("RIFF\xff\xff\xff\xff"
                                                       "AVI LIST");
    }
    void notMedia()
    {
        QFETCH(QByteArray, content);
        const QString name = u"odd.avi"_s;
        QVERIFY(m_clips.write(name, content));
        const std::optional<TMediaStreams> streams = MediaStreamInfo(m_clips.path(name));
        QVERIFY(streams);
        QCOMPARE(streams->VideoStreams, 0);
        QCOMPARE(streams->AudioStreams, 0);
    }

    // Nothing to read: no result at once, not a wait.
    void noFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing") << u"missing.avi"_s;
        QTest::newRow("folder") << u"folder.avi"_s;
        QTest::newRow("FIFO without a writer") << u"fifo.avi"_s;
    }
    void noFile()
    {
        QFETCH(QString, name);
        if (name == u"folder.avi"_s)
            QVERIFY(QDir(m_clips.path(QString())).mkdir(name));
        if (name == u"fifo.avi"_s)
            QVERIFY(m_clips.makeFifo(name));
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(MediaStreamInfo(m_clips.path(name)), std::nullopt);
        QVERIFY(timer.elapsed() < 5000);
    }

    // The quick reading is this call's own: the panel's reports stay as full
    // as they were (this one would lose fields to a process-wide setting).
    void reportStaysAsItWas()
    {
        QVERIFY(MediaStreamInfo(m_clips.path(u"six.mpg"_s)));
        QCOMPARE(MediaInfoReport(m_clips.path(u"six.mpg"_s)), m_firstReport);
    }

    // The name reaches the file system as Qt encodes it, not through the C
    // library's locale: under plain "C" a non-ASCII name is still found.
    void nonAsciiNameUnderCLocale()
    {
        const QString name = u"\u624B\u673A \u00E9 \"q\" $(x)\nline.avi"_s;
        QVERIFY(m_clips.link(u"clip.avi"_s, name));
        const std::string previous = std::setlocale(LC_CTYPE, nullptr);
        std::setlocale(LC_CTYPE, "C");
        const std::optional<TMediaStreams> streams = MediaStreamInfo(m_clips.path(name));
        std::setlocale(LC_CTYPE, previous.c_str());
        QCOMPARE(streams, MediaStreamInfo(m_clips.path(u"clip.avi"_s)));
        QVERIFY(streams && streams->VideoStreams == 1);
    }
};

QTEST_GUILESS_MAIN(TestMediaStreams)
#include "tst_mediastreams.moc"
