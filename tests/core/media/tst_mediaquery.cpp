#include "base/localerule.h"
#include "core/media/mediainfo.h"
#include "core/media/mediaquery.h"
#include "mediafolder.h"
#include "support/childprocesses.h"

#include <memory>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A 19 KB damaged 3GP, found by fuzzing, that MediaInfo needs well over a
// minute to read.
const QString SlowFile = QStringLiteral(ORVENTO_SOURCE_DIR "/tests/data/damaged-slow-mediainfo.3gp");

// Waits until this process has no child left, once the helpers that wait
// for their next reading are ended; the event loop runs meanwhile, so that
// Qt can reap what it started.
bool noChildrenWithin(int milliseconds)
{
    CloseIdleMediaHelpers();
    return QTest::qWaitFor([] { return UnreapedChildren().isEmpty(); }, milliseconds);
}

bool waitFinished(TMediaQuery &query, int milliseconds = 30000)
{
    QSignalSpy spy(&query, &TMediaQuery::finished);
    return spy.wait(milliseconds) && spy.size() == 1 && query.IsFinished();
}

} // namespace

// MediaInfo readings made by the helper program, on clips the real encoder
// makes and on files that cannot be read, cannot be opened without blocking,
// or keep MediaInfo busy for minutes.
class TestMediaQuery : public QObject
{
    Q_OBJECT

private:
    MediaFolder m_clips;

private Q_SLOTS:
    void initTestCase()
    {
        ApplyCharacterLocaleRule();
        SetMediaInfoHelperPath(QStringLiteral(ORVENTO_MEDIAINFO_HELPER));
        const QString error = m_clips.make();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Names the helper must take as files, never as anything else.
        QVERIFY(m_clips.link(u"clip.wmv"_s, u"-v.wmv"_s));
        QVERIFY(m_clips.link(u"clip.avi"_s, u"Grüße \"quoted\" 'clip'.avi"_s));
        QVERIFY(m_clips.makeFifo(u"fifo.avi"_s));
        QVERIFY(QDir(m_clips.path(QString())).mkdir(u"folder.avi"_s));
    }
    void cleanup() { SetMediaInfoHelperPath(QStringLiteral(ORVENTO_MEDIAINFO_HELPER)); }
    void cleanupTestCase() { QVERIFY(noChildrenWithin(5000)); }

    // The helper reads what MediaInfo reads in this process.
    void sameAsDirectReading_data()
    {
        QTest::addColumn<QString>("name");
        for (const MediaFolder::Clip &clip : MediaFolder::clips())
            QTest::newRow(clip.name) << QString::fromLatin1(clip.name);
        QTest::newRow("name like an option") << u"-v.wmv"_s;
        QTest::newRow("quotes and non-ASCII") << u"Grüße \"quoted\" 'clip'.avi"_s;
    }
    void sameAsDirectReading()
    {
        QFETCH(QString, name);
        const QString path = m_clips.path(name);
        TMediaQuery streams(TMediaQuery::TKind::Streams, path, TMediaQuery::StreamsTimeLimit);
        TMediaQuery report(TMediaQuery::TKind::Report, path, TMediaQuery::ReportTimeLimit);
        QVERIFY(waitFinished(streams));
        if (!report.IsFinished())
            QVERIFY(waitFinished(report));
        QCOMPARE(streams.Outcome(), TMediaQuery::TOutcome::Read);
        QCOMPARE(report.Outcome(), TMediaQuery::TOutcome::Read);
        QVERIFY(streams.Streams());
        QCOMPARE(*streams.Streams(), *MediaStreamInfo(path));
        QVERIFY(streams.Streams()->DurationSeconds);
        QVERIFY(!streams.Report());
        QVERIFY(report.Report());
        QVERIFY(report.Report()->contains(u"General"_s));
        QCOMPARE(*report.Report(), MediaInfoReport(path));
        QVERIFY(!report.Streams());
    }

