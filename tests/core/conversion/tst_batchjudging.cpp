#include "support/batchrig.h"

using namespace Qt::StringLiterals;

// How the batch driver judges each output and watches each encoder: the
// check of what an output holds, the stall guard, MediaInfo readings that
// take minutes, what the user does while a file is judged, and the end of
// the program.
class TestBatchJudging : public QObject, private BatchRig
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpMedia(); }
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void verifiedOutputs_data();
    void verifiedOutputs();
    void stallGuard_data();
    void stallGuard();
    void progressingEncoderIsNotStalled();
    void heldUpGuiThreadIsNoStall_data();
    void heldUpGuiThreadIsNoStall();
    void slowMediaInfoNeverHoldsTheBatch();
    void batchActionsWhileJudging_data();
    void batchActionsWhileJudging();
    void shutdownEndsEverything();
};

void TestBatchJudging::verifiedOutputs_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<bool>("fails");
    QTest::newRow("good file") << u"clip"_s << false;
    QTest::newRow("input without audio") << u"silent"_s << false;
    QTest::newRow("header promises more than the data") << u"cut"_s << true;
}

// The encoder ends with success; what it wrote is read before the file
// counts as converted.
void TestBatchJudging::verifiedOutputs()
{
    QFETCH(QString, clip);
    QFETCH(bool, fails);
    const QString source = clip == u"clip"_s ? m_clip : clip == u"silent"_s ? m_silentClip : m_cutClip;
    const QString a = addFile(u"a.avi"_s, source);
    const QString b = addClip(u"b.avi"_s);

    // The fault is real: the encoder ends with 0 and writes a shorter file.
    if (fails) {
        const QStringList line = SplitCommandLine(m_view->commandLineFor(0));
        QCOMPARE(run(line.first(), line.mid(1)).exitCode, 0);
        const std::optional<double> written = probedDuration(OutputPathFor(a));
        QVERIFY(written);
        QVERIFY2(*written < 4.5, qPrintable(QString::number(*written)));
        QVERIFY(QFile::remove(OutputPathFor(a)));
    }

    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(m_view->started(), (QStringList { a, b }));
    QCOMPARE(mismatch3gp(OutputPathFor(b), goodStreams), QString());
    if (fails) {
        QCOMPARE(m_dialogs->texts(), (QStringList { failedText, viewLogs }));
        QCOMPARE(m_log->lines(), QStringList { failureLine(a) });
        QCOMPARE(m_recompressor->inputs, QStringList { a });
        QVERIFY(!QFileInfo::exists(OutputPathFor(a)));
    } else {
        QCOMPARE(m_dialogs->texts(), QStringList { allDone });
        QVERIFY(m_log->lines().isEmpty());
        QVERIFY(m_recompressor->inputs.isEmpty());
        QVERIFY(probe(OutputPathFor(a)));
    }
    QCOMPARE(m_view->batchEnds, (QList<FakeView::BatchEnd> { { 2, fails ? 1 : 0, fails ? 1 : 0 } }));
}

void TestBatchJudging::stallGuard_data()
{
    QTest::addColumn<bool>("scripted");
    QTest::addColumn<QString>("profile");
    QTest::newRow("header, some output, then silence") << true << u"Stall"_s;
    QTest::newRow("the same position again and again") << true << u"Repeat"_s;
    QTest::newRow("no report at all") << false << u"Good"_s;
}

