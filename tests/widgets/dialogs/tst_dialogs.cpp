/*
 * Drives real Qt message boxes with key presses, clicks and closes, and compares what each showed
 * and returned with tables of expected values. A test hands the call that opens a box to
 * answerDialog, which queues a callback before making it, because the call blocks until the box
 * closes. The callback runs inside the box's own event loop, copies what it sees into a Seen and
 * then answers. Results are compared afterwards, in the test function itself. One m_dialogs object
 * serves the tests and records its sounds in two lists, which init empties. One test uses
 * ScriptedDialogs instead, to check what the free helper functions pass on.
 */
#include "support/scripteddialogs.h"
#include "userdialogs/userdialogs.h"
#include "widgets/dialogs/qtdialogs.h"

#include <algorithm>
#include <functional>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

// Lets both types serve as columns of test data, which addColumn and QFETCH handle through Qt's
// meta-type system.
Q_DECLARE_METATYPE(TMsgDlgButtons)
Q_DECLARE_METATYPE(TMsgDlgType)

namespace {
// The ways to answer a box without choosing one of its buttons.
enum class Answer { Enter, Escape, CloseBox };

// QStyle's standard pixmaps count up from 0, so a negative value can share an int column with them
// and never be mistaken for one.
constexpr int noIcon = -1;

// Which standard icon the dialog shows, told by its image.
int shownIcon(QDialog *box)
{
    // The label is looked up by its object name. A missing label and a label without an image both
    // count as no icon.
    const auto *label = box->findChild<QLabel *>(u"icon"_s);
    if (!label || label->pixmap().isNull())
        return noIcon;
    const QPixmap shown = label->pixmap();
    for (const QStyle::StandardPixmap icon : { QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical,
             QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxQuestion }) {
        // The candidate is rendered at the shown image's logical size and pixel ratio, since
        // images of different sizes never compare equal: a 32 by 32 icon at ratio 2 has 64 by 64
        // pixels.
        const QPixmap standard
            = box->style()
                  ->standardIcon(icon, nullptr, box)
                  .pixmap(shown.deviceIndependentSize().toSize(), shown.devicePixelRatio());
        // Compared as images because QPixmap has no comparison by content. The first match wins if
        // a style draws two of the icons alike.
        if (standard.toImage() == shown.toImage())
            return icon;
    }
    return -2; // an image that is none of them
}

// What a dialog showed, read while it was open.
struct Seen
{
    // Stays false when no modal dialog was active as the callback ran. The other fields then keep
    // their defaults, so tests check this one first where an empty record could mislead.
    bool found = false;
    QString title;
    QString text;
    // The default differs from the plain text format that textIsPlain expects, so that test cannot
    // pass on a record nobody filled.
    Qt::TextFormat format = Qt::AutoText;
    int icon = noIcon;
    QStringList captions; // left to right
    bool stayedOpen = false; // the answer did not close it
};

// Works only while the box is open: a hidden box has no visible buttons and gives an empty list.
// Tests use positions in the result as button numbers, so the order has to be the one on screen,
// not the order of creation.
QList<QPushButton *> buttonsLeftToRight(QDialog *box)
{
    QList<QPushButton *> buttons;
    for (QPushButton *button : box->findChildren<QPushButton *>()) {
        if (button->isVisible())
            buttons.append(button);
    }
    std::sort(buttons.begin(), buttons.end(), [box](QPushButton *a, QPushButton *b) {
        // Positions are mapped to the box because a button's own x counts from its direct parent,
        // which may be a container inside the box.
        return a->mapTo(box, QPoint()).x() < b->mapTo(box, QPoint()).x();
    });
    return buttons;
}

// Runs `show`, which opens a modal dialog; `answer` acts on the open dialog.
// A dialog that the answer leaves open is recorded and closed with its
// first button (Help, which is always last, closes nothing), or with the
// close box when that is its only button, so that a failing test never hangs.
int answerDialog(const std::function<int()> &show, const std::function<void(QDialog *)> &answer, Seen *seen)
{
    // Queued before show() is called, so that it fires in the event loop that show() enters. The
    // callback holds references to this function's parameters, so show() has to block in an event
    // loop until the box has closed.
    QTimer::singleShot(0, [&] {
        // With no active modal widget, or one that is not a QDialog, nothing is recorded and found
        // stays false.
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen->found = true;
        seen->title = box->windowTitle();
        if (const auto *label = box->findChild<QLabel *>(u"text"_s)) {
            seen->text = label->text();
            seen->format = label->textFormat();
        }
        seen->icon = shownIcon(box);
        for (QPushButton *button : buttonsLeftToRight(box))
            seen->captions.append(button->text());
        // The answer may destroy the box, as ownerWindowGoesAway does by deleting its parent. The
        // guard then turns null and the box is not touched again.
        const QPointer<QDialog> guard(box);
        answer(box);
        // The return value of a box closed here comes from this fallback, not from the answer.
        // With Yes leftmost it is mrYes, which mnemonicsPressTheirButtons relies on.
        if (guard && box->isVisible()) {
            seen->stayedOpen = true;
            const QList<QPushButton *> buttons = buttonsLeftToRight(box);
            if (buttons.size() > 1)
                buttons.constFirst()->click();
            else
                box->close();
        }
    });
    return show();
}

// Keys go to the box itself, not to a chosen button, so the box has to find the button that they
// stand for. close() sends the same kind of close event as the title bar button does.
void press(QDialog *box, Answer answer)
{
    switch (answer) {
    case Answer::Enter:
        QTest::keyClick(box, Qt::Key_Return);
        break;
    case Answer::Escape:
        QTest::keyClick(box, Qt::Key_Escape);
        break;
    case Answer::CloseBox:
        box->close();
        break;
    }
}

constexpr int none = -1; // the key or close box does nothing
} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT

