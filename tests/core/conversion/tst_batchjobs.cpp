#include "support/batchrig.h"

using namespace Qt::StringLiterals;

namespace {
// Whether the file-name label ever named two files at once.
bool namedTwoAtOnce(const QStringList &labels)
{
    return std::any_of(
        labels.begin(), labels.end(), [](const QString &label) { return label.contains(u"; "_s); });
}
} // namespace

// A batch that runs two encoders at once: every file converted and verified,
// each row's state, one report, a failure while the other encoder goes on,
// Stop and the close query with two encoders, and a question at a file's turn
// while the other one converts.
class TestBatchJobs : public QObject, private BatchRig
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpMedia(); }
    void init()
    {
        setUp();
        m_jobs = 2;
    }
    void cleanup() { tearDown(); }

    void fourClipsTwoAtOnce();
    void failureWhileTheOtherConverts();
    void stopStopsEvery();
    void questionWhileTheOtherConverts();
    void phases();
    void nextStartsWhileJudging();

private:
    // Watches, while the test waits, how many encoders run at once.
    int m_mostAtOnce = 0;
    void watchEncoders(QTimer &timer)
    {
        QObject::connect(&timer, &QTimer::timeout, &timer,
            [this] { m_mostAtOnce = std::max(m_mostAtOnce, int(UnreapedChildren().size())); });
        timer.start(20);
    }
};

void TestBatchJobs::fourClipsTwoAtOnce()
{
    // The scripted encoder runs 2 s each: long enough to overlap.
    GlobalVars.EncoderPath = QStringLiteral(HELPER_SCRIPTEDENCODER);
    m_view->profile = u"Tick"_s;
    QStringList inputs;
    for (const QString &name : { u"a.avi"_s, u"b.avi"_s, u"c.avi"_s, u"d.avi"_s })
        inputs << addClip(name);
    QTimer watch;
    watchEncoders(watch);
    m_driver->Go();
    QCOMPARE(m_driver->Jobs(), 2);
    QVERIFY(waitForReport());
    QCOMPARE(m_dialogs->texts(), QStringList { allDone });
    QCOMPARE(m_view->batchEnds, (QList<FakeView::BatchEnd> { { 4, 0, 0 } }));
    QVERIFY2(m_mostAtOnce >= 2, qPrintable(QString::number(m_mostAtOnce)));
    QVERIFY(namedTwoAtOnce(m_view->fileNameLabels));
    for (int row = 0; row < 4; ++row) {
        QCOMPARE(contentOf(OutputPathFor(inputs.at(row))), contentOf(m_clip));
        QCOMPARE(m_view->rowStates.value(row).first, TJobState::Converted);
    }
    // In list order, each waiting, then converting, then converted.
    QList<int> started;
    for (const auto &[row, state] : m_view->stateChanges) {
        if (state == TJobState::Converting)
            started << row;
    }
    QCOMPARE(started, (QList<int> { 0, 1, 2, 3 }));
    // The batch's bar and line, not a file's.
    QVERIFY(std::any_of(m_view->remainingLabels.begin(), m_view->remainingLabels.end(),
        [](const QString &label) { return label.startsWith(u"Files "_s); }));
    QCOMPARE(m_view->progress.last(), (std::pair<int, std::optional<QString>>(0, std::nullopt)));
    QVERIFY(m_log->lines().isEmpty());
}