// An encoder that gets nowhere is ended once the limit passes without a new
// position; its file fails like any other and the batch goes on.
void TestBatchJudging::stallGuard()
{
    QFETCH(bool, scripted);
    QFETCH(QString, profile);
    GlobalVars.EncoderPath = scripted ? QStringLiteral(HELPER_SCRIPTEDENCODER) : QStringLiteral(HELPER_HANG);
    m_view->profile = profile;
    m_driver->SetStallLimit(std::chrono::milliseconds(300));
    const QString a = addClip(u"a.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    m_driver->Go();
    if (profile == u"Stall"_s)
        QVERIFY(waitForWork(0));
    QVERIFY(waitForReport());
    QCOMPARE(m_view->started(), (QStringList { a, b }));
    QCOMPARE(m_dialogs->texts(), (QStringList { failedText, failedText, viewLogs }));
    QCOMPARE(m_log->lines(), (QStringList { failureLine(a), failureLine(b) }));
    QCOMPARE(m_recompressor->inputs, (QStringList { a, b }));
    QVERIFY(!QFileInfo::exists(OutputPathFor(a)));
    QVERIFY(!QFileInfo::exists(OutputPathFor(b)));
    QCOMPARE(hiddenFilesLeft(), QStringList());
    QVERIFY(!m_driver->IsEncoding());
    QCOMPARE(m_view->batchEnds, (QList<FakeView::BatchEnd> { { 2, 2, 2 } }));
}

// An encoder that runs far longer than the limit but keeps moving is left
// alone. Its steady pace (10 s of input a second, 20 s in all) shows in the
// time-left line.
void TestBatchJudging::progressingEncoderIsNotStalled()
{
    GlobalVars.EncoderPath = QStringLiteral(HELPER_SCRIPTEDENCODER);
    m_view->profile = u"Tick"_s;
    m_driver->SetStallLimit(std::chrono::milliseconds(400));
    const QString a = addClip(u"a.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(m_dialogs->texts(), QStringList { allDone });
    QVERIFY(m_log->lines().isEmpty());
    // The scripted encoder's output is a copy of its input.
    QCOMPARE(contentOf(OutputPathFor(a)), contentOf(m_clip));
    QCOMPARE(contentOf(OutputPathFor(b)), contentOf(m_clip));

    const QStringList &labels = m_view->remainingLabels;
    QVERIFY(!labels.isEmpty());
    QCOMPARE(labels.first(), u"File 1 of 2"_s);
    QCOMPARE(labels.last(), QString());
    QVERIFY(labels.contains(u"File 2 of 2"_s));
    static const QRegularExpression first(
        u"^File 1 of 2 \u00b7 (\\d+):(\\d\\d) left \u00b7 batch about (\\d+):(\\d\\d) left$"_s);
    static const QRegularExpression second(u"^File 2 of 2 \u00b7 (\\d+):(\\d\\d) left$"_s);
    int firstEstimates = 0;
    int secondEstimates = 0;
    QString lastFirstEstimate;
    for (const QString &label : labels) {
        if (const QRegularExpressionMatch match = first.match(label); match.hasMatch()) {
            ++firstEstimates;
            lastFirstEstimate = label;
            const int file = match.captured(1).toInt() * 60 + match.captured(2).toInt();
            const int batch = match.captured(3).toInt() * 60 + match.captured(4).toInt();
            // 20 s of input at no less than real time. Until the waiting
            // clip's duration has been read, it counts as the mean of the
            // known ones.
            QVERIFY2(file <= 20 && batch >= file, qPrintable(label));
        } else if (second.match(label).hasMatch()) {
            ++secondEstimates;
        } else {
            QVERIFY2(
                label.isEmpty() || label == u"File 1 of 2"_s || label == u"File 2 of 2"_s, qPrintable(label));
        }
    }
    QVERIFY(firstEstimates > 0);
    QVERIFY(secondEstimates > 0);
    // Read by then: the waiting clip lasts 1 s, so the batch is at most a
    // second more than the file.
    const QRegularExpressionMatch last = first.match(lastFirstEstimate);
    QVERIFY2(last.captured(3).toInt() * 60 + last.captured(4).toInt()
            <= last.captured(1).toInt() * 60 + last.captured(2).toInt() + 1,
        qPrintable(lastFirstEstimate));
    // The line moves only when there is something new to say.
    for (qsizetype i = 1; i < labels.size(); ++i)
        QVERIFY(labels.at(i) != labels.at(i - 1));
}

// The GUI thread held up for longer than the stall limit (a dialog, a slow
// disk) while the encoder works on: its report waits in the pipe, and the
// guard must not take the wait for a stall. An encoder that ended during the
// hold-up, its last report no position, is not judged by the guard either:
// its end merely waits to be handled, and its good output stays.
void TestBatchJudging::heldUpGuiThreadIsNoStall_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("stallLimitMs");
    QTest::addColumn<int>("holdUpAtMs");
    QTest::addColumn<int>("holdUpMs");
    // Reports every 50 ms for 2 s.
    QTest::newRow("encoder still runs after it") << u"Tick"_s << 400 << 300 << 1200;
    // Reports for 1 s, then is silent for half a second, writes its summary
    // and ends: the hold-up starts in the silence and outlasts the encoder.
    QTest::newRow("encoder ended during it") << u"Pause"_s << 1000 << 1200 << 2500;
}

void TestBatchJudging::heldUpGuiThreadIsNoStall()
{
    QFETCH(QString, profile);
    QFETCH(int, stallLimitMs);
    QFETCH(int, holdUpAtMs);
    QFETCH(int, holdUpMs);
    // The scripted encoder's output is a copy of its input.
    GlobalVars.EncoderPath = QStringLiteral(HELPER_SCRIPTEDENCODER);
    m_view->profile = profile;
    m_driver->SetStallLimit(std::chrono::milliseconds(stallLimitMs));
    const QString a = addClip(u"a.avi"_s);
    m_driver->Go();
    QVERIFY(m_driver->IsEncoding());
    QTimer::singleShot(holdUpAtMs, [holdUpMs] { QThread::msleep(holdUpMs); });
    QVERIFY(waitForReport());
    QCOMPARE(m_dialogs->texts(), QStringList { allDone });
    QVERIFY(m_log->lines().isEmpty());
    QCOMPARE(contentOf(OutputPathFor(a)), contentOf(m_clip));
}

// MediaInfo takes minutes over the damaged clip, and the batch reads it three
// ways: as a waiting file's duration, as the input of its own file, and as
// an output (the scripted encoder copies it). Every reading is given up at
// the limit in its helper process; the batch runs on, nothing is judged
// wrongly, and no helper is left working.
void TestBatchJudging::slowMediaInfoNeverHoldsTheBatch()
{
    GlobalVars.EncoderPath = QStringLiteral(HELPER_SCRIPTEDENCODER);
    m_view->profile = u"Tick"_s;
    m_driver->SetMediaReadLimit(std::chrono::milliseconds(700));
    const QString good = addClip(u"good.avi"_s);
    const QString slow = addFile(u"slow.mp4"_s, m_slowClip);
    const QString after = addClip(u"after.avi"_s);
    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(m_view->started(), (QStringList { good, slow, after }));
    // The damaged clip's output cannot be read in time: no verdict, and it
    // stays as the encoder left it, marked as not checked.
    QCOMPARE(m_view->rowStates.value(1).first, TJobState::Unchecked);
    QVERIFY2(m_view->rowStates.value(1).second.contains(u"could not be read in time"_s),
        qPrintable(m_view->rowStates.value(1).second));
    QCOMPARE(m_view->rowStates.value(0).first, TJobState::Converted);
    QCOMPARE(m_dialogs->texts(), QStringList { allDone });
    QVERIFY(m_log->lines().isEmpty());
    QCOMPARE(contentOf(OutputPathFor(good)), contentOf(m_clip));
    QCOMPARE(contentOf(OutputPathFor(slow)), contentOf(m_slowClip));
    QCOMPARE(contentOf(OutputPathFor(after)), contentOf(m_clip));
    CloseIdleMediaHelpers();
    QVERIFY(QTest::qWaitFor([] { return UnreapedChildren().isEmpty(); }, 10000));
}

// While the output of an ended encoder is read (here the damaged clip, for
// the whole reading limit), no encoder runs. Stop still stops the batch
// after that file's verdict; Go starts a batch that takes over, and the
// file being judged keeps its output without a verdict.
void TestBatchJudging::batchActionsWhileJudging_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("readAsWaiting");
    QTest::newRow("Stop") << u"Stop"_s << false;
    QTest::newRow("Go") << u"Go"_s << false;
    // The real encoder: the damaged clip's output is quick to read. The clip
    // waits behind a good one, so the reading of it as a waiting file is
    // what its verdict waits for.
    QTest::newRow("verdict waits for the waiting file's reading") << QString() << true;
    QTest::newRow("Stop, verdict waits for the waiting file's reading") << u"Stop"_s << true;
}

