/*
 * Checks what happens to an output that already exists, with scripted answers in place of a user.
 * The two static decisions are tested from tables; the other tests drive a policy object, whose
 * remembered answers change what later calls ask. Answers are queued before the call that asks for
 * them, and the dialogs shown are recorded, so both the action and the questions can be checked.
 * Whether an output exists is passed in as a flag.
 */
#include "core/conversion/overwritepolicy.h"
#include "support/scripteddialogs.h"

#include <QTest>

using namespace Qt::StringLiterals;
using TAction = TOverwritePolicy::TAction;

namespace {
// The expected text is compared exactly, including its \r\n line breaks.
QString question(const QString &output)
{
    return u"File \"%1\" already exists.\r\n\r\nAre you sure you want to overwrite it?"_s.arg(output);
}
const QString allQuestion = u"Are you sure to overwrite all existing files?"_s;
} // namespace

// The questions and answers about an existing output, with a scripted user.
class TestOverwritePolicy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The output is /v/a.3gp in every row, so the row with that same path as its input is the one
    // that would overwrite its own source.
    void decideAtStart_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("occupied");
        QTest::addColumn<bool>("overwriteAll");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<TAction>("action");
        QTest::newRow("nothing there") << u"/v/a.avi"_s << false << false << false << TAction::Start;
        // All three flags are set to show that neither Yes to All nor an earlier confirmation can
        // override this case; encoding would destroy the input.
        QTest::newRow("its own output") << u"/v/a.3gp"_s << true << true << true << TAction::MustDiffer;
        QTest::newRow("there, no answer yet") << u"/v/a.avi"_s << true << false << false << TAction::Ask;
        QTest::newRow("Yes to All earlier") << u"/v/a.avi"_s << true << true << false << TAction::Overwrite;
        QTest::newRow("Yes in the Encode check")
            << u"/v/a.avi"_s << true << false << true << TAction::Overwrite;
    }
    void decideAtStart()
    {
        QFETCH(QString, input);
        QFETCH(bool, occupied);
        QFETCH(bool, overwriteAll);
        QFETCH(bool, confirmed);
        QFETCH(TAction, action);
        QCOMPARE(
            TOverwritePolicy::DecideAtStart(input, u"/v/a.3gp"_s, occupied, overwriteAll, confirmed), action);
    }

    // The second answer matters only after Yes to All; the other rows pass 0 for it.
    void answers_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("allAnswer");
        QTest::addColumn<TAction>("action");
        QTest::newRow("Yes") << int(mrYes) << 0 << TAction::Overwrite;
        QTest::newRow("No") << int(mrNo) << 0 << TAction::Skip;
        QTest::newRow("Cancel") << int(mrCancel) << 0 << TAction::Cancel;
        // 0 stands for a dialog closed without a button, and it counts as Cancel.
        QTest::newRow("closed") << 0 << 0 << TAction::Cancel;
        QTest::newRow("Yes to All, Yes") << int(mrYesToAll) << int(IDYES) << TAction::Overwrite;
        // Declining the second question skips this one file; it does not cancel the batch.
        QTest::newRow("Yes to All, No") << int(mrYesToAll) << int(IDNO) << TAction::Skip;
        QTest::newRow("Yes to All, Cancel") << int(mrYesToAll) << int(IDCANCEL) << TAction::Cancel;
    }
    void answers()
    {
        QFETCH(int, answer);
        QFETCH(int, allAnswer);
        QFETCH(TAction, action);
        QCOMPARE(TOverwritePolicy::ActionForAnswers(answer, allAnswer), action);
    }

    // The questions as the user sees them; a confirmed Yes to All holds for
    // the rest of the run, a Yes of the Encode check for one start.
    void questionsAtStart()
    {
        ScriptedDialogs dialogs;
        TOverwritePolicy policy(dialogs);
        // Two answers are queued because Yes to All brings up a second question within the same
        // call.
        dialogs.answer(mrYesToAll);
        dialogs.answer(IDNO);
        QCOMPARE(policy.BeforeStart(u"/v/a.avi"_s, u"/v/a.3gp"_s, true), TAction::Skip);
        // A Yes to All that was not confirmed must leave no trace, or later files would be
        // overwritten without a question.
        QVERIFY(!policy.OverwriteAll());
        QCOMPARE(dialogs.shown().size(), 2);
        QCOMPARE(dialogs.shown().at(0).text, question(u"/v/a.3gp"_s));
        QCOMPARE(dialogs.shown().at(0).title, u"Overwrite file?"_s);
        QCOMPARE(dialogs.shown().at(0).buttons,
            TMsgDlgBtn::mbYes | TMsgDlgBtn::mbNo | TMsgDlgBtn::mbCancel | TMsgDlgBtn::mbYesToAll);
        QCOMPARE(dialogs.shown().at(1).text, allQuestion);
        // MB_DEFBUTTON2 makes No the default button, so pressing Enter does not agree to
        // overwriting everything.
        QCOMPARE(dialogs.shown().at(1).flags, unsigned(MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2));

        // Clears the record so that the counts start again from 0; the policy keeps its state from
        // the steps above.
        dialogs.clear();
        dialogs.answer(mrYes);
        // Paths and flags are paired by position: b exists and c does not, so only one question is
        // shown.
        QVERIFY(policy.ConfirmOverwrite({ u"/v/b.3gp"_s, u"/v/c.3gp"_s }, { true, false }));
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(policy.BeforeStart(u"/v/b.avi"_s, u"/v/b.3gp"_s, true), TAction::Overwrite);
        // Its Yes covered one start.
        dialogs.answer(mrNo);
        QCOMPARE(policy.BeforeStart(u"/v/b.avi"_s, u"/v/b.3gp"_s, true), TAction::Skip);

        dialogs.clear();
        dialogs.answer(mrYesToAll);
        dialogs.answer(IDYES);
        QCOMPARE(policy.BeforeStart(u"/v/d.avi"_s, u"/v/d.3gp"_s, true), TAction::Overwrite);
        QVERIFY(policy.OverwriteAll());
        // No answer is queued for e: the confirmed Yes to All decides it, and the count below
        // stays at the 2 dialogs shown for d.
        QCOMPARE(policy.BeforeStart(u"/v/e.avi"_s, u"/v/e.3gp"_s, true), TAction::Overwrite);
        QCOMPARE(dialogs.shown().size(), 2);

        dialogs.clear();
        // Yes to All is still in force here, yet the file is refused, and the user gets a message
        // instead of a question.
        QCOMPARE(policy.BeforeStart(u"/v/f.3gp"_s, u"/v/f.3gp"_s, true), TAction::MustDiffer);
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().first().text,
            u"Input file and output file must be different!\r\n\r\nPlease correct this for \"/v/f.3gp\"."_s);
        QCOMPARE(dialogs.shown().first().title, u"Information"_s);
    }

    // A batch that answered in advance asks nothing: the answer decides an
    // existing output, and an input that is its own output is still skipped.
    void answeredInAdvance_data()
    {
        QTest::addColumn<TExistingOutput>("existing");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("occupied");
        QTest::addColumn<TAction>("action");
        QTest::newRow("overwrite") << TExistingOutput::Overwrite << u"/v/a.avi"_s << true
                                   << TAction::Overwrite;
        QTest::newRow("skip") << TExistingOutput::Skip << u"/v/a.avi"_s << true << TAction::Skip;
        QTest::newRow("refuse") << TExistingOutput::Refuse << u"/v/a.avi"_s << true << TAction::Refuse;
        // The answer given in advance matters only for an existing output, so even Refuse lets
        // this one start.
        QTest::newRow("refuse, nothing there")
            << TExistingOutput::Refuse << u"/v/a.avi"_s << false << TAction::Start;
        QTest::newRow("overwrite, its own output")
            << TExistingOutput::Overwrite << u"/v/a.3gp"_s << true << TAction::MustDiffer;
    }
    void answeredInAdvance()
    {
        QFETCH(TExistingOutput, existing);
        QFETCH(QString, input);
        QFETCH(bool, occupied);
        QFETCH(TAction, action);
        ScriptedDialogs dialogs;
        TOverwritePolicy policy(dialogs);
        QCOMPARE(policy.BeforeStart(input, u"/v/a.3gp"_s, occupied, existing), action);
        // The loop does not demand that no dialog appears, since the row with its own output may
        // still show the message that the files must differ. That message does not contain the
        // word "overwrite".
        for (const auto &shown : dialogs.shown())
            QVERIFY2(!shown.text.contains(u"overwrite"_s), qPrintable(shown.text));
        // Overwrite given in advance applies to this call and must not turn into a lasting Yes to
        // All.
        QVERIFY(!policy.OverwriteAll());
    }

    // The Encode command's check stops at the first answer that does not let
    // the batch start, and a forgotten batch's Yes no longer counts.
    void encodeCheck_data()
    {
        // Two outputs exist in every row. Yes, Yes takes one question for each; a first No leaves
        // the second file unasked; Yes to All takes two for the first file, the question and its
        // confirmation.
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<int>("questions");
        QTest::newRow("Yes, Yes") << QList<int> { mrYes, mrYes } << true << 2;
        QTest::newRow("No stops") << QList<int> { mrNo } << false << 1;
        QTest::newRow("Cancel stops") << QList<int> { mrCancel } << false << 1;
        QTest::newRow("Yes to All confirmed passes at once") << QList<int> { mrYesToAll, IDYES } << true << 2;
        QTest::newRow("Yes to All declined fails") << QList<int> { mrYesToAll, IDNO } << false << 2;
    }
    void encodeCheck()
    {
        QFETCH(QList<int>, answers);
        QFETCH(bool, passes);
        QFETCH(int, questions);
        ScriptedDialogs dialogs;
        for (const int answer : answers)
            dialogs.answer(answer);
        TOverwritePolicy policy(dialogs);
        QCOMPARE(policy.ConfirmOverwrite({ u"/v/a.3gp"_s, u"/v/b.3gp"_s }, { true, true }), passes);
        QCOMPARE(int(dialogs.shown().size()), questions);
        policy.ForgetAnswers();
        // With Yes to All in force BeforeStart would not ask, so only the other rows go on. In the
        // row Yes, Yes a remembered Yes for a.3gp would give Overwrite; Skip shows that the
        // question was asked again and got the No.
        if (!policy.OverwriteAll()) {
            dialogs.answer(mrNo);
            QCOMPARE(policy.BeforeStart(u"/v/a.avi"_s, u"/v/a.3gp"_s, true), TAction::Skip);
        }
    }

    void inputsThatAreTheirOutputs()
    {
        ScriptedDialogs dialogs;
        TOverwritePolicy policy(dialogs);
        // Inputs and outputs are compared in pairs by position, and a different extension is
        // enough to make them differ.
        QVERIFY(policy.CheckInputOutputDiffer(
            { u"/v/a.avi"_s, u"/v/b.avi"_s }, { u"/v/a.3gp"_s, u"/v/b.3gp"_s }));
        QVERIFY(dialogs.shown().isEmpty());
        // Both b and c are their own outputs, but only one message appears, and it names b, the
        // first of them.
        QVERIFY(!policy.CheckInputOutputDiffer({ u"/v/a.avi"_s, u"/v/b.3gp"_s, u"/v/c.3gp"_s },
            { u"/v/a.3gp"_s, u"/v/b.3gp"_s, u"/v/c.3gp"_s }));
        QCOMPARE(dialogs.shown().size(), 1);
        QVERIFY(dialogs.shown().first().text.contains(u"\"/v/b.3gp\""_s));
    }
};

QTEST_GUILESS_MAIN(TestOverwritePolicy)
#include "tst_overwritepolicy.moc"