// The real encoder: the cut clip fails (its output is half of what its
// header promises) while the long clip still converts; its "failed" box
// comes while the other encoder goes on, and only its line, its
// re-compression and its row say so. The report waits for the box.
void TestBatchJobs::failureWhileTheOtherConverts()
{
    const QString longInput = addFile(u"long.avi"_s, m_longClip);
    const QString cut = addFile(u"cut.avi"_s, m_cutClip);
    bool otherRanDuringBox = false;
    bool otherDoneDuringBox = false;
    QStringList shownWhileBoxOpen;
    m_dialogs->hook = [&](const ScriptedDialogs::Shown &shown) {
        if (shown.text != failedText)
            return;
        otherRanDuringBox = m_driver->IsEncoding();
        // The user leaves the box open until the other file is done.
        otherDoneDuringBox = QTest::qWaitFor(
            [this] { return !m_driver->IsEncoding() && !m_driver->IsJudging(); }, ConversionTimeoutMs);
        QTest::qWait(100);
        shownWhileBoxOpen = m_dialogs->texts();
    };
    m_dialogs->script.answer(IDNO);
    m_driver->Go();
    QVERIFY(waitForReport());
    QVERIFY(otherRanDuringBox);
    QVERIFY(otherDoneDuringBox);
    QCOMPARE(shownWhileBoxOpen, QStringList { failedText });
    QCOMPARE(m_dialogs->texts(), (QStringList { failedText, viewLogs }));
    QCOMPARE(m_log->lines(), QStringList { failureLine(cut) });
    QCOMPARE(m_recompressor->inputs, QStringList { cut });
    QCOMPARE(m_view->rowStates.value(0).first, TJobState::Converted);
    QCOMPARE(m_view->rowStates.value(1).first, TJobState::Failed);
    QVERIFY2(m_view->rowStates.value(1).second.startsWith(u"the output lasts "_s),
        qPrintable(m_view->rowStates.value(1).second));
    // The long clip has no sound: a whole 3GP with its video.
    QVERIFY(probe(OutputPathFor(longInput)));
    QVERIFY(!QFileInfo::exists(OutputPathFor(cut)));
    QCOMPARE(m_view->batchEnds, (QList<FakeView::BatchEnd> { { 2, 1, 1 } }));
}

// Stop asks once and stops both encoders; neither leaves its unfinished
// output, nothing is logged, no report comes, and the close query refuses
// while they run.
void TestBatchJobs::stopStopsEvery()
{
    const QString a = addFile(u"a.avi"_s, m_longClip);
    const QString b = addFile(u"b.avi"_s, m_longClip);
    const QString c = addClip(u"c.avi"_s);
    m_view->profile = u"Slow"_s;
    m_driver->Go();
    QVERIFY(waitForWork(0));
    QVERIFY(waitForWork(1));
    // Written under hidden names of their own, never the outputs' names.
    QVERIFY(!QFileInfo::exists(OutputPathFor(a)));
    QVERIFY(!QFileInfo::exists(OutputPathFor(b)));
    QCOMPARE(hiddenFilesLeft().size(), 2);
    QVERIFY(!m_driver->CanClose());
    QCOMPARE(m_dialogs->texts(), QStringList { u"Please Stop the extract process first!"_s });
    m_dialogs->script.clear();
    m_dialogs->script.answer(IDYES);
    m_driver->Stop();
    QCOMPARE(m_dialogs->texts(), QStringList { u"Are you sure to stop converting files?"_s });
    QVERIFY(waitIdle());
    QVERIFY(QTest::qWaitFor([this] { return m_driver->Phase() == TBatchDriver::TPhase::Idle; }, 10000));
    QTest::qWait(200);
    QCOMPARE(m_dialogs->script.shown().size(), 1);
    QVERIFY(!QFileInfo::exists(OutputPathFor(a)));
    QVERIFY(!QFileInfo::exists(OutputPathFor(b)));
    QVERIFY(!QFileInfo::exists(OutputPathFor(c)));
    QCOMPARE(hiddenFilesLeft(), QStringList());
    QVERIFY(m_log->lines().isEmpty());
    QVERIFY(m_recompressor->inputs.isEmpty());
    QCOMPARE(m_view->rowStates.value(0).first, TJobState::Stopped);
    QCOMPARE(m_view->rowStates.value(1).first, TJobState::Stopped);
    QCOMPARE(m_view->rowStates.value(2).first, TJobState::Waiting);
    QCOMPARE(m_view->selected, -1);
    QCOMPARE(m_driver->BatchIndex(), -1);
    QVERIFY(m_view->batchEnds.isEmpty());
    QVERIFY(m_driver->CanClose());
}