void TestBatchJudging::batchActionsWhileJudging()
{
    QFETCH(QString, action);
    QFETCH(bool, readAsWaiting);
    if (!readAsWaiting) {
        // Its output is a copy of its input: the damaged clip's output
        // takes the whole reading limit.
        GlobalVars.EncoderPath = QStringLiteral(HELPER_SCRIPTEDENCODER);
        m_view->profile = u"Tick"_s;
    }
    m_driver->SetMediaReadLimit(std::chrono::milliseconds(readAsWaiting ? 6000 : 3000));
    const QString first = readAsWaiting ? addClip(u"first.avi"_s) : QString();
    const QString slow = addFile(u"slow.mp4"_s, m_slowClip);
    const QString next = addClip(u"next.avi"_s);
    m_driver->Go();
    QVERIFY(QTest::qWaitFor(
        [this] { return m_driver->IsJudging() && m_view->fileNameLabel.endsWith(u"slow.mp4"_s); },
        ConversionTimeoutMs));
    QVERIFY(!m_driver->IsEncoding());
    if (readAsWaiting) {
        // Time for the output's quick reading; the input's goes on.
        QTest::qWait(1000);
        QVERIFY(m_driver->IsJudging());
    }
    m_dialogs->script.clear();
    const QStringList startedBefore = m_view->started();
    if (action.isEmpty()) {
        QVERIFY(waitForReport());
        QCOMPARE(m_view->started(), (QStringList { first, slow, next }));
        QCOMPARE(m_dialogs->texts(), QStringList { allDone });
        QCOMPARE(mismatch3gp(OutputPathFor(next), goodStreams), QString());
    } else if (action == u"Go"_s) {
        // The slow clip's output exists now: the new batch asks, and No
        // skips it.
        m_dialogs->script.answer(mrNo);
        m_driver->Go();
        QVERIFY(!m_driver->IsJudging());
        QVERIFY(waitForReport());
        QCOMPARE(m_view->started(), (QStringList { slow, next }));
        QCOMPARE(m_dialogs->texts(),
            (QStringList { HookedDialogs::overwriteQuestion(OutputPathFor(slow)), allDone }));
        QCOMPARE(contentOf(OutputPathFor(next)), contentOf(m_clip));
    } else {
        m_dialogs->script.answer(IDYES);
        m_driver->Stop();
        QCOMPARE(m_dialogs->texts(), QStringList { u"Are you sure to stop converting files?"_s });
        QVERIFY(QTest::qWaitFor([this] { return !m_driver->IsJudging(); }, ConversionTimeoutMs));
        QTest::qWait(200);
        QCOMPARE(m_view->started(), startedBefore);
        QCOMPARE(m_view->selected, -1);
        QCOMPARE(m_driver->BatchIndex(), -1);
        QVERIFY(!QFileInfo::exists(OutputPathFor(next)));
    }
    // The input could not be read in time: no verdict, the output stays.
    if (readAsWaiting) {
        QVERIFY(QFileInfo(OutputPathFor(slow)).size() > 0);
        QCOMPARE(mismatch3gp(OutputPathFor(first), goodStreams), QString());
    } else {
        QCOMPARE(contentOf(OutputPathFor(slow)), contentOf(m_slowClip));
    }
    QVERIFY(m_log->lines().isEmpty());
}

