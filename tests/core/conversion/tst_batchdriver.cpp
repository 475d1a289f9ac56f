#include "support/batchrig.h"

using namespace Qt::StringLiterals;

// The batch driver with the real encoder on generated clips, helper
// programs as encoders where a fault must be made to order, and a scripted
// user: the order of a batch, its failures, its questions, and what the user
// does in the middle of it.
class TestBatchDriver : public QObject, private BatchRig
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpMedia(); }
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void convertsInListOrder();
    void emptyOutputIsFailure();
    void missingOutputIsFailure();
    void emptyList();
    void failedRecompressionStartIsSwallowed();
    void encodeChecks_data();
    void encodeChecks();
    void getOutputDir_data();
    void getOutputDir();
    void failedOverwriteCheckStartsNothing_data();
    void failedOverwriteCheckStartsNothing();
    void priorityTable_data();
    void priorityTable();
    void stopDuringConversion();
    void stopRefusedOrIdle();
    void goWhileConverting();
    void closeRefusedWhileConverting();
    void clearListDuringConversion_data();
    void clearListDuringConversion();
    void existingOutputs_data();
    void existingOutputs();
    void linkAtOutputIsExistingOutput();
    void encodeYesCoversOneStart();
    void inputThatIsItsOwnOutputSurvives();
    void otherRowSelectedMidConversion();
    void hostileName();
    void killedFromOutside_data();
    void killedFromOutside();
    void hangingEncoderIsStopped();
    void floodingEncoder();
    void startErrors_data();
    void startErrors();
    void goTestsTheEncoderFirst();
    void logThatCannotBeSavedIsShown();
    void outputCannotBeWritten_data();
    void outputCannotBeWritten();
    void goWhileFailedBoxOpen_data();
    void goWhileFailedBoxOpen();
    void clearListWhileFailedBoxOpen();
    void closeAndStopWhileStepWaits();
    void goWhileOverwriteQuestionOpen();
    void rowsChangeWhileQuestionOpen();
    void startErrorAfterEncoderEnd();
    void batchEnded_data();
    void batchEnded();
    void batchEndedCountsThisBatchOnly();
    void batchEndedNotForStoppedOrUnstarted();
};

