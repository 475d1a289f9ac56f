#include "settings/dialogs.h"
#include "support/scripteddialogs.h"
#include "widgets/dialogs/qtdialogs.h"

#include <algorithm>
#include <functional>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(TMsgDlgButtons)
Q_DECLARE_METATYPE(TMsgDlgType)

namespace {
enum class Answer { Enter, Escape, CloseBox };

// What a dialog showed, read while it was open.
struct Seen
{
    bool found = false;
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList captions; // left to right
    bool stayedOpen = false; // the answer did not close it
};

QList<QPushButton *> buttonsLeftToRight(QMessageBox *box)
{
    QList<QPushButton *> buttons;
    for (QPushButton *button : box->findChildren<QPushButton *>()) {
        if (button->isVisible())
            buttons.append(button);
    }
    std::sort(buttons.begin(), buttons.end(), [box](QPushButton *a, QPushButton *b) {
        return a->mapTo(box, QPoint()).x() < b->mapTo(box, QPoint()).x();
    });
    return buttons;
}

// Runs `show`, which opens a modal dialog; `answer` acts on the open dialog.
// A dialog that the answer leaves open is recorded and closed with its
// first button (Help, which is always last, closes nothing), or with the
// close box when that is its only button, so that a failing test never hangs.
int answerDialog(
    const std::function<int()> &show, const std::function<void(QMessageBox *)> &answer, Seen *seen)
{
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen->found = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->format = box->textFormat();
        seen->icon = box->icon();
        for (QPushButton *button : buttonsLeftToRight(box))
            seen->captions.append(button->text());
        const QPointer<QMessageBox> guard(box);
        answer(box);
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

void press(QMessageBox *box, Answer answer)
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
    QList<unsigned> m_sounds;
    QList<bool> m_soundBeforeShow;
    QtUserDialogs m_dialogs { [this](unsigned sound) {
        m_sounds.append(sound);
        m_soundBeforeShow.append(QApplication::activeModalWidget() == nullptr);
    } };

    int showDialog(TMsgDlgButtons buttons, const std::function<void(QMessageBox *)> &answer, Seen *seen,
        TMsgDlgType type = TMsgDlgType::mtConfirmation, const QStringList &captions = {})
    {
        return answerDialog(
            [&] { return m_dialogs.showDialog(u"Message"_s, u"Title"_s, type, buttons, captions); }, answer,
            seen);
    }
    int showMessageBox(unsigned flags, const std::function<void(QMessageBox *)> &answer, Seen *seen)
    {
        return answerDialog(
            [&] { return m_dialogs.showMessageBox(u"Text"_s, u"Caption"_s, flags); }, answer, seen);
    }

private Q_SLOTS:
    void init()
    {
        m_sounds.clear();
        m_soundBeforeShow.clear();
    }

    void dialogButtons_data()
    {
        QTest::addColumn<TMsgDlgButtons>("buttons");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<int>("enter");
        QTest::addColumn<int>("escape");
        using enum TMsgDlgBtn;
        QTest::newRow("OK") << TMsgDlgButtons(mbOK) << QStringList { u"OK"_s } << int(mrOk) << int(mrOk);
        QTest::newRow("overwrite question")
            << (mbYes | mbNo | mbCancel | mbYesToAll)
            << QStringList { u"&Yes"_s, u"&No"_s, u"Cancel"_s, u"Yes to &All"_s } << int(mrYes)
            << int(mrCancel);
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
            const int expected = answer == Answer::Enter ? enter
                : answer == Answer::Escape               ? escape
                                                         : mrCancel;
            if (answer == Answer::Enter && expected == none)
                continue; // Enter presses the focused button then
            Seen seen;
            const int result = showDialog(
                buttons, [answer](QMessageBox *box) { press(box, answer); }, &seen);
            QVERIFY(seen.found);
            QCOMPARE(seen.captions, captions);
            QCOMPARE(seen.stayedOpen, expected == none);
            if (expected != none)
                QCOMPARE(result, expected);
        }
    }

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
                all, [i](QMessageBox *box) { buttonsLeftToRight(box).at(i)->click(); }, &seen);
            QVERIFY(!seen.stayedOpen);
            QCOMPARE(result, codes.at(i));
        }
    }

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
            [&](QMessageBox *box) {
                const QList<QPushButton *> shown = buttonsLeftToRight(box);
                shown.constLast()->click();
                openAfterHelp = box->isVisible();
                if (then == u"Enter")
                    press(box, Answer::Enter);
                else if (then == u"Escape")
                    press(box, Answer::Escape);
                else if (then == u"close box")
                    press(box, Answer::CloseBox);
                else
                    shown.at(seen.captions.indexOf(then))->click();
                closedAfterwards = !box->isVisible();
            },
            &seen);
        QCOMPARE(seen.captions.constLast(), u"&Help"_s);
        QVERIFY(openAfterHelp);
        QVERIFY(closedAfterwards);
        QCOMPARE(result, expected);
    }

    void dialogTypes_data()
    {
        QTest::addColumn<TMsgDlgType>("type");
        QTest::addColumn<int>("icon");
        QTest::addColumn<unsigned>("sound");
        QTest::newRow("warning") << TMsgDlgType::mtWarning << int(QMessageBox::Warning)
                                 << unsigned(MB_ICONWARNING);
        QTest::newRow("error") << TMsgDlgType::mtError << int(QMessageBox::Critical)
                               << unsigned(MB_ICONERROR);
        QTest::newRow("information") << TMsgDlgType::mtInformation << int(QMessageBox::Information)
                                     << unsigned(MB_OK);
        QTest::newRow("confirmation")
            << TMsgDlgType::mtConfirmation << int(QMessageBox::Question) << unsigned(MB_ICONQUESTION);
        QTest::newRow("custom") << TMsgDlgType::mtCustom << int(QMessageBox::NoIcon) << unsigned(MB_OK);
    }
    void dialogTypes()
    {
        QFETCH(TMsgDlgType, type);
        QFETCH(int, icon);
        QFETCH(unsigned, sound);
        QCOMPARE(DialogSound(type), sound);
        Seen seen;
        showDialog(
            TMsgDlgBtn::mbOK, [](QMessageBox *box) { press(box, Answer::Enter); }, &seen, type);
        QCOMPARE(int(seen.icon), icon);
        QCOMPARE(seen.title, u"Title"_s);
        QCOMPARE(seen.text, u"Message"_s);
        QCOMPARE(m_sounds, QList<unsigned> { sound });
        QCOMPARE(m_soundBeforeShow, QList<bool> { true });
    }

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
        const int result = showDialog(
            mbYes | mbNo | mbCancel, [](QMessageBox *box) { buttonsLeftToRight(box).at(1)->click(); }, &seen,
            TMsgDlgType::mtConfirmation, replacements);
        QCOMPARE(seen.captions, captions);
        QCOMPARE(result, int(mrNo));
    }

    void textIsPlain()
    {
        Seen seen;
        answerDialog(
            [this] {
                return m_dialogs.showDialog(u"File \"<b>a</b>.avi\" already exists.\r\n\r\nAre you sure?"_s,
                    u"T"_s, TMsgDlgType::mtWarning, TMsgDlgBtn::mbOK, {});
            },
            [](QMessageBox *box) { press(box, Answer::Enter); }, &seen);
        QCOMPARE(seen.format, Qt::PlainText);
        QCOMPARE(seen.text, u"File \"<b>a</b>.avi\" already exists.\n\nAre you sure?"_s);
    }

    void messageBoxes_data()
    {
        QTest::addColumn<unsigned>("flags");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("enter");
        QTest::addColumn<int>("escape");
        QTest::newRow("overwrite all") << unsigned(MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2)
                                       << QStringList { u"&Yes"_s, u"&No"_s, u"Cancel"_s }
                                       << int(QMessageBox::Question) << int(IDNO) << int(IDCANCEL);
        QTest::newRow("yes no") << unsigned(MB_YESNO | MB_ICONWARNING) << QStringList { u"&Yes"_s, u"&No"_s }
                                << int(QMessageBox::Warning) << int(IDYES) << none;
        QTest::newRow("ok") << unsigned(MB_OK) << QStringList { u"OK"_s } << int(QMessageBox::NoIcon)
                            << int(IDOK) << int(IDOK);
        QTest::newRow("ok cancel, second default")
            << unsigned(MB_OKCANCEL | MB_ICONINFORMATION | MB_DEFBUTTON2)
            << QStringList { u"OK"_s, u"Cancel"_s } << int(QMessageBox::Information) << int(IDCANCEL)
            << int(IDCANCEL);
        QTest::newRow("abort retry ignore") << unsigned(MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_DEFBUTTON3)
                                            << QStringList { u"&Abort"_s, u"&Retry"_s, u"&Ignore"_s }
                                            << int(QMessageBox::Critical) << int(IDIGNORE) << none;
        QTest::newRow("retry cancel") << unsigned(MB_RETRYCANCEL) << QStringList { u"&Retry"_s, u"Cancel"_s }
                                      << int(QMessageBox::NoIcon) << int(IDRETRY) << int(IDCANCEL);
        QTest::newRow("default beyond the buttons")
            << unsigned(MB_YESNO | MB_DEFBUTTON3) << QStringList { u"&Yes"_s, u"&No"_s }
            << int(QMessageBox::NoIcon) << int(IDYES) << none;
    }
    void messageBoxes()
    {
        QFETCH(unsigned, flags);
        QFETCH(QStringList, captions);
        QFETCH(int, icon);
        QFETCH(int, enter);
        QFETCH(int, escape);
        for (const Answer answer : { Answer::Enter, Answer::Escape, Answer::CloseBox }) {
            const int expected = answer == Answer::Enter ? enter : escape;
            Seen seen;
            const int result = showMessageBox(
                flags, [answer](QMessageBox *box) { press(box, answer); }, &seen);
            QVERIFY(seen.found);
            QCOMPARE(seen.title, u"Caption"_s);
            QCOMPARE(seen.text, u"Text"_s);
            QCOMPARE(seen.captions, captions);
            QCOMPARE(int(seen.icon), icon);
            QCOMPARE(seen.stayedOpen, expected == none);
            if (expected != none)
                QCOMPARE(result, expected);
        }
        QCOMPARE(m_sounds.constFirst(), MessageBoxSound(flags));
        QCOMPARE(MessageBoxSound(flags), flags & MB_ICONMASK);
        QVERIFY(!m_soundBeforeShow.contains(false));
    }

    void plainMessageAndErrorBox()
    {
        QGuiApplication::setApplicationDisplayName(u"Orvento Test"_s);
        Seen message;
        answerDialog(
            [this] {
                m_dialogs.showMessage(u"All work has been done!"_s);
                return 0;
            },
            [](QMessageBox *box) { press(box, Answer::Enter); }, &message);
        QCOMPARE(message.title, u"Orvento Test"_s);
        QCOMPARE(message.text, u"All work has been done!"_s);
        QCOMPARE(message.captions, QStringList { u"OK"_s });
        QCOMPARE(message.icon, QMessageBox::NoIcon);
        QVERIFY(!message.stayedOpen);

        Seen error;
        answerDialog(
            [this] {
                m_dialogs.showError(u"Something failed."_s);
                return 0;
            },
            [](QMessageBox *box) { press(box, Answer::Escape); }, &error);
        QCOMPARE(error.title, u"Orvento Test"_s);
        QCOMPARE(error.captions, QStringList { u"OK"_s });
        QCOMPARE(error.icon, QMessageBox::Critical);
        QVERIFY(!error.stayedOpen);
        QCOMPARE(m_sounds, (QList<unsigned> { MB_OK, MB_ICONERROR }));
    }

    void ownerWindowGoesAway()
    {
        // The nested event loop may destroy the window that owns the dialog.
        auto *window = new QWidget;
        window->show();
        QApplication::setActiveWindow(window);
        QCOMPARE(QApplication::activeWindow(), window);
        Seen seen;
        const int result = showDialog(
            TMsgDlgBtn::mbYes | TMsgDlgBtn::mbNo,
            [window](QMessageBox *box) {
                QCOMPARE(box->parentWidget(), window);
                delete window;
            },
            &seen);
        QVERIFY(seen.found);
        QCOMPARE(result, int(mrCancel));
    }

    void helpersGoThroughTheInstalledDialogs()
    {
        ScriptedDialogs scripted;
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

    void helpersReachTheQtDialogs()
    {
        SetUserDialogs(&m_dialogs);
        Seen seen;
        const int result = answerDialog(
            [] {
                return ShowDialog(u"Go on?"_s, u"Question"_s, TMsgDlgType::mtConfirmation,
                    TMsgDlgBtn::mbYes | TMsgDlgBtn::mbNo);
            },
            [](QMessageBox *box) { press(box, Answer::Escape); }, &seen);
        SetUserDialogs(nullptr);
        QCOMPARE(seen.title, u"Question"_s);
        QCOMPARE(result, int(mrNo));
    }
};

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