private:
    // The sounds requested since init, in order.
    QList<unsigned> m_sounds;
    // Runs parallel to m_sounds. An entry is true when no modal box was active at the moment of
    // the sound, which means that it came before its box appeared.
    QList<bool> m_soundBeforeShow;
    // Declared after the two lists, so they are constructed before the object whose callback
    // appends to them and are destroyed after it.
    QtUserDialogs m_dialogs { [this](unsigned sound) {
        m_sounds.append(sound);
        m_soundBeforeShow.append(QApplication::activeModalWidget() == nullptr);
    } };

    // Text and title are fixed, and dialogTypes compares them. Tests that need another text call
    // answerDialog directly.
    int showDialog(TMsgDlgButtons buttons, const std::function<void(QDialog *)> &answer, Seen *seen,
        TMsgDlgType type = TMsgDlgType::mtConfirmation, const QStringList &captions = {})
    {
        return answerDialog(
            [&] { return m_dialogs.showDialog(u"Message"_s, u"Title"_s, type, buttons, captions); }, answer,
            seen);
    }
    int showMessageBox(unsigned flags, const std::function<void(QDialog *)> &answer, Seen *seen)
    {
        return answerDialog(
            [&] { return m_dialogs.showMessageBox(u"Text"_s, u"Caption"_s, flags); }, answer, seen);
    }