// The end of the program mid-file: the encoder is killed, its unfinished
// output deleted once it has gone, and nothing more starts or is shown.
void TestBatchJudging::shutdownEndsEverything()
{
    const QString a = addFile(u"long.avi"_s, m_longClip);
    const QString b = addClip(u"b.avi"_s);
    m_view->profile = u"Slow"_s;
    m_driver->Go();
    QVERIFY(waitForWork(0));
    const qint64 encoder = m_driver->Runner().ProcessId();
    QVERIFY(encoder > 0);
    m_driver->Shutdown();
    QVERIFY(!QFileInfo::exists(OutputPathFor(a)));
    QCOMPARE(hiddenFilesLeft(), QStringList());
    QVERIFY(waitIdle());
    QTest::qWait(200);
    QVERIFY(m_dialogs->script.shown().isEmpty());
    QCOMPARE(m_view->started(), QStringList { a });
    QVERIFY(!QFileInfo::exists(OutputPathFor(a)));
    QVERIFY(!QFileInfo::exists(OutputPathFor(b)));
    QVERIFY(m_log->lines().isEmpty());
    QVERIFY(::kill(pid_t(encoder), 0) != 0);
    // Nothing starts after the end.
    m_driver->Go();
    QVERIFY(!m_driver->IsEncoding());
}

QTEST_GUILESS_MAIN(TestBatchJudging)
#include "tst_batchjudging.moc"
