// The batch driver scoring its outputs' pictures with the real encoder: the
// row waits for its score and gets it with its words, a floor marks the
// rows under it and the batch's end counts them; Stop while the last
// picture is measured ends the measure, keeps the verdict and says there
// is no score; turned off, nothing is measured.
#include "support/batchrig.h"
#include "support/childprocesses.h"

using namespace Qt::StringLiterals;

namespace {
// This process's children that run the encoder for a measure (its runs
// read or write the pipe between them).
QList<qint64> MeasureRuns()
{
    QList<qint64> runs;
    for (const qint64 child : UnreapedChildren()) {
        QFile command(u"/proc/%1/cmdline"_s.arg(child));
        if (command.open(QIODevice::ReadOnly) && command.readAll().contains("pipe:"))
            runs.append(child);
    }
    return runs;
}
} // namespace

class TestBatchQuality : public QObject, private BatchRig
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpMedia(); }
    void init()
    {
        setUp();
        m_qualityScore = false;
        m_qualityFloor = 0.85;
    }
    void cleanup() { tearDown(); }

    // Two files, each scored once converted; under a floor of 1 both are
    // poor, and the report and the batch's end say so; the log stays empty.
    void scoresReachTheRows()
    {
        addClip(u"a.avi"_s);
        addClip(u"b \"2\".avi"_s);
        m_qualityScore = true;
        m_qualityFloor = 1;
        m_driver->Go();
        QVERIFY(waitForReport());
        QCOMPARE(m_dialogs->texts(),
            QStringList { allDone + u"\r\n\r\n2 outputs came out with a poor picture."_s });
        QCOMPARE(m_view->qualityPending, (QList<int> { 0, 1 }));
        static const QRegularExpression words(u"^picture: 0\\.\\d\\d, (good|fair|poor)$"_s);
        for (const int row : { 0, 1 }) {
            QCOMPARE(m_view->rowStates.value(row).first, TJobState::Converted);
            const FakeView::Quality quality = m_view->qualities.value(row);
            QVERIFY(quality.score && *quality.score > 0.5 && *quality.score < 1);
            QVERIFY2(words.match(quality.text).hasMatch(), qPrintable(quality.text));
            QVERIFY(quality.belowFloor);
        }
        QCOMPARE(m_view->poorCounts, QList<int> { 2 });
        QVERIFY(m_log->lines().isEmpty());
    }

    // The long clip's picture is still being measured when the user stops:
    // the measure's runs end, the row stays converted and says it has no
    // score, and the batch ends without its report.
    void stopWhileMeasuring()
    {
        const QString input = addFile(u"long.avi"_s, m_longClip);
        m_qualityScore = true;
        m_driver->Go();
        QVERIFY(QTest::qWaitFor([this] { return !m_view->qualityPending.isEmpty(); }, ConversionTimeoutMs));
        QVERIFY(QTest::qWaitFor([] { return MeasureRuns().size() == 2; }, 10000));
        m_dialogs->script.answer(IDYES);
        m_driver->Stop();
        QVERIFY(QTest::qWaitFor([this] { return m_driver->Phase() == TBatchDriver::TPhase::Idle; }, 10000));
        QCOMPARE(m_dialogs->texts(), QStringList { u"Are you sure to stop converting files?"_s });
        QCOMPARE(m_view->rowStates.value(0).first, TJobState::Converted);
        QVERIFY(QFileInfo(OutputPathFor(input)).size() > 0);
        QCOMPARE(m_view->qualities.value(0).score, std::optional<double>());
        QCOMPARE(m_view->qualities.value(0).text, u"picture not measured: the batch ended first"_s);
        QCOMPARE(MeasureRuns(), QList<qint64>());
        QVERIFY(m_view->batchEnds.isEmpty());
    }

    // Turned off: no row waits for a score and no measure runs.
    void turnedOff()
    {
        addClip(u"a.avi"_s);
        m_driver->Go();
        QVERIFY(waitForReport());
        QCOMPARE(m_dialogs->texts(), QStringList { allDone });
        QVERIFY(m_view->qualityPending.isEmpty());
        QVERIFY(m_view->qualities.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBatchQuality)
#include "tst_batchquality.moc"