// The overwrite question comes at the file's turn, while the other encoder
// converts; Yes replaces the old output.
void TestBatchJobs::questionWhileTheOtherConverts()
{
    const QString longInput = addFile(u"long.avi"_s, m_longClip);
    const QString b = addClip(u"b.avi"_s);
    QVERIFY(writeFile(OutputPathFor(b), "old"));
    bool otherRanDuringQuestion = false;
    m_dialogs->hook = [&](const ScriptedDialogs::Shown &shown) {
        if (shown.title == u"Overwrite file?"_s)
            otherRanDuringQuestion = m_driver->IsEncoding();
    };
    m_dialogs->script.answer(mrYes);
    m_driver->Go();
    QVERIFY(waitForReport());
    QVERIFY(otherRanDuringQuestion);
    QCOMPARE(
        m_dialogs->texts(), (QStringList { HookedDialogs::overwriteQuestion(OutputPathFor(b)), allDone }));
    QVERIFY(probe(OutputPathFor(longInput)));
    QCOMPARE(m_view->rowStates.value(0).first, TJobState::Converted);
    QCOMPARE(mismatch3gp(OutputPathFor(b), goodStreams), QString());
}

// Idle, running while files convert, stopping after Stop until the last
// encoder's end is judged, idle again; and idle when the report comes.
void TestBatchJobs::phases()
{
    using TPhase = TBatchDriver::TPhase;
    QCOMPARE(m_driver->Phase(), TPhase::Idle);
    addFile(u"a.avi"_s, m_longClip);
    addClip(u"b.avi"_s);
    m_view->profile = u"Slow"_s;
    m_driver->Go();
    QCOMPARE(m_driver->Phase(), TPhase::Running);
    m_dialogs->script.answer(IDYES);
    m_driver->Stop();
    QCOMPARE(m_driver->Phase(), TPhase::Stopping);
    QVERIFY(QTest::qWaitFor([this] { return m_driver->Phase() == TPhase::Idle; }, ConversionTimeoutMs));

    TPhase atReport = TPhase::Running;
    m_dialogs->hook = [&](const ScriptedDialogs::Shown &shown) {
        if (shown.text == allDone)
            atReport = m_driver->Phase();
    };
    m_view->profile = u"Good"_s;
    m_view->rows.removeFirst();
    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(atReport, TPhase::Idle);
}

QTEST_GUILESS_MAIN(TestBatchJobs)
#include "tst_batchjobs.moc"

// One encoder at a time, but the next file starts as soon as an encoder
// ends, while its output is read: every file still gets its verdict, a
// failure included, and the report comes once, after the last.
void TestBatchJobs::nextStartsWhileJudging()
{
    m_jobs = 1;
    m_nextWhileJudging = true;
    const QStringList inputs { addClip(u"a.avi"_s), addFile(u"cut.avi"_s, m_cutClip), addClip(u"c.avi"_s) };
    m_dialogs->script.answer(IDNO);
    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(m_dialogs->texts(), (QStringList { failedText, viewLogs }));
    QCOMPARE(m_view->batchEnds, (QList<FakeView::BatchEnd> { { 3, 1, 1 } }));
    QCOMPARE(m_view->rowStates.value(0).first, TJobState::Converted);
    QCOMPARE(m_view->rowStates.value(1).first, TJobState::Failed);
    QCOMPARE(m_view->rowStates.value(2).first, TJobState::Converted);
    QCOMPARE(m_log->lines().size(), 1);
    // The second file started before the first one's verdict.
    const auto at = [this](int row, TJobState state) {
        return m_view->stateChanges.indexOf(std::pair { row, state });
    };
    QVERIFY(at(1, TJobState::Converting) >= 0);
    QVERIFY(at(1, TJobState::Converting) < at(0, TJobState::Converted));
    QVERIFY(QFileInfo(OutputPathFor(inputs.at(2))).size() > 0);
}