void TestBatchDriver::convertsInListOrder()
{
    const QString a = addClip(u"a.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    const QString c = addClip(u"c.avi"_s);
    m_view->userSelect(2);
    m_driver->Go();
    QCOMPARE(m_driver->BatchIndex(), 1);
    // The profile chosen when a file starts is the one it gets.
    m_view->profile = u"Mpeg4"_s;
    QVERIFY(waitForReport());

    QCOMPARE(m_view->selections, (QList<int> { 0, 1, 2 }));
    QCOMPARE(m_view->started(), (QStringList { a, b, c }));
    QCOMPARE(m_view->fileNameLabel, QString());
    QCOMPARE(m_dialogs->texts(), QStringList { allDone });
    QCOMPARE(m_driver->BatchIndex(), 3);
    QVERIFY(m_log->lines().isEmpty());
    QVERIFY(!QFileInfo::exists(LogFileName()));
    QCOMPARE(mismatch3gp(OutputPathFor(a), goodStreams), QString());
    QCOMPARE(mismatch3gp(OutputPathFor(b), mpeg4Streams), QString());
    QCOMPARE(mismatch3gp(OutputPathFor(c), mpeg4Streams), QString());

    // Each file starts on an empty bar at "0%", the encoder's report moves
    // it, and the end of the batch empties it.
    const auto &progress = m_view->progress;
    QCOMPARE(progress.count({ 0, u"0%"_s }), 3);
    QVERIFY(std::any_of(progress.begin(), progress.end(),
        [](const auto &shown) { return shown.first > 0 && shown.first <= 623 && shown.second; }));
    QCOMPARE(progress.last(), (std::pair<int, std::optional<QString>>(0, std::nullopt)));
    QVERIFY(m_recompressor->inputs.isEmpty());
}

void TestBatchDriver::emptyOutputIsFailure()
{
    const QString a = addClip(u"a b.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    m_view->profile = u"Refused"_s;
    // The profile really makes the encoder leave an empty file.
    const QStringList line = SplitCommandLine(m_view->commandLineFor(0));
    run(line.first(), line.mid(1));
    QVERIFY(QFileInfo::exists(OutputPathFor(a)));
    QCOMPARE(QFileInfo(OutputPathFor(a)).size(), 0);
    QVERIFY(QFile::remove(OutputPathFor(a)));

    // The log file of an earlier batch is replaced.
    QVERIFY(writeFile(LogFileName(), "old line\r\nother\r\n"));
    m_dialogs->script.answer(IDYES);
    m_driver->Go();
    QVERIFY(waitForReport());

    QVERIFY(!QFileInfo::exists(OutputPathFor(a)));
    QVERIFY(!QFileInfo::exists(OutputPathFor(b)));
    QCOMPARE(m_dialogs->texts(), (QStringList { failedText, failedText, viewLogs }));
    const ScriptedDialogs::Shown &question = m_dialogs->script.shown().last();
    QCOMPARE(question.kind, ScriptedDialogs::Kind::MessageBox);
    QCOMPARE(question.title, u"Error Detected"_s);
    QCOMPARE(question.flags, unsigned(MB_YESNO));
    QCOMPARE(m_dialogs->script.shown().first().kind, ScriptedDialogs::Kind::Message);
    const QStringList lines { failureLine(a), failureLine(b) };
    QCOMPARE(m_log->lines(), lines);
    QCOMPARE(contentOf(LogFileName()), (failureLine(a) + u"\r\n"_s + failureLine(b) + u"\r\n"_s).toUtf8());
    QCOMPARE(m_view->logViewerOpened, 1);
    QCOMPARE(m_view->logViewerLines, lines);
    QCOMPARE(m_recompressor->inputs, (QStringList { a, b }));
    QCOMPARE(m_driver->BatchIndex(), 2);

    // Answered No, the viewer stays shut.
    m_dialogs->script.clear();
    m_dialogs->script.answer(IDNO);
    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(m_view->logViewerOpened, 1);
    QCOMPARE(m_log->count(), 2);
}

// An encoder that leaves no output (an unknown codec) failed; only Go
// empties the log, so the Encode command reports earlier failures again.
void TestBatchDriver::missingOutputIsFailure()
{
    const QString a = addClip(u"a.avi"_s);
    m_view->profile = u"Unknown"_s;
    m_driver->Go();
    QVERIFY(waitForReport());
    QVERIFY(!QFileInfo::exists(OutputPathFor(a)));
    QCOMPARE(m_dialogs->texts(), (QStringList { failedText, viewLogs }));
    QCOMPARE(m_log->lines(), QStringList { failureLine(a) });
    QCOMPARE(m_recompressor->inputs, QStringList { a });

    m_dialogs->script.clear();
    m_driver->Encode();
    QVERIFY(waitForReport());
    QCOMPARE(m_log->lines(), (QStringList { failureLine(a), failureLine(a) }));
    QCOMPARE(SplitLogLines(contentOf(LogFileName())), m_log->lines());

    m_dialogs->script.clear();
    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(m_log->lines(), QStringList { failureLine(a) });
    QCOMPARE(m_recompressor->inputs.size(), 3);
}

void TestBatchDriver::emptyList()
{
    m_log->add(u"earlier failure"_s);
    m_driver->Encode();
    QCOMPARE(m_dialogs->script.shown().size(), 1);
    const ScriptedDialogs::Shown &hint = m_dialogs->script.shown().first();
    QCOMPARE(hint.text, u"There are no files to encode!"_s);
    QCOMPARE(hint.title, u"Hint"_s);
    QCOMPARE(hint.flags, unsigned(MB_ICONWARNING));
    QCOMPARE(m_log->count(), 1);

    // Go empties the log first, so the report at once is a success.
    m_dialogs->script.clear();
    m_driver->Go();
    QVERIFY(!m_driver->IsEncoding());
    QCOMPARE(m_dialogs->texts(), QStringList { allDone });
    QCOMPARE(m_driver->BatchIndex(), 0);
}

void TestBatchDriver::failedRecompressionStartIsSwallowed()
{
    const QString a = addClip(u"a.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    m_view->profile = u"Unknown"_s;
    m_recompressor->refuse = true;
    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(m_view->started(), (QStringList { a, b }));
    QCOMPARE(m_recompressor->inputs, (QStringList { a, b }));
    QCOMPARE(m_log->count(), 2);
    QVERIFY(m_dialogs->errors().isEmpty());
}

void TestBatchDriver::encodeChecks_data()
{
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<bool>("passes");
    QTest::newRow("default link") << QString() << true;
    QTest::newRow("relative to the program folder") << u"Ffmpeg"_s << true;
    QTest::newRow("missing") << u"NoEncoder"_s << false;
    QTest::newRow("dangling link") << u"Dangling"_s << false;
}

// The encoder the command line names is the one checked; the message names
// the settings file to fix.
void TestBatchDriver::encodeChecks()
{
    QFETCH(QString, encoder);
    QFETCH(bool, passes);
    QVERIFY(QFile::link(programFile(u"gone"_s), programFile(u"Dangling"_s)));
    if (!encoder.isEmpty())
        GlobalVars.EncoderPath = encoder;
    const QString a = addClip(u"a.avi"_s);
    QCOMPARE(m_driver->CheckEncoderExists(), passes);
    if (passes) {
        QVERIFY(m_dialogs->script.shown().isEmpty());
        return;
    }
    QCOMPARE(m_dialogs->script.shown().size(), 1);
    const ScriptedDialogs::Shown &shown = m_dialogs->script.shown().first();
    QCOMPARE(shown.text,
        u"The file \"%1\" couldn't be found.\r\nPlease set the correct location of the encoder as "
        u"\"Encoder\" in the [System] section of \"%2\"."_s.arg(programFile(encoder), SettingsFileName()));
    QCOMPARE(shown.title, u"Hint"_s);
    QCOMPARE(shown.flags, unsigned(MB_ICONWARNING));

    // The Encode command stops there: nothing starts.
    m_dialogs->script.clear();
    m_driver->Encode();
    QCOMPARE(m_dialogs->script.shown().size(), 1);
    QVERIFY(!m_driver->IsEncoding());
    QVERIFY(m_view->selections.isEmpty());
    QVERIFY(!QFileInfo::exists(OutputPathFor(a)));
}

void TestBatchDriver::getOutputDir_data()
{
    QTest::addColumn<bool>("useInputDir");
    QTest::addColumn<QString>("outDir");
    QTest::addColumn<bool>("outDirWins");
    QTest::newRow("input folder") << true << u"OUT"_s << false;
    QTest::newRow("existing out folder") << false << u"OUT"_s << true;
    QTest::newRow("blank out folder") << false << u"  "_s << false;
    QTest::newRow("missing out folder") << false << u"OUT/missing"_s << false;
}

// The checks of the Encode command look where GetOutputDir says: an input
// is its own output only in its own folder.
void TestBatchDriver::getOutputDir()
{
    QFETCH(bool, useInputDir);
    QFETCH(QString, outDir);
    QFETCH(bool, outDirWins);
    QVERIFY(QDir(m_work->path()).mkdir(u"out"_s));
    const QString out = m_work->filePath(u"out"_s);
    MP3Settings.UseInputDir = useInputDir;
    MP3Settings.OutDir = QString(outDir).replace(u"OUT"_s, out);
    const QString folder = u"/some/where/"_s;
    QCOMPARE(m_driver->GetOutputDir(folder), outDirWins ? MP3Settings.OutDir : folder);

    const QString own = addFile(u"own.3gp"_s, m_clip3gp);
    QCOMPARE(m_driver->CheckInputOutputDiffer(u".3gp"_s), outDirWins);
    QCOMPARE(m_driver->CheckInputOutputDiffer(u".mp4"_s), true);
    if (!outDirWins)
        QCOMPARE(m_dialogs->texts(), QStringList { mustDifferText(own) });
}

void TestBatchDriver::failedOverwriteCheckStartsNothing_data()
{
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("questions");
    QTest::newRow("No") << QList<int> { mrNo } << 1;
    QTest::newRow("Cancel") << QList<int> { mrCancel } << 1;
    QTest::newRow("Yes to All, then No") << QList<int> { mrYesToAll, IDNO } << 2;
    QTest::newRow("Yes to All, then Cancel") << QList<int> { mrYesToAll, IDCANCEL } << 2;
}

// A failed overwrite check of the Encode command: nothing starts and nothing
// more is said.
void TestBatchDriver::failedOverwriteCheckStartsNothing()
{
    QFETCH(QList<int>, answers);
    QFETCH(int, questions);
    const QString a = addClip(u"a.avi"_s);
    addClip(u"b.avi"_s);
    QVERIFY(writeFile(OutputPathFor(a), "old"));
    for (const int answer : answers)
        m_dialogs->script.answer(answer);
    m_driver->Encode();
    QCOMPARE(m_dialogs->script.shown().size(), questions);
    const ScriptedDialogs::Shown &first = m_dialogs->script.shown().first();
    QCOMPARE(first.text, HookedDialogs::overwriteQuestion(OutputPathFor(a)));
    QCOMPARE(first.title, u"Overwrite file?"_s);
    QCOMPARE(first.type, TMsgDlgType::mtConfirmation);
    QCOMPARE(
        first.buttons, TMsgDlgBtn::mbYes | TMsgDlgBtn::mbNo | TMsgDlgBtn::mbCancel | TMsgDlgBtn::mbYesToAll);
    if (questions == 2) {
        const ScriptedDialogs::Shown &second = m_dialogs->script.shown().last();
        QCOMPARE(second.text, u"Are you sure to overwrite all existing files?"_s);
        QCOMPARE(second.title, u"Overwrite files?"_s);
        QCOMPARE(second.flags, unsigned(MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2));
    }
    QVERIFY(!m_driver->IsEncoding());
    QVERIFY(!m_driver->OverwriteAll());
    QVERIFY(m_view->selections.isEmpty());
    QVERIFY(m_view->fileNameLabels.isEmpty());
    QCOMPARE(contentOf(OutputPathFor(a)), QByteArray("old"));
    QCOMPARE(m_driver->BatchIndex(), 0);
}

void TestBatchDriver::priorityTable_data()
{
    QTest::addColumn<int>("priority");
    QTest::addColumn<int>("runnerPriority");
    QTest::addColumn<int>("nice");
    const bool root = geteuid() == 0;
    QTest::newRow("0 idle") << 0 << int(ppIdle) << 19;
    QTest::newRow("1 normal") << 1 << int(ppNormal) << 0;
    QTest::newRow("2 high") << 2 << int(ppHigh) << (root ? -10 : 0);
    QTest::newRow("3 real time") << 3 << int(ppRealTime) << (root ? -20 : 0);
    QTest::newRow("4 idle") << 4 << int(ppIdle) << 19;
    QTest::newRow("255 idle") << 255 << int(ppIdle) << 19;
}

void TestBatchDriver::priorityTable()
{
    QFETCH(int, priority);
    QFETCH(int, runnerPriority);
    QFETCH(int, nice);
    if (getpriority(PRIO_PROCESS, 0) != 0)
        QSKIP("the test itself does not run at nice level 0");
    GlobalVars.Priority = quint8(priority);
    GlobalVars.EncoderPath = QStringLiteral(HELPER_HANG);
    addClip(u"a.avi"_s);
    m_driver->Go();
    QVERIFY(m_driver->IsEncoding());
    QCOMPARE(int(m_driver->Runner().InitialPriority()), runnerPriority);
    QCOMPARE(niceOf(m_driver->Runner().ProcessId()), std::optional<int>(nice));
    m_driver->Runner().Terminate(0);
    QVERIFY(waitIdle());
}

void TestBatchDriver::stopDuringConversion()
{
    const QString a = addFile(u"long.avi"_s, m_longClip);
    const QString b = addClip(u"b.avi"_s);
    m_view->profile = u"Slow"_s;
    m_driver->Go();
    QVERIFY(waitForWork(0));
    QVERIFY(m_driver->IsEncoding());
    QCOMPARE(m_view->fileNameLabel, a);
    m_view->remainingLabel = u"1:00"_s;

    m_dialogs->script.answer(IDYES);
    m_driver->Stop();
    const ScriptedDialogs::Shown &question = m_dialogs->script.shown().first();
    QCOMPARE(question.text, u"Are you sure to stop converting files?"_s);
    QCOMPARE(question.title, u"Stop converting files?"_s);
    QCOMPARE(question.flags, unsigned(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
    QCOMPARE(m_driver->BatchIndex(), -1);
    QCOMPARE(m_view->fileNameLabel, QString());
    QCOMPARE(m_view->remainingLabel, QString());
    QCOMPARE(m_view->progress.last().first, 0);

    QVERIFY(waitIdle());
    QCOMPARE(m_view->progress.last(), (std::pair<int, std::optional<QString>>(0, std::nullopt)));
    QCOMPARE(m_view->selected, -1);
    QCOMPARE(m_view->selections.last(), -1);
    QCOMPARE(m_view->started(), QStringList { a });
    QVERIFY(!QFileInfo::exists(OutputPathFor(b)));
    QCOMPARE(m_dialogs->script.shown().size(), 1);
    // Killed mid-file: the encoder never finished the output (it writes the
    // index last), so it is deleted; neither success nor failure.
    QVERIFY(m_log->lines().isEmpty());
    QVERIFY(m_recompressor->inputs.isEmpty());
    QVERIFY(!QFileInfo::exists(OutputPathFor(a)));
    QCOMPARE(m_driver->BatchIndex(), -1);
}

// Stop asks only while the encoder runs, and No changes nothing.
void TestBatchDriver::stopRefusedOrIdle()
{
    m_driver->Stop();
    QCOMPARE(m_dialogs->script.shown().size(), 1);
    const ScriptedDialogs::Shown &idle = m_dialogs->script.shown().first();
    QCOMPARE(idle.text, u"No running extracting process!"_s);
    QCOMPARE(idle.title, u"Information"_s);
    QCOMPARE(idle.type, TMsgDlgType::mtInformation);
    QCOMPARE(idle.buttons, TMsgDlgButtons(TMsgDlgBtn::mbOK));

    GlobalVars.EncoderPath = QStringLiteral(HELPER_HANG);
    const QString a = addClip(u"a.avi"_s);
    m_driver->Go();
    const qint64 pid = m_driver->Runner().ProcessId();
    m_dialogs->script.clear();
    m_dialogs->script.answer(IDNO);
    m_driver->Stop();
    QCOMPARE(m_dialogs->script.shown().size(), 1);
    QTest::qWait(200);
    QVERIFY(m_driver->IsEncoding());
    QCOMPARE(m_driver->Runner().ProcessId(), pid);
    QCOMPARE(m_driver->BatchIndex(), 1);
    QCOMPARE(m_view->fileNameLabel, a);
    // The encoder reported nothing: the line names the file and nothing more.
    QCOMPARE(m_view->remainingLabel, u"File 1 of 1"_s);
    m_driver->Runner().Terminate(0);
    QVERIFY(waitIdle());
}

// Go while a file converts: the error says the runner is busy, and nothing
// else changes: the log keeps its lines, the batch its place, the encoder
// runs on, and no file is converted twice.
void TestBatchDriver::goWhileConverting()
{
    const QString a = addClip(u"a.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    m_driver->Go();
    const qint64 pid = m_driver->Runner().ProcessId();
    m_log->add(u"earlier"_s);
    try {
        m_driver->Go();
        QFAIL("Go while converting did not throw");
    } catch (const OrventoError &error) {
        QCOMPARE(error.message(), u"Cannot change InititalPriority while process is active"_s);
    }
    QCOMPARE(m_log->lines(), QStringList { u"earlier"_s });
    QCOMPARE(m_driver->BatchIndex(), 1);
    QCOMPARE(m_driver->Runner().ProcessId(), pid);

    QVERIFY(waitForReport());
    QCOMPARE(m_view->started(), (QStringList { a, b }));
    // The log's line of an earlier batch reaches this report.
    QCOMPARE(m_dialogs->texts(), QStringList { viewLogs });
    QCOMPARE(mismatch3gp(OutputPathFor(a), goodStreams), QString());
    QCOMPARE(mismatch3gp(OutputPathFor(b), goodStreams), QString());
}

void TestBatchDriver::closeRefusedWhileConverting()
{
    QVERIFY(m_driver->CanClose());
    addClip(u"a.avi"_s);
    m_driver->Go();
    QVERIFY(!m_driver->CanClose());
    QCOMPARE(m_dialogs->script.shown().size(), 1);
    const ScriptedDialogs::Shown &shown = m_dialogs->script.shown().first();
    QCOMPARE(shown.text, u"Please Stop the extract process first!"_s);
    QCOMPARE(shown.title, u"Information"_s);
    QCOMPARE(shown.type, TMsgDlgType::mtInformation);
    QVERIFY(m_driver->IsEncoding());
    QVERIFY(waitForReport());
    QVERIFY(m_driver->CanClose());
}

void TestBatchDriver::clearListDuringConversion_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("fails");
    QTest::newRow("converts") << u"Good"_s << false;
    QTest::newRow("empty output") << u"Refused"_s << true;
}

// The list is cleared while a file converts: the batch ends with the report,
// and the file that was converting is still judged.
void TestBatchDriver::clearListDuringConversion()
{
    QFETCH(QString, profile);
    QFETCH(bool, fails);
    m_view->profile = profile;
    const QString a = addClip(u"a.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    m_driver->Go();
    m_view->rows.clear();
    m_view->userSelect(-1);
    QVERIFY(waitForReport());
    QCOMPARE(m_view->started(), QStringList { a });
    QVERIFY(!QFileInfo::exists(OutputPathFor(b)));
    if (fails) {
        QCOMPARE(m_dialogs->texts(), (QStringList { failedText, viewLogs }));
        QCOMPARE(m_log->lines(), QStringList { failureLine(a) });
        QCOMPARE(m_recompressor->inputs, QStringList { a });
    } else {
        QCOMPARE(m_dialogs->texts(), QStringList { allDone });
        QCOMPARE(mismatch3gp(OutputPathFor(a), goodStreams), QString());
    }
}

void TestBatchDriver::existingOutputs_data()
{
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QList<bool>>("converted"); // a, b, c
    QTest::addColumn<int>("dialogs");
    QTest::addColumn<bool>("overwriteAll");
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("Yes") << QList<int> { mrYes, mrYes } << QList<bool> { true, true, true } << 2 << false
                         << false;
    QTest::newRow("No") << QList<int> { mrNo, mrNo } << QList<bool> { false, false, true } << 2 << false
                        << false;
    QTest::newRow("Cancel") << QList<int> { mrCancel } << QList<bool> { false, false, false } << 1 << false
                            << true;
    QTest::newRow("no answer") << QList<int> { mrNone } << QList<bool> { false, false, false } << 1 << false
                               << true;
    QTest::newRow("Yes to All") << QList<int> { mrYesToAll, IDYES } << QList<bool> { true, true, true } << 2
                                << true << false;
    QTest::newRow("Yes to All, No") << QList<int> { mrYesToAll, IDNO, mrYes }
                                    << QList<bool> { false, true, true } << 3 << false << false;
    QTest::newRow("Yes to All, Cancel")
        << QList<int> { mrYesToAll, IDCANCEL } << QList<bool> { false, false, false } << 2 << false << true;
}

// Outputs that exist when their file's turn comes (Go checks nothing
// beforehand): the encoder never starts onto one, so it never waits on its
// own overwrite prompt.
void TestBatchDriver::existingOutputs()
{
    QFETCH(QList<int>, answers);
    QFETCH(QList<bool>, converted);
    QFETCH(int, dialogs);
    QFETCH(bool, overwriteAll);
    QFETCH(bool, cancelled);
    const QStringList inputs { addClip(u"a.avi"_s), addClip(u"b.avi"_s), addClip(u"c.avi"_s) };
    QVERIFY(writeFile(OutputPathFor(inputs.at(0)), "old a"));
    QVERIFY(writeFile(OutputPathFor(inputs.at(1)), "old b"));
    for (const int answer : answers)
        m_dialogs->script.answer(answer);
    m_view->remainingLabel = u"1:00"_s;

    m_driver->Go();
    if (cancelled) {
        QVERIFY(!m_driver->IsEncoding());
        QCOMPARE(m_driver->BatchIndex(), -1);
        QCOMPARE(m_view->selections, (QList<int> { 0, -1 }));
        QCOMPARE(m_view->fileNameLabel, QString());
        QCOMPARE(m_view->remainingLabel, QString());
    } else {
        QVERIFY(waitForReport());
        QCOMPARE(m_dialogs->script.shown().last().text, allDone);
        ++dialogs;
    }
    QCOMPARE(m_dialogs->script.shown().size(), dialogs);
    QCOMPARE(m_dialogs->script.shown().first().text,
        HookedDialogs::overwriteQuestion(OutputPathFor(inputs.at(0))));
    QCOMPARE(m_driver->OverwriteAll(), overwriteAll);
    QStringList started;
    for (int i = 0; i < inputs.size(); ++i) {
        const QString output = OutputPathFor(inputs.at(i));
        if (converted.at(i)) {
            started << inputs.at(i);
            QCOMPARE(mismatch3gp(output, goodStreams), QString());
        } else if (i < 2) {
            QCOMPARE(contentOf(output), QByteArray(i == 0 ? "old a" : "old b"));
        } else {
            QVERIFY(!QFileInfo::exists(output));
        }
    }
    QCOMPARE(m_view->started(), started);
    QVERIFY(m_log->lines().isEmpty());

    // Yes to All holds for the rest of the run: the next batch asks nothing.
    if (overwriteAll) {
        m_dialogs->script.clear();
        m_driver->Go();
        QVERIFY(waitForReport());
        QCOMPARE(m_dialogs->texts(), QStringList { allDone });
    }
}

// A link at the output place, even one to nowhere, is an existing output:
// the encoder would write through it into another folder.
void TestBatchDriver::linkAtOutputIsExistingOutput()
{
    const QString a = addClip(u"a.avi"_s);
    QVERIFY(QDir(m_work->path()).mkdir(u"elsewhere"_s));
    const QString target = m_work->filePath(u"elsewhere/target.3gp"_s);
    QVERIFY(QFile::link(target, OutputPathFor(a)));
    m_dialogs->script.answer(mrYes);
    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(
        m_dialogs->texts(), (QStringList { HookedDialogs::overwriteQuestion(OutputPathFor(a)), allDone }));
    QVERIFY(!QFileInfo(OutputPathFor(a)).isSymLink());
    QCOMPARE(mismatch3gp(OutputPathFor(a), goodStreams), QString());
    QVERIFY(!QFileInfo::exists(target));
}

// A Yes of the Encode check covers that file's start, once: a second row
// with the same output never overwrites the first one's fresh result; it
// fails at its turn, naming the file that writes that output.
void TestBatchDriver::encodeYesCoversOneStart()
{
    const QString a = addClip(u"a.avi"_s);
    const QString same = addClip(u"a.mpg"_s);
    QVERIFY(writeFile(OutputPathFor(a), "old"));
    m_dialogs->script.answer(mrYes);
    m_dialogs->script.answer(mrYes);
    m_dialogs->script.answer(IDNO); // the log viewer
    m_driver->Encode();
    QVERIFY(waitForReport());
    const QString question = HookedDialogs::overwriteQuestion(OutputPathFor(a));
    QCOMPARE(m_dialogs->texts(), (QStringList { question, question, viewLogs }));
    QCOMPARE(m_view->started(), QStringList { a });
    QCOMPARE(mismatch3gp(OutputPathFor(a), goodStreams), QString());
    const QString reason = u"a.avi writes the same output a.3gp in this batch"_s;
    QCOMPARE(m_view->rowStates.value(1), std::pair(TJobState::Failed, reason));
    QCOMPARE(m_log->lines(), QStringList { same + u" Encode failed, "_s + reason });
}

// An input that is its own output is never touched: Go skips it with the
// message and goes on, the Encode command refuses before starting.
void TestBatchDriver::inputThatIsItsOwnOutputSurvives()
{
    const QString own = addFile(u"own.3gp"_s, m_clip3gp);
    const QString b = addClip(u"b.avi"_s);
    const QByteArray before = contentOf(own);
    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(m_dialogs->texts(), (QStringList { mustDifferText(own), allDone }));
    const ScriptedDialogs::Shown &shown = m_dialogs->script.shown().first();
    QCOMPARE(shown.title, u"Information"_s);
    QCOMPARE(shown.type, TMsgDlgType::mtInformation);
    QCOMPARE(shown.buttons, TMsgDlgButtons(TMsgDlgBtn::mbOK));
    QCOMPARE(m_view->started(), QStringList { b });
    QCOMPARE(contentOf(own), before);

    m_dialogs->script.clear();
    m_view->fileNameLabels.clear();
    m_driver->Encode();
    QCOMPARE(m_dialogs->texts(), QStringList { mustDifferText(own) });
    QVERIFY(!m_driver->IsEncoding());
    QVERIFY(m_view->fileNameLabels.isEmpty());
    QCOMPARE(contentOf(own), before);
}

// The user selects another row while a file converts: the converted file
// is judged, not the selected one.
void TestBatchDriver::otherRowSelectedMidConversion()
{
    const QString a = addClip(u"a.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    m_view->profile = u"Refused"_s;
    m_driver->Go();
    m_view->profile = u"Good"_s;
    m_view->userSelect(1);
    QVERIFY(waitForReport());
    QCOMPARE(m_view->started(), (QStringList { a, b }));
    QCOMPARE(m_log->lines(), QStringList { failureLine(a) });
    QCOMPARE(m_recompressor->inputs, QStringList { a });
    QVERIFY(!QFileInfo::exists(OutputPathFor(a)));
    QCOMPARE(mismatch3gp(OutputPathFor(b), goodStreams), QString());
    QCOMPARE(m_view->selections, (QList<int> { 0, 1 }));
}

// Quotes, a shell's substitution, a leading "-", a line break and letters
// beyond ASCII reach the encoder as one name; nothing else runs.
void TestBatchDriver::hostileName()
{
    QTemporaryDir cwd;
    QVERIFY(cwd.isValid());
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(cwd.path()));
    const QString name = u"-a \"q\" $(touch x) `touch y`\nnew \u00e9\u4e2d.avi"_s;
    const QString input = addClip(name);
    QVERIFY(!input.isEmpty());
    m_driver->Go();
    QVERIFY(waitForReport());
    QVERIFY(QDir::setCurrent(previous));
    QCOMPARE(m_dialogs->texts(), QStringList { allDone });
    QCOMPARE(m_view->started(), QStringList { input });
    QCOMPARE(mismatch3gp(OutputPathFor(input), goodStreams), QString());
    QStringList expected { QFileInfo(input).fileName(), QFileInfo(OutputPathFor(input)).fileName() };
    expected.sort();
    QCOMPARE(
        QDir(m_work->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
        expected);
    QVERIFY(QDir(cwd.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

void TestBatchDriver::killedFromOutside_data()
{
    QTest::addColumn<bool>("waitForOutput");
    QTest::newRow("before writing") << false;
    QTest::newRow("mid-file") << true;
}

// An encoder killed by someone else: the batch goes on, and what it left is
// judged: no output is a failure, and so is a partial one (the encoder never
// wrote its index, so it holds no readable video); that is deleted.
void TestBatchDriver::killedFromOutside()
{
    QFETCH(bool, waitForOutput);
    const QString a = addFile(u"long.avi"_s, m_longClip);
    const QString b = addClip(u"b.avi"_s);
    m_view->profile = u"Slow"_s;
    m_driver->Go();
    if (waitForOutput)
        QVERIFY(waitForWork(0));
    else
        QCOMPARE(QFileInfo(workFileOf(0)).size(), 0);
    QVERIFY(!QFileInfo::exists(OutputPathFor(a)));
    QCOMPARE(kill(pid_t(m_driver->Runner().ProcessId()), SIGKILL), 0);
    QVERIFY(waitForReport());
    QCOMPARE(m_view->started(), (QStringList { a, b }));
    QVERIFY(probe(OutputPathFor(b)));
    QCOMPARE(m_log->lines(), QStringList { failureLine(a) });
    QCOMPARE(m_recompressor->inputs, QStringList { a });
    QVERIFY(!QFileInfo::exists(OutputPathFor(a)));
    QCOMPARE(hiddenFilesLeft(), QStringList());
    QCOMPARE(m_dialogs->texts(), (QStringList { failedText, viewLogs }));
}

void TestBatchDriver::hangingEncoderIsStopped()
{
    GlobalVars.EncoderPath = QStringLiteral(HELPER_HANG);
    const QString a = addClip(u"a.avi"_s);
    addClip(u"b.avi"_s);
    m_driver->Go();
    QTest::qWait(100);
    QVERIFY(m_driver->IsEncoding());
    m_dialogs->script.answer(IDYES);
    m_driver->Stop();
    QVERIFY(waitIdle());
    QCOMPARE(m_view->started(), QStringList { a });
    QCOMPARE(m_view->selected, -1);
    // Stopped by the user: no output is no failure.
    QCOMPARE(m_dialogs->script.shown().size(), 1);
    QVERIFY(m_log->lines().isEmpty());
    QVERIFY(m_recompressor->inputs.isEmpty());
}

// A report far larger than any encoder writes, on standard error: the bar
// follows it, the event loop keeps turning, and the batch completes. What
// the flooding encoder leaves ("flooded") is no video: though it ended with
// success, each file fails and its output is deleted.
void TestBatchDriver::floodingEncoder()
{
    GlobalVars.EncoderPath = QStringLiteral(HELPER_FLOODENCODER);
    const QString a = addClip(u"a.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
    timer.start(1);
    m_driver->Go();
    QVERIFY(waitForReport());
    timer.stop();
    QVERIFY(ticks > 0);
    QCOMPARE(m_view->started(), (QStringList { a, b }));
    QVERIFY(!QFileInfo::exists(OutputPathFor(a)));
    QVERIFY(!QFileInfo::exists(OutputPathFor(b)));
    QCOMPARE(m_dialogs->texts(), (QStringList { failedText, failedText, viewLogs }));
    QCOMPARE(m_log->lines(), (QStringList { failureLine(a), failureLine(b) }));
    // 10 s of 20 s on a 625-pixel frame; shown once per file, not per read.
    QCOMPARE(m_view->progress.count({ 312, u"50%"_s }), 2);
}

void TestBatchDriver::startErrors_data()
{
    QTest::addColumn<bool>("encode");
    QTest::addColumn<bool>("notAProgram");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("message");
    QTest::newRow("Go, encoder not a program")
        << false << true << u"Good"_s << u"Error creating process : 13"_s;
    QTest::newRow("Go, no profile") << false << false << QString() << u"No commandline to run"_s;
    QTest::newRow("Encode, no profile") << true << false << QString() << u"No commandline to run"_s;
}

// The first file cannot start: the error goes to the caller, which shows it.
// What ran before stays: the position, the selection, and the file-name
// label, which names the file that could not start.
void TestBatchDriver::startErrors()
{
    QFETCH(bool, encode);
    QFETCH(bool, notAProgram);
    QFETCH(QString, profile);
    QFETCH(QString, message);
    const QString a = addClip(u"a.avi"_s);
    const bool removeLink = notAProgram;
    if (notAProgram) {
        QVERIFY(QFile::remove(programFile(u"Ffmpeg"_s)));
        QVERIFY(writeFile(programFile(u"Ffmpeg"_s), "not a program"));
    }
    m_view->profile = profile;
    try {
        encode ? m_driver->Encode() : m_driver->Go();
        QFAIL("no error");
    } catch (const OrventoError &error) {
        QCOMPARE(error.message(), message);
    }
    QVERIFY(!m_driver->IsEncoding());
    QCOMPARE(m_driver->BatchIndex(), 0);
    QCOMPARE(m_view->selected, 0);
    QCOMPARE(m_view->fileNameLabel, a);
    QCOMPARE(m_view->rowStates.value(0).first, TJobState::Failed);
    QVERIFY(m_dialogs->script.shown().isEmpty());
    QVERIFY(!QFileInfo::exists(OutputPathFor(a)));

    // Mended, the same driver converts.
    if (removeLink) {
        QVERIFY(QFile::remove(programFile(u"Ffmpeg"_s)));
        QVERIFY(QFile::link(QStringLiteral(ORVENTO_FFMPEG), programFile(u"Ffmpeg"_s)));
    }
    m_view->profile = u"Good"_s;
    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(mismatch3gp(OutputPathFor(a), goodStreams), QString());
}

// Go tests the encoder as the Encode command does, before anything starts
// or is emptied: a stale Encoder setting says which key to fix, not
// "Error creating process : 2".
void TestBatchDriver::goTestsTheEncoderFirst()
{
    addClip(u"a.avi"_s);
    QVERIFY(QFile::remove(programFile(u"Ffmpeg"_s)));
    m_log->add(u"earlier"_s);
    m_driver->Go();
    QVERIFY(!m_driver->IsEncoding());
    QCOMPARE(m_dialogs->script.shown().size(), 1);
    const ScriptedDialogs::Shown &hint = m_dialogs->script.shown().first();
    QCOMPARE(hint.text,
        u"The file \"%1\" couldn't be found.\r\nPlease set the correct location of the encoder as "
        u"\"Encoder\" "
        u"in the [System] section of \"%2\"."_s.arg(programFile(u"Ffmpeg"_s), SettingsFileName()));
    QCOMPARE(hint.title, u"Hint"_s);
    QCOMPARE(hint.flags, unsigned(MB_ICONWARNING));
    QCOMPARE(m_log->lines(), QStringList { u"earlier"_s });
    QVERIFY(m_view->selections.isEmpty());
    QCOMPARE(m_view->fileNameLabel, u"(untouched)"_s);
}

// A Log.txt that cannot be saved at the end of a batch is said, not
// swallowed: the error box names the file.
void TestBatchDriver::logThatCannotBeSavedIsShown()
{
    QVERIFY(QDir(m_program->path()).mkdir(u"Log.txt"_s));
    const QString a = addClip(u"a.avi"_s);
    m_view->profile = u"Refused"_s;
    m_driver->Go();
    QVERIFY(QTest::qWaitFor([this] { return !m_dialogs->errors().isEmpty(); }, ConversionTimeoutMs));
    QCOMPARE(m_dialogs->errors().size(), 1);
    QVERIFY2(m_dialogs->errors().first().startsWith(u"Cannot create file \""_s + LogFileName()),
        qPrintable(m_dialogs->errors().first()));
    QCOMPARE(m_log->lines(), QStringList { failureLine(a) });
    QVERIFY(QFileInfo(LogFileName()).isDir());
}

void TestBatchDriver::outputCannotBeWritten_data()
{
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::newRow("output path is a folder") << false;
    QTest::newRow("read-only folder") << true;
}

// The output cannot be written: the failure is reported and nothing else is
// lost; the other files convert.
void TestBatchDriver::outputCannotBeWritten()
{
    QFETCH(bool, readOnlyFolder);
    if (readOnlyFolder && geteuid() == 0)
        QSKIP("root writes into read-only folders; the folder row covers this as root");
    QVERIFY(QDir(m_work->path()).mkdir(u"in"_s));
    const QString a = addClip(u"in/a.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    const QString blocker = OutputPathFor(a);
    if (readOnlyFolder) {
        QVERIFY(QFile::setPermissions(m_work->filePath(u"in"_s),
            QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup));
    } else {
        QVERIFY(QDir().mkdir(blocker));
        QVERIFY(writeFile(blocker + u"/keep.txt"_s, "keep"));
        m_dialogs->script.answer(mrYes);
    }
    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(mismatch3gp(OutputPathFor(b), goodStreams), QString());
    if (readOnlyFolder) {
        QVERIFY(QFile::setPermissions(
            m_work->filePath(u"in"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(m_view->started(), (QStringList { a, b }));
        QCOMPARE(m_log->lines(), QStringList { failureLine(a) });
        QCOMPARE(contentOf(a), contentOf(m_clip));
        return;
    }
    QCOMPARE(m_view->started(), QStringList { b });
    QCOMPARE(m_dialogs->script.shown().size(), 3);
    QCOMPARE(m_dialogs->script.shown().at(0).text, HookedDialogs::overwriteQuestion(blocker));
    const ScriptedDialogs::Shown &error = m_dialogs->script.shown().at(1);
    QCOMPARE(error.type, TMsgDlgType::mtError);
    QVERIFY2(error.text.contains(u'"' + blocker + u'"') && error.text.contains(u'"' + a + u'"'),
        qPrintable(error.text));
    QCOMPARE(contentOf(blocker + u"/keep.txt"_s), QByteArray("keep"));
    QCOMPARE(contentOf(a), contentOf(m_clip));
}

void TestBatchDriver::goWhileFailedBoxOpen_data()
{
    QTest::addColumn<bool>("boxOutlivesNewBatch");
    QTest::newRow("box closed while the new batch runs") << false;
    QTest::newRow("box closed after the new batch's report") << true;
}

// The user presses Go while the "failed" box is open: a new batch starts at
// once, and the old one, once the box closes, starts nothing more and
// reports nothing.
void TestBatchDriver::goWhileFailedBoxOpen()
{
    QFETCH(bool, boxOutlivesNewBatch);
    const QString a = addClip(u"a.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    const QString c = addClip(u"c.avi"_s);
    m_view->profile = u"Refused"_s;
    bool pressed = false;
    m_dialogs->hook = [&](const ScriptedDialogs::Shown &shown) {
        if (shown.text != failedText || pressed)
            return;
        pressed = true;
        m_view->profile = u"Good"_s;
        m_driver->Go();
        QVERIFY(m_driver->IsEncoding());
        if (boxOutlivesNewBatch)
            QVERIFY(waitForReport());
    };
    m_driver->Go();
    QVERIFY(waitForReport());
    QVERIFY(pressed);
    QCOMPARE(m_view->started(), (QStringList { a, a, b, c }));
    QCOMPARE(m_dialogs->texts(), (QStringList { failedText, allDone }));
    QVERIFY(m_dialogs->errors().isEmpty());
    QVERIFY(m_log->lines().isEmpty());
    QCOMPARE(m_recompressor->inputs, QStringList { a });
    for (const QString &input : { a, b, c })
        QCOMPARE(mismatch3gp(OutputPathFor(input), goodStreams), QString());
    QCOMPARE(m_driver->BatchIndex(), 3);
    QVERIFY(!m_driver->IsEncoding());
}

void TestBatchDriver::clearListWhileFailedBoxOpen()
{
    const QString a = addClip(u"a.avi"_s);
    addClip(u"b.avi"_s);
    m_view->profile = u"Refused"_s;
    m_dialogs->hook = [&](const ScriptedDialogs::Shown &shown) {
        if (shown.text == failedText) {
            m_view->rows.clear();
            m_view->userSelect(-1);
        }
    };
    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(m_view->started(), QStringList { a });
    QCOMPARE(m_dialogs->texts(), (QStringList { failedText, viewLogs }));
    QCOMPARE(m_log->lines(), QStringList { failureLine(a) });
}

// While a step of the batch waits on the user, closing is refused without a
// word, and Stop finds no encoder to stop; the batch then goes on.
void TestBatchDriver::closeAndStopWhileStepWaits()
{
    const QString a = addClip(u"a.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    m_view->profile = u"Refused"_s;
    std::optional<bool> canClose;
    bool inStep = false;
    m_dialogs->hook = [&](const ScriptedDialogs::Shown &shown) {
        if (shown.text != failedText || canClose)
            return;
        inStep = m_driver->InBatchStep();
        canClose = m_driver->CanClose();
        m_driver->Stop();
    };
    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(canClose, std::optional<bool>(false));
    QVERIFY(inStep);
    QCOMPARE(m_dialogs->texts(),
        (QStringList { failedText, u"No running extracting process!"_s, failedText, viewLogs }));
    QCOMPARE(m_view->started(), (QStringList { a, b }));
    QVERIFY(!m_driver->InBatchStep());
    QVERIFY(m_driver->CanClose());
}

// Go while the overwrite question of a file's start is open: the new batch
// asks and starts the file; the old question's Yes must not delete the
// output that the new batch's encoder is writing.
void TestBatchDriver::goWhileOverwriteQuestionOpen()
{
    const QString a = addClip(u"a.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    QVERIFY(writeFile(OutputPathFor(a), "old"));
    bool pressed = false;
    m_dialogs->hook = [&](const ScriptedDialogs::Shown &shown) {
        if (shown.title != u"Overwrite file?"_s || pressed)
            return;
        pressed = true;
        m_driver->Go();
        QVERIFY(m_driver->IsEncoding());
    };
    m_dialogs->script.answer(mrYes);
    m_dialogs->script.answer(mrYes);
    m_driver->Go();
    QVERIFY(waitForReport());
    const QString question = HookedDialogs::overwriteQuestion(OutputPathFor(a));
    QCOMPARE(m_dialogs->texts(), (QStringList { question, question, allDone }));
    QCOMPARE(m_view->started(), (QStringList { a, b }));
    QCOMPARE(mismatch3gp(OutputPathFor(a), goodStreams), QString());
    QCOMPARE(mismatch3gp(OutputPathFor(b), goodStreams), QString());
    QVERIFY(m_log->lines().isEmpty());
}

// The row asked about is removed while the question is open: the answer
// was for a file no longer in the list; the row now at that place is
// looked at afresh.
void TestBatchDriver::rowsChangeWhileQuestionOpen()
{
    const QString a = addClip(u"a.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    const QString c = addClip(u"c.avi"_s);
    QVERIFY(writeFile(OutputPathFor(a), "old"));
    m_dialogs->hook = [&](const ScriptedDialogs::Shown &shown) {
        if (shown.title == u"Overwrite file?"_s)
            m_view->rows.removeFirst();
    };
    m_dialogs->script.answer(mrYes);
    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(m_view->started(), (QStringList { b, c }));
    QCOMPARE(contentOf(OutputPathFor(a)), QByteArray("old"));
    QCOMPARE(m_view->selections, (QList<int> { 0, 0, 1 }));
}

// The next file cannot start after an encoder's end: the error is shown,
// the batch stops, the runner is idle.
void TestBatchDriver::startErrorAfterEncoderEnd()
{
    const QString a = addClip(u"a.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    m_driver->Go();
    QVERIFY(QFile::remove(programFile(u"Ffmpeg"_s)));
    QVERIFY(QTest::qWaitFor([this] { return !m_dialogs->errors().isEmpty(); }, ConversionTimeoutMs));
    QCOMPARE(m_dialogs->errors(), QStringList { u"Error creating process : 2"_s });
    QCOMPARE(m_dialogs->texts(), m_dialogs->errors());
    QVERIFY(!m_driver->IsEncoding());
    QCOMPARE(m_driver->BatchIndex(), 1);
    QCOMPARE(m_view->selected, 1);
    // b's name was shown for its start and stays, as after a failed first
    // start.
    QCOMPARE(m_view->fileNameLabels, (QStringList { a, b }));
    QCOMPARE(mismatch3gp(OutputPathFor(a), goodStreams), QString());
    QVERIFY(!QFileInfo::exists(OutputPathFor(b)));
    QVERIFY(m_driver->CanClose());
}

void TestBatchDriver::batchEnded_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("files");
    QTest::addColumn<bool>("existingOutputs");
    QTest::addColumn<FakeView::BatchEnd>("expected");
    QTest::newRow("all converted") << u"Good"_s << 2 << false << FakeView::BatchEnd { 2, 0, 0 };
    QTest::newRow("all failed") << u"Refused"_s << 2 << false << FakeView::BatchEnd { 2, 2, 2 };
    QTest::newRow("empty list") << u"Good"_s << 0 << false << FakeView::BatchEnd { 0, 0, 0 };
    // Both overwrite questions answered No: nothing runs, nothing is judged.
    QTest::newRow("every row skipped") << u"Good"_s << 2 << true << FakeView::BatchEnd { 0, 0, 2 };
}

// Called once at the end, before the report's dialog.
void TestBatchDriver::batchEnded()
{
    QFETCH(QString, profile);
    QFETCH(int, files);
    QFETCH(bool, existingOutputs);
    QFETCH(FakeView::BatchEnd, expected);
    m_view->profile = profile;
    for (int i = 0; i < files; ++i) {
        const QString input = addClip(u"%1.avi"_s.arg(i));
        if (existingOutputs) {
            QVERIFY(writeFile(OutputPathFor(input), "old"));
            m_dialogs->script.answer(mrNo);
        }
    }
    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(m_view->batchEnds, QList<FakeView::BatchEnd> { expected });
    QCOMPARE(m_dialogs->script.shown().size(), expected.dialogsBefore + 1);
}

// The counts are this batch's: the Encode command keeps the earlier
// failures in the log, but not in its count; a batch that another one took
// over never ends.
void TestBatchDriver::batchEndedCountsThisBatchOnly()
{
    const QString a = addClip(u"a.avi"_s);
    m_view->profile = u"Unknown"_s;
    m_driver->Go();
    QVERIFY(waitForReport());
    m_driver->Encode();
    QVERIFY(QTest::qWaitFor([this] { return m_view->batchEnds.size() == 2; }, ConversionTimeoutMs));
    QCOMPARE(m_log->lines(), (QStringList { failureLine(a), failureLine(a) }));
    QCOMPARE(m_view->batchEnds.last().files, 1);
    QCOMPARE(m_view->batchEnds.last().failed, 1);

    // Go while the "failed" box is open: only the new batch ends.
    m_view->batchEnds.clear();
    const QString b = addClip(u"b.avi"_s);
    bool pressed = false;
    m_dialogs->hook = [&](const ScriptedDialogs::Shown &shown) {
        if (shown.text != failedText || pressed)
            return;
        pressed = true;
        m_view->profile = u"Good"_s;
        m_driver->Go();
    };
    m_driver->Go();
    QVERIFY(QTest::qWaitFor([this] { return !m_view->batchEnds.isEmpty(); }, ConversionTimeoutMs));
    QVERIFY(waitIdle());
    QTest::qWait(100);
    QVERIFY(pressed);
    QCOMPARE(m_view->batchEnds.size(), 1);
    QCOMPARE(m_view->batchEnds.first().files, 2);
    QCOMPARE(m_view->batchEnds.first().failed, 0);
    Q_UNUSED(b)
}

// A batch that Stop or a Cancel ended, or that never started, does not
// end with BatchEnded.
void TestBatchDriver::batchEndedNotForStoppedOrUnstarted()
{
    GlobalVars.EncoderPath = QStringLiteral(HELPER_HANG);
    const QString a = addClip(u"a.avi"_s);
    m_driver->Go();
    m_dialogs->script.answer(IDYES);
    m_driver->Stop();
    QVERIFY(waitIdle());
    QTest::qWait(100);

    // Cancel at an existing output.
    QVERIFY(writeFile(OutputPathFor(a), "old"));
    m_dialogs->script.answer(mrCancel);
    m_driver->Go();
    QCOMPARE(m_driver->BatchIndex(), -1);

    // The Encode command's check answered No: nothing starts.
    m_dialogs->script.answer(mrNo);
    m_driver->Encode();
    QVERIFY(!m_driver->IsEncoding());

    // The first file cannot start.
    QVERIFY(QFile::remove(OutputPathFor(a)));
    m_view->profile = QString();
    QVERIFY_THROWS_EXCEPTION(OrventoError, m_driver->Go());
    QVERIFY(m_view->batchEnds.isEmpty());
    QCOMPARE(m_view->remainingLabel, QString());
}

QTEST_GUILESS_MAIN(TestBatchDriver)
#include "tst_batchdriver.moc"