    // Nothing to read, and nothing that could block the helper: answered
    // at once, never by the time limit (which would be far beyond the wait).
    void unreadable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("report");
        for (const bool report : { false, true }) {
            const char *kind = report ? "report" : "streams";
            QTest::addRow("%s: missing", kind) << m_clips.path(u"none.avi"_s) << report;
            QTest::addRow("%s: folder", kind) << m_clips.path(u"folder.avi"_s) << report;
            QTest::addRow("%s: FIFO without writer", kind) << m_clips.path(u"fifo.avi"_s) << report;
            QTest::addRow("%s: device", kind) << u"/dev/zero"_s << report;
            QTest::addRow("%s: empty name", kind) << QString() << report;
        }
    }
    void unreadable()
    {
        QFETCH(QString, path);
        QFETCH(bool, report);
        TMediaQuery query(report ? TMediaQuery::TKind::Report : TMediaQuery::TKind::Streams, path, 120s);
        QVERIFY(waitFinished(query));
        QCOMPARE(query.Outcome(), TMediaQuery::TOutcome::Unreadable);
        QVERIFY(query.Completed());
        QVERIFY(!query.Streams());
        QVERIFY(!query.Report());
    }

    // A file MediaInfo would take minutes over is given up on at its limit
    // of work (a second of processor time here), and its helper is ended,
    // not left working. That it ran over says nothing about the file.
    void slowFileIsGivenUp_data()
    {
        QTest::addColumn<bool>("report");
        QTest::newRow("streams") << false;
        QTest::newRow("report") << true;
    }
    void slowFileIsGivenUp()
    {
        QFETCH(bool, report);
        QVERIFY(QFileInfo(SlowFile).isFile());
        TMediaQuery query(report ? TMediaQuery::TKind::Report : TMediaQuery::TKind::Streams, SlowFile, 1s);
        QVERIFY(waitFinished(query));
        QCOMPARE(query.Outcome(), TMediaQuery::TOutcome::RanOver);
        QVERIFY(!query.Completed());
        QVERIFY(!query.Streams());
        QVERIFY(!query.Report());
        QVERIFY(noChildrenWithin(5000));
    }

    // Destroying a query that still runs ends its helper and says nothing.
    void destroyingEndsHelper()
    {
        auto query = std::make_unique<TMediaQuery>(TMediaQuery::TKind::Streams, SlowFile, 120s);
        QSignalSpy spy(query.get(), &TMediaQuery::finished);
        QVERIFY(QTest::qWaitFor([] { return !UnreapedChildren().isEmpty(); }, 10000));
        query.reset();
        QVERIFY(noChildrenWithin(5000));
        QTest::qWait(50);
        QCOMPARE(spy.size(), 0);
    }

    // A helper that cannot start reads nothing, and says so from the event
    // loop, so that a caller connecting after construction still hears it.
    void missingHelper()
    {
        SetMediaInfoHelperPath(m_clips.path(u"no-such-helper"_s));
        TMediaQuery query(TMediaQuery::TKind::Streams, m_clips.path(u"clip.avi"_s), 120s);
        QSignalSpy spy(&query, &TMediaQuery::finished);
        QCOMPARE(spy.size(), 0);
        QVERIFY(spy.wait(10000));
        QCOMPARE(query.Outcome(), TMediaQuery::TOutcome::Failed);
        QVERIFY(!query.Streams());
    }

    // A helper that waits without working (a stalled disk) is ended by the
    // clock. The stand-in sleeps, using no processor time at all.
    void waitingHelperIsEndedByTheClock()
    {
        const QString sleeper = m_clips.path(u"sleeping-helper"_s);
        QVERIFY(m_clips.write(u"sleeping-helper"_s, "#!/bin/sh\nexec sleep 600\n"));
        QVERIFY(QFile::setPermissions(sleeper, QFile::ReadOwner | QFile::ExeOwner));
        SetMediaInfoHelperPath(sleeper);
        TMediaQuery query(TMediaQuery::TKind::Streams, m_clips.path(u"clip.avi"_s), 1s);
        QVERIFY(query.WallClockLimit(1s) < 30s);
        QVERIFY(waitFinished(query, 30000));
        QCOMPARE(query.Outcome(), TMediaQuery::TOutcome::RanOver);
        QVERIFY(noChildrenWithin(5000));
    }

    // A helper whose reading ended well serves the next one, of either
    // kind; one whose reading ran over is ended, and the next reading gets a
    // new helper.
    void helpersServeOneReadingAfterAnother()
    {
        QVERIFY(noChildrenWithin(5000));
        const QString clip = m_clips.path(u"clip.avi"_s);
        qint64 helper = 0;
        for (const auto kind :
            { TMediaQuery::TKind::Streams, TMediaQuery::TKind::Report, TMediaQuery::TKind::Streams }) {
            TMediaQuery query(kind, clip, 60s);
            QVERIFY(waitFinished(query));
            QCOMPARE(query.Outcome(), TMediaQuery::TOutcome::Read);
            QCOMPARE(IdleMediaHelpers(), 1);
            const QList<qint64> children = UnreapedChildren();
            QCOMPARE(children.size(), 1);
            if (helper != 0)
                QCOMPARE(children.first(), helper);
            helper = children.first();
        }
        TMediaQuery slow(TMediaQuery::TKind::Streams, SlowFile, 1s);
        QVERIFY(waitFinished(slow));
        QCOMPARE(slow.Outcome(), TMediaQuery::TOutcome::RanOver);
        QVERIFY(QTest::qWaitFor([helper] { return !UnreapedChildren().contains(helper); }, 5000));
        QCOMPARE(IdleMediaHelpers(), 0);
        TMediaQuery after(TMediaQuery::TKind::Streams, clip, 60s);
        QVERIFY(waitFinished(after));
        QCOMPARE(after.Outcome(), TMediaQuery::TOutcome::Read);
        QCOMPARE(*after.Streams(), *MediaStreamInfo(clip));
        QVERIFY(noChildrenWithin(5000));
    }

    void parseStreamsOutput_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("video");
        QTest::addColumn<int>("audio");
        QTest::addColumn<double>("seconds"); // below 0: none
        QTest::newRow("all") << QByteArray("video 1\naudio 2\nduration 20.046\n") << true << 1 << 2 << 20.046;
        QTest::newRow("no duration") << QByteArray("video 0\naudio 1\n") << true << 0 << 1 << -1.0;
        QTest::newRow("no audio line") << QByteArray("video 1\nduration 3\n") << false << 0 << 0 << -1.0;
        QTest::newRow("empty") << QByteArray() << false << 0 << 0 << -1.0;
        QTest::newRow("garbage") << QByteArray("MediaInfo crashed\n") << false << 0 << 0 << -1.0;
        QTest::newRow("count not a number") << QByteArray("video one\naudio 1\n") << false << 0 << 0 << -1.0;
        QTest::newRow("duration not a number")
            << QByteArray("video 1\naudio 1\nduration 1,5\n") << false << 0 << 0 << -1.0;
    }
    void parseStreamsOutput()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        const std::optional<TMediaStreams> streams = ParseStreamsOutput(text);
        QCOMPARE(bool(streams), valid);
        if (!valid)
            return;
        QFETCH(int, video);
        QFETCH(int, audio);
        QFETCH(double, seconds);
        QCOMPARE(streams->VideoStreams, video);
        QCOMPARE(streams->AudioStreams, audio);
        QCOMPARE(streams->DurationSeconds, seconds < 0 ? std::nullopt : std::optional(seconds));
    }
};

QTEST_GUILESS_MAIN(TestMediaQuery)
#include "tst_mediaquery.moc"