private Q_SLOTS:
    // Qt Test runs this before each data row as well as before each test function, so a row sees
    // its own sounds only and starts with no owner, whatever the row before it set.
    void init()
    {
        m_sounds.clear();
        m_soundBeforeShow.clear();
        m_dialogs.setOwner(nullptr);
    }

    // There is no column for the close box, since dialogButtons expects mrCancel from it in each
    // row. In these rows Enter picks OK where it is offered, otherwise Yes or Retry. Escape picks
    // Cancel where it is offered, otherwise No or a lone OK. Where none of these is present, the
    // key does nothing.
    void dialogButtons_data()
    {
        QTest::addColumn<TMsgDlgButtons>("buttons");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<int>("enter");
        QTest::addColumn<int>("escape");
        using enum TMsgDlgBtn;
        // A single button is converted by hand, because a bare mbOK does not have the type of the
        // column, while joining two with | gives a set.
        QTest::newRow("OK") << TMsgDlgButtons(mbOK) << QStringList { u"OK"_s } << int(mrOk) << int(mrOk);
        QTest::newRow("overwrite question")
            << (mbYes | mbNo | mbCancel | mbYesToAll)
            << QStringList { u"&Yes"_s, u"&No"_s, u"Cancel"_s, u"Yes to &All"_s } << int(mrYes)
            << int(mrCancel);
        // The flags are joined in a different order from the captions, which shows that the order
        // on screen is fixed. Enter answers OK here although Yes stands leftmost.
        QTest::newRow("all eleven") << (mbHelp | mbYesToAll | mbNoToAll | mbAll | mbIgnore | mbRetry | mbAbort
            | mbCancel | mbOK | mbNo | mbYes)
                                    << QStringList { u"&Yes"_s, u"&No"_s, u"OK"_s, u"Cancel"_s, u"&Abort"_s,
                                           u"&Retry"_s, u"&Ignore"_s, u"&All"_s, u"N&o to All"_s,
                                           u"Yes to &All"_s, u"&Help"_s }
                                    << int(mrOk) << int(mrCancel);
        QTest::newRow("Yes No") << (mbYes | mbNo) << QStringList { u"&Yes"_s, u"&No"_s } << int(mrYes)
                                << int(mrNo);
        QTest::newRow("OK Cancel") << (mbCancel | mbOK) << QStringList { u"OK"_s, u"Cancel"_s } << int(mrOk)
                                   << int(mrCancel);
        // Nothing here can stand for a cancel, so Escape leaves the box open. The close box still
        // ends it with mrCancel.
        QTest::newRow("Abort Retry Ignore")
            << (mbAbort | mbRetry | mbIgnore) << QStringList { u"&Abort"_s, u"&Retry"_s, u"&Ignore"_s }
            << int(mrRetry) << none;
        QTest::newRow("No to All, Yes to All")
            << (mbNoToAll | mbYesToAll) << QStringList { u"N&o to All"_s, u"Yes to &All"_s } << none << none;
    }
    void dialogButtons()
    {
        QFETCH(TMsgDlgButtons, buttons);
        QFETCH(QStringList, captions);
        QFETCH(int, enter);
        QFETCH(int, escape);

        for (const Answer answer : { Answer::Enter, Answer::Escape, Answer::CloseBox }) {
            // The close box can differ from Escape: with Yes and No, Escape gives mrNo but closing
            // gives mrCancel.
            const int expected = answer == Answer::Enter ? enter
                : answer == Answer::Escape               ? escape
                                                         : mrCancel;
            if (answer == Answer::Enter && expected == none)
                continue; // Enter presses the focused button then
            Seen seen;
            const int result = showDialog(
                buttons, [answer](QDialog *box) { press(box, answer); }, &seen);
            QVERIFY(seen.found);
            QCOMPARE(seen.captions, captions);
            // Where nothing should happen, the box must still be open when answerDialog looks. Its
            // result then comes from the fallback click, so it is not compared.
            QCOMPARE(seen.stayedOpen, expected == none);
            if (expected != none)
                QCOMPARE(result, expected);
        }
    }

    // The codes stand in screen order, so the button at position i must return codes.at(i):
    // position 3 is Cancel and gives mrCancel. Help, the eleventh button, is left out because it
    // closes nothing and has no code.
    void everyButtonAnswersItsCode()
    {
        using enum TMsgDlgBtn;
        const TMsgDlgButtons all = mbYes | mbNo | mbOK | mbCancel | mbAbort | mbRetry | mbIgnore | mbAll
            | mbNoToAll | mbYesToAll | mbHelp;
        const QList<int> codes { mrYes, mrNo, mrOk, mrCancel, mrAbort, mrRetry, mrIgnore, mrAll, mrNoToAll,
            mrYesToAll };
        for (qsizetype i = 0; i < codes.size(); ++i) {
            Seen seen;
            const int result = showDialog(
                all, [i](QDialog *box) { buttonsLeftToRight(box).at(i)->click(); }, &seen);
            QVERIFY(!seen.stayedOpen);
            QCOMPARE(result, codes.at(i));
        }
    }

    // The middle column holds a key name, "close box" or a button's caption. The last row has Help
    // alone, so only the close box can end it.
    void helpLeavesTheDialogOpen_data()
    {
        QTest::addColumn<TMsgDlgButtons>("buttons");
        QTest::addColumn<QString>("then");
        QTest::addColumn<int>("expected");
        using enum TMsgDlgBtn;
        QTest::newRow("then a button") << (mbYes | mbNo | mbHelp) << u"&No"_s << int(mrNo);
        QTest::newRow("then Enter") << (mbOK | mbHelp) << u"Enter"_s << int(mrOk);
        QTest::newRow("then Escape") << (mbYes | mbCancel | mbHelp) << u"Escape"_s << int(mrCancel);
        QTest::newRow("then the close box") << TMsgDlgButtons(mbHelp) << u"close box"_s << int(mrCancel);
    }
    void helpLeavesTheDialogOpen()
    {
        QFETCH(TMsgDlgButtons, buttons);
        QFETCH(QString, then);
        QFETCH(int, expected);
        bool openAfterHelp = false;
        bool closedAfterwards = false;
        Seen seen;
        const int result = showDialog(
            buttons,
            [&](QDialog *box) {
                // Help is the rightmost button, so it is the last in this list. The same list
                // serves for the second click, as Help must leave the box as it was.
                const QList<QPushButton *> shown = buttonsLeftToRight(box);
                shown.constLast()->click();
                // Noted at once, before the second action closes the box.
                openAfterHelp = box->isVisible();
                if (then == u"Enter")
                    press(box, Answer::Enter);
                else if (then == u"Escape")
                    press(box, Answer::Escape);
                else if (then == u"close box")
                    press(box, Answer::CloseBox);
                else
                    shown.at(seen.captions.indexOf(then))->click();
                // Read before answerDialog's fallback can close the box, so a box that ignored the
                // second action is not taken for a closed one. The caption lookup above works
                // because captions is filled before this callback runs: in the first row "&No" is
                // at position 1.
                closedAfterwards = !box->isVisible();
            },
            &seen);
        QCOMPARE(seen.captions.constLast(), u"&Help"_s);
        QVERIFY(openAfterHelp);
        QVERIFY(closedAfterwards);
        QCOMPARE(result, expected);
    }

    // Icon and sound do not always go together: information shows its own icon but sounds as
    // MB_OK, just as custom does with no icon at all.
    void dialogTypes_data()
    {
        QTest::addColumn<TMsgDlgType>("type");
        QTest::addColumn<int>("icon");
        QTest::addColumn<unsigned>("sound");
        QTest::newRow("warning") << TMsgDlgType::mtWarning << int(QStyle::SP_MessageBoxWarning)
                                 << unsigned(MB_ICONWARNING);
        QTest::newRow("error") << TMsgDlgType::mtError << int(QStyle::SP_MessageBoxCritical)
                               << unsigned(MB_ICONERROR);
        QTest::newRow("information") << TMsgDlgType::mtInformation << int(QStyle::SP_MessageBoxInformation)
                                     << unsigned(MB_OK);
        QTest::newRow("confirmation")
            << TMsgDlgType::mtConfirmation << int(QStyle::SP_MessageBoxQuestion) << unsigned(MB_ICONQUESTION);
        QTest::newRow("custom") << TMsgDlgType::mtCustom << noIcon << unsigned(MB_OK);
    }
    void dialogTypes()
    {
        QFETCH(TMsgDlgType, type);
        QFETCH(int, icon);
        QFETCH(unsigned, sound);
        // The mapping is checked by itself first. The comparison of m_sounds below then proves
        // that showing one box asks for that sound exactly once.
        QCOMPARE(DialogSound(type), sound);
        Seen seen;
        showDialog(
            TMsgDlgBtn::mbOK, [](QDialog *box) { press(box, Answer::Enter); }, &seen, type);
        QCOMPARE(int(seen.icon), icon);
        QCOMPARE(seen.title, u"Title"_s);
        QCOMPARE(seen.text, u"Message"_s);
        QCOMPARE(m_sounds, QList<unsigned> { sound });
        // A list with a single true means one sound, made while no box was open yet.
        QCOMPARE(m_soundBeforeShow, QList<bool> { true });
    }

    // Replacements go by position from the left. In "empty keeps" the first entry is empty, so
    // &Yes stays, the second turns &No into Skip, and Cancel lies past the end of the list and
    // stays. Entries beyond the last button are ignored.
    void replacementCaptions_data()
    {
        QTest::addColumn<QStringList>("replacements");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("none") << QStringList() << QStringList { u"&Yes"_s, u"&No"_s, u"Cancel"_s };
        QTest::newRow("empty keeps") << QStringList { QString(), u"Skip"_s }
                                     << QStringList { u"&Yes"_s, u"Skip"_s, u"Cancel"_s };
        QTest::newRow("longer list") << QStringList { u"A"_s, u"B"_s, u"C"_s, u"D"_s }
                                     << QStringList { u"A"_s, u"B"_s, u"C"_s };
    }
    void replacementCaptions()
    {
        QFETCH(QStringList, replacements);
        QFETCH(QStringList, captions);
        using enum TMsgDlgBtn;
        Seen seen;
        // Clicks the second button whatever it is called. The result must be mrNo in each row,
        // because a new caption does not change a button's code.
        const int result = showDialog(
            mbYes | mbNo | mbCancel, [](QDialog *box) { buttonsLeftToRight(box).at(1)->click(); }, &seen,
            TMsgDlgType::mtConfirmation, replacements);
        QCOMPARE(seen.captions, captions);
        QCOMPARE(result, int(mrNo));
    }

    // A file name may contain characters that look like markup, so the tags have to reach the
    // label unchanged and be shown as text. Line ends of the form \r\n must arrive as \n.
    void textIsPlain()
    {
        Seen seen;
        answerDialog(
            [this] {
                return m_dialogs.showDialog(u"File \"<b>a</b>.avi\" already exists.\r\n\r\nAre you sure?"_s,
                    u"T"_s, TMsgDlgType::mtWarning, TMsgDlgBtn::mbOK, {});
            },
            [](QDialog *box) { press(box, Answer::Enter); }, &seen);
        QCOMPARE(seen.format, Qt::PlainText);
        QCOMPARE(seen.text, u"File \"<b>a</b>.avi\" already exists.\n\nAre you sure?"_s);
    }

    // wraps tells whether the label has to break a line by itself, while lines also counts breaks
    // already in the text. "line breaks" therefore has three lines, one of them blank, but no
    // wrapping.
    void longTextsWrapAndShowWhole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wraps");
        QTest::addColumn<int>("lines"); // at least
        QTest::newRow("short") << u"All work has been done!"_s << false << 1;
        QTest::newRow("line breaks") << u"File \"a.avi\" already exists.\r\n\r\nAre you sure?"_s << false
                                     << 3;
        QTest::newRow("sentence")
            << u"Cannot write \"/home/someone/Videos/holiday 2023/the beach.mkv\": the disk "
               "is full. Free some space and try again, or choose another output folder."_s
            << true << 2;
        // There is no space to break at, yet the text still has to wrap.
        QTest::newRow("path without spaces")
            << u"/home/someone/Videos/archive/2023/august/holiday-at-the-seaside-with-the-whole-family/"
               "part-two-final-cut-and-the-rest-of-it.mkv"_s
            << true << 2;
        // 200 times five characters less the trimmed last space, 999 in all.
        QTest::newRow("many words") << QString(u"word "_s).repeated(200).trimmed() << true << 10;
        // A word with no place to break must widen the box rather than be cut.
        QTest::newRow("one long word") << QString(100, u'w') << false << 1;
    }
    void longTextsWrapAndShowWhole()
    {
        QFETCH(QString, text);
        QFETCH(bool, wraps);
        QFETCH(int, lines);
        // Measurements are taken while the box is open and checked after it has closed. A failed
        // check inside the callback would leave only the callback, not the test.
        struct
        {
            QRect box, label, buttons;
            QSize minimum, maximum;
            int needed = 0, unwrapped = 0, lineSpacing = 0, widestWord = 0;
        } shown;
        Seen seen;
        answerDialog(
            [&] {
                return m_dialogs.showDialog(
                    text, u"T"_s, TMsgDlgType::mtWarning, TMsgDlgBtn::mbYes | TMsgDlgBtn::mbNo, {});
            },
            [&](QDialog *box) {
                const auto *label = box->findChild<QLabel *>(u"text"_s);
                // On failure this returns from the callback alone, and answerDialog then closes
                // the box.
                QVERIFY(label);
                const QFontMetrics metrics(label->font());
                shown.box = box->rect();
                shown.label = label->geometry();
                // The union starts from a null rectangle, which adds nothing, so the result spans
                // just the buttons and is not stretched to the origin.
                for (QPushButton *button : buttonsLeftToRight(box))
                    shown.buttons |= button->geometry();
                shown.minimum = box->minimumSize();
                shown.maximum = box->maximumSize();
                // The height that the text takes at the width the label really has. A label lower
                // than this would hide its last lines.
                shown.needed = label->heightForWidth(label->width());
                // Without flags the metrics keep the text's own line breaks and add none, so this
                // is the width of its longest line.
                shown.unwrapped = metrics.size(0, label->text()).width();
                shown.lineSpacing = metrics.lineSpacing();
                // For a label that wraps, this is the width of its widest piece that cannot be
                // broken.
                shown.widestWord = label->minimumSizeHint().width();
                press(box, Answer::Escape);
            },
            &seen);
        QVERIFY(seen.found);
        QVERIFY2(shown.label.height() >= shown.needed, "the text is cut off at the bottom");
        QVERIFY2(shown.label.width() >= shown.widestWord, "a word is cut");
        QVERIFY(shown.box.contains(shown.label));
        QVERIFY(shown.box.contains(shown.buttons));
        QVERIFY(shown.buttons.top() > shown.label.bottom());
        // Wrapping is deduced from the widths: a label narrower than the longest unbroken line
        // must have broken it.
        QCOMPARE(wraps, shown.label.width() < shown.unwrapped);
        QVERIFY(shown.needed >= lines * shown.lineSpacing);
        // A minimum equal to the maximum leaves the user no room to resize the box.
        QVERIFY2(
            shown.minimum == shown.maximum && shown.maximum == shown.box.size(), "the size is not fixed");
    }

    // A letter works alone, with Alt or with Shift, but not with Ctrl. The letter is the one after
    // the ampersand, so O and not N answers "N&o to All". Help's letter is expected to do nothing
    // because Help leaves the box open, and "Cancel" has no ampersand at all.
    void mnemonicsPressTheirButtons_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<int>("expected");
        QTest::newRow("N") << int(Qt::Key_N) << Qt::KeyboardModifiers() << int(mrNo);
        QTest::newRow("Alt+N") << int(Qt::Key_N) << Qt::KeyboardModifiers(Qt::AltModifier) << int(mrNo);
        QTest::newRow("Shift+N") << int(Qt::Key_N) << Qt::KeyboardModifiers(Qt::ShiftModifier) << int(mrNo);
        QTest::newRow("O of N&o to All") << int(Qt::Key_O) << Qt::KeyboardModifiers() << int(mrNoToAll);
        QTest::newRow("A of Yes to &All") << int(Qt::Key_A) << Qt::KeyboardModifiers() << int(mrYesToAll);
        QTest::newRow("Ctrl+N") << int(Qt::Key_N) << Qt::KeyboardModifiers(Qt::ControlModifier) << none;
        QTest::newRow("H of Help") << int(Qt::Key_H) << Qt::KeyboardModifiers() << none;
        QTest::newRow("C of Cancel, no mnemonic") << int(Qt::Key_C) << Qt::KeyboardModifiers() << none;
    }
    // Both branches of the callback wait, because answerDialog checks whether the box is open as
    // soon as the callback returns. Without the pause, a late click from a key that should do
    // nothing would go unnoticed.
    void mnemonicsPressTheirButtons()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(int, expected);
        using enum TMsgDlgBtn;
        Seen seen;
        const int result = showDialog(
            mbYes | mbNo | mbCancel | mbNoToAll | mbYesToAll | mbHelp,
            [&](QDialog *box) {
                // Alt+letter shortcuts reach the active window only.
                QVERIFY(QTest::qWaitForWindowActive(box));
                QTest::keyClick(box, Qt::Key(key), modifiers);
                // A shortcut clicks its button after a short animation.
                if (expected == none)
                    QTest::qWait(250);
                else
                    QTRY_VERIFY(!box->isVisible());
            },
            &seen);
        QVERIFY(seen.found);
        QCOMPARE(seen.stayedOpen, expected == none);
        // A box left open is ended by answerDialog's click on the leftmost button, which is Yes
        // here.
        QCOMPARE(result, expected == none ? int(mrYes) : expected);
    }

    // One number carries the button set, the icon and the default button. MB_DEFBUTTON2 with Yes,
    // No and Cancel makes Enter answer IDNO. Escape needs a Cancel button or a lone OK, so it does
    // nothing for Yes and No or for Abort, Retry and Ignore.
    void messageBoxes_data()
    {
        QTest::addColumn<unsigned>("flags");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("enter");
        QTest::addColumn<int>("escape");
        QTest::newRow("overwrite all") << unsigned(MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2)
                                       << QStringList { u"&Yes"_s, u"&No"_s, u"Cancel"_s }
                                       << int(QStyle::SP_MessageBoxQuestion) << int(IDNO) << int(IDCANCEL);
        QTest::newRow("yes no") << unsigned(MB_YESNO | MB_ICONWARNING) << QStringList { u"&Yes"_s, u"&No"_s }
                                << int(QStyle::SP_MessageBoxWarning) << int(IDYES) << none;
        QTest::newRow("ok") << unsigned(MB_OK) << QStringList { u"OK"_s } << noIcon << int(IDOK) << int(IDOK);
        QTest::newRow("ok cancel, second default")
            << unsigned(MB_OKCANCEL | MB_ICONINFORMATION | MB_DEFBUTTON2)
            << QStringList { u"OK"_s, u"Cancel"_s } << int(QStyle::SP_MessageBoxInformation) << int(IDCANCEL)
            << int(IDCANCEL);
        QTest::newRow("abort retry ignore") << unsigned(MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_DEFBUTTON3)
                                            << QStringList { u"&Abort"_s, u"&Retry"_s, u"&Ignore"_s }
                                            << int(QStyle::SP_MessageBoxCritical) << int(IDIGNORE) << none;
        QTest::newRow("retry cancel") << unsigned(MB_RETRYCANCEL) << QStringList { u"&Retry"_s, u"Cancel"_s }
                                      << noIcon << int(IDRETRY) << int(IDCANCEL);
        // The third button is asked for where there are two, and the default falls back to the
        // first, so Enter gives IDYES.
        QTest::newRow("default beyond the buttons")
            << unsigned(MB_YESNO | MB_DEFBUTTON3) << QStringList { u"&Yes"_s, u"&No"_s } << noIcon
            << int(IDYES) << none;
    }
    void messageBoxes()
    {
        QFETCH(unsigned, flags);
        QFETCH(QStringList, captions);
        QFETCH(int, icon);
        QFETCH(int, enter);
        QFETCH(int, escape);
        for (const Answer answer : { Answer::Enter, Answer::Escape, Answer::CloseBox }) {
            // Here the close box must do just what Escape does, including nothing. Boxes from
            // showDialog differ, as they always let themselves be closed.
            const int expected = answer == Answer::Enter ? enter : escape;
            Seen seen;
            const int result = showMessageBox(
                flags, [answer](QDialog *box) { press(box, answer); }, &seen);
            QVERIFY(seen.found);
            QCOMPARE(seen.title, u"Caption"_s);
            QCOMPARE(seen.text, u"Text"_s);
            QCOMPARE(seen.captions, captions);
            QCOMPARE(int(seen.icon), icon);
            QCOMPARE(seen.stayedOpen, expected == none);
            if (expected != none)
                QCOMPARE(result, expected);
        }
        // The loop has opened three boxes with the same flags, so the first sound stands for the
        // row.
        QCOMPARE(m_sounds.constFirst(), MessageBoxSound(flags));
        // Only the icon bits decide the sound: MB_YESNO | MB_ICONWARNING sounds as MB_ICONWARNING.
        QCOMPARE(MessageBoxSound(flags), flags & MB_ICONMASK);
        QVERIFY(!m_soundBeforeShow.contains(false));
    }

    void plainMessageAndErrorBox()
    {
        // Neither call below takes a title, so the boxes are expected to use this name. It is set
        // for the whole process.
        QGuiApplication::setApplicationDisplayName(u"Orvento Test"_s);
        Seen message;
        // answerDialog wants an int from the call, so the lambda adds a 0 that nobody compares.
        answerDialog(
            [this] {
                m_dialogs.showMessage(u"All work has been done!"_s);
                return 0;
            },
            [](QDialog *box) { press(box, Answer::Enter); }, &message);
        QCOMPARE(message.title, u"Orvento Test"_s);
        QCOMPARE(message.text, u"All work has been done!"_s);
        QCOMPARE(message.captions, QStringList { u"OK"_s });
        QCOMPARE(message.icon, noIcon);
        QVERIFY(!message.stayedOpen);

        Seen error;
        answerDialog(
            [this] {
                m_dialogs.showError(u"Something failed."_s);
                return 0;
            },
            [](QDialog *box) { press(box, Answer::Escape); }, &error);
        QCOMPARE(error.title, u"Orvento Test"_s);
        QCOMPARE(error.captions, QStringList { u"OK"_s });
        QCOMPARE(error.icon, int(QStyle::SP_MessageBoxCritical));
        QVERIFY(!error.stayedOpen);
        // The list holds both boxes' sounds in the order of the calls. The extra parentheses keep
        // the comma inside the braces from splitting the macro's arguments.
        QCOMPARE(m_sounds, (QList<unsigned> { MB_OK, MB_ICONERROR }));
    }

    // The owner must win over whichever window is active, and without an owner an active window
    // must not be adopted in its place.
    void boxesBelongToTheOwner_data()
    {
        QTest::addColumn<bool>("withOwner");
        QTest::addColumn<bool>("otherWindowActive");
        QTest::newRow("owner, another program active") << true << false;
        QTest::newRow("owner, another of our windows active") << true << true;
        QTest::newRow("no owner, one of our windows active") << false << true;
    }
    void boxesBelongToTheOwner()
    {
        QFETCH(bool, withOwner);
        QFETCH(bool, otherWindowActive);
        QWidget owner;
        owner.setGeometry(40, 60, 600, 400);
        owner.show();
        QWidget other;
        other.setGeometry(500, 300, 200, 200);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        if (withOwner)
            m_dialogs.setOwner(&owner);
        // Clearing the active window stands for another program being in front. The next line
        // makes sure that the setup took effect before anything is concluded from it.
        QApplication::setActiveWindow(otherWindowActive ? &other : nullptr);
        QCOMPARE(QApplication::activeWindow(), otherWindowActive ? &other : nullptr);

        for (const bool messageBox : { false, true }) {
            // Starts as a widget that is wrong in each row, so the comparison below can only pass
            // if the callback has run.
            QWidget *parent = &other;
            QRect geometry;
            Seen seen;
            const auto look = [&](QDialog *box) {
                parent = box->parentWidget();
                geometry = box->frameGeometry();
                press(box, Answer::Enter);
            };
            if (messageBox)
                showMessageBox(MB_OK, look, &seen);
            else
                showDialog(TMsgDlgBtn::mbOK, look, &seen);
            QVERIFY(seen.found);
            QCOMPARE(parent, withOwner ? &owner : nullptr);
            if (withOwner) {
                // Rounding of odd sizes may shift a centre by a pixel each way: an offset of 1,-1
                // adds up to 2 and passes, while 2,1 adds up to 3 and fails.
                const QPoint offCentre = geometry.center() - owner.frameGeometry().center();
                QVERIFY2(offCentre.manhattanLength() <= 2,
                    qPrintable(u"%1,%2 off the owner's centre"_s.arg(offCentre.x()).arg(offCentre.y())));
            }
        }
    }

    void ownerWindowGoesAway_data()
    {
        QTest::addColumn<bool>("messageBox");
        QTest::addColumn<unsigned>("flags");
        QTest::addColumn<int>("expected");
        QTest::newRow("dialog") << false << 0U << int(mrCancel);
        QTest::newRow("message box with Cancel") << true << unsigned(MB_YESNOCANCEL) << int(IDCANCEL);
        // Yes and No offer no answer for a close, so a box that vanishes with its owner reports 0.
        QTest::newRow("message box without a close answer") << true << unsigned(MB_YESNO) << 0;
    }
    void ownerWindowGoesAway()
    {
        QFETCH(bool, messageBox);
        QFETCH(unsigned, flags);
        QFETCH(int, expected);
        // The nested event loop may destroy the window that owns the dialog.
        auto *window = new QWidget;
        window->show();
        m_dialogs.setOwner(window);
        Seen seen;
        // Runs inside the box's event loop. Deleting the window also deletes the box, its child,
        // while the call that opened it has yet to return, and that call must still give a result.
        const auto destroyOwner = [window](QDialog *box) {
            QCOMPARE(box->parentWidget(), window);
            delete window;
        };
        const int result = messageBox ? showMessageBox(flags, destroyOwner, &seen)
                                      : showDialog(TMsgDlgBtn::mbYes | TMsgDlgBtn::mbNo, destroyOwner, &seen);
        QVERIFY(seen.found);
        QCOMPARE(result, expected);

        // The dialogs object must have forgotten the deleted owner by now. Starting from a pointer
        // that is not null means that only the callback can make the comparison with nullptr
        // succeed.
        QWidget *parent = window;
        const int next = showDialog(
            TMsgDlgBtn::mbOK,
            [&parent](QDialog *box) {
                parent = box->parentWidget();
                press(box, Answer::Enter);
            },
            &seen);
        QCOMPARE(parent, nullptr);
        QCOMPARE(next, int(mrOk));
    }

    void helpersGoThroughTheInstalledDialogs()
    {
        ScriptedDialogs scripted;
        // Two answers are queued for five calls. The two questions take them in this order, and
        // the last dialog, with none left, is expected to give mrOk.
        scripted.answer(mrYesToAll);
        scripted.answer(IDYES);
        using enum TMsgDlgBtn;
        QCOMPARE(ShowDialog(u"File exists"_s, u"Overwrite file?"_s, TMsgDlgType::mtConfirmation,
                     mbYes | mbNo | mbCancel | mbYesToAll),
            int(mrYesToAll));
        QCOMPARE(ShowMessageBox(
                     u"Sure?"_s, u"Overwrite files?"_s, MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2),
            int(IDYES));
        ShowMessage(u"failed"_s);
        ShowErrorBox(u"broken"_s);
        QCOMPARE(
            ShowDialog(u"Unanswered"_s, u"T"_s, TMsgDlgType::mtInformation, mbOK, { u"Fine"_s }), int(mrOk));

        const QList<ScriptedDialogs::Shown> &shown = scripted.shown();
        // Checked before the entries are read: a failure here leaves the test, so at() is never
        // called past the end of the list.
        QCOMPARE(shown.size(), 5);
        QCOMPARE(shown.at(0).kind, ScriptedDialogs::Kind::Dialog);
        QCOMPARE(shown.at(0).title, u"Overwrite file?"_s);
        QCOMPARE(shown.at(0).buttons, mbYes | mbNo | mbCancel | mbYesToAll);
        QCOMPARE(shown.at(1).kind, ScriptedDialogs::Kind::MessageBox);
        QCOMPARE(shown.at(1).flags, unsigned(MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2));
        QCOMPARE(shown.at(2).kind, ScriptedDialogs::Kind::Message);
        QCOMPARE(shown.at(2).text, u"failed"_s);
        QCOMPARE(shown.at(3).kind, ScriptedDialogs::Kind::Error);
        QCOMPARE(shown.at(4).captions, QStringList { u"Fine"_s });
    }

    // Covers the whole path from the free function through the installed object to a real box and
    // back. Escape on Yes and No gives mrNo.
    void helpersReachTheQtDialogs()
    {
        SetUserDialogs(&m_dialogs);
        Seen seen;
        const int result = answerDialog(
            [] {
                return ShowDialog(u"Go on?"_s, u"Question"_s, TMsgDlgType::mtConfirmation,
                    TMsgDlgBtn::mbYes | TMsgDlgBtn::mbNo);
            },
            [](QDialog *box) { press(box, Answer::Escape); }, &seen);
        // Uninstalled before the comparisons, because a failing one returns at once and would
        // leave m_dialogs installed for later tests.
        SetUserDialogs(nullptr);
        QCOMPARE(seen.title, u"Question"_s);
        QCOMPARE(result, int(mrNo));
    }
};

// Supplies main() with the QApplication that widgets need. The include after it brings in the
// meta-object code for a Q_OBJECT class defined in a source file.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
