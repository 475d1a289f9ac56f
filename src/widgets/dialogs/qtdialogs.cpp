#include "qtdialogs.h"

#include <optional>
#include <QApplication>
#include <QCloseEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {
struct DialogButton
{
    TMsgDlgBtn button;
    int result;
    const char16_t *caption;
};

// The layout order of ShowDialog's buttons. Help has no result: it does not
// close the dialog (the program has no help context to show either).
constexpr DialogButton dialogButtons[] = {
    { TMsgDlgBtn::mbYes, mrYes, u"&Yes" },
    { TMsgDlgBtn::mbNo, mrNo, u"&No" },
    { TMsgDlgBtn::mbOK, mrOk, u"OK" },
    { TMsgDlgBtn::mbCancel, mrCancel, u"Cancel" },
    { TMsgDlgBtn::mbAbort, mrAbort, u"&Abort" },
    { TMsgDlgBtn::mbRetry, mrRetry, u"&Retry" },
    { TMsgDlgBtn::mbIgnore, mrIgnore, u"&Ignore" },
    { TMsgDlgBtn::mbAll, mrAll, u"&All" },
    { TMsgDlgBtn::mbNoToAll, mrNoToAll, u"N&o to All" },
    { TMsgDlgBtn::mbYesToAll, mrYesToAll, u"Yes to &All" },
    { TMsgDlgBtn::mbHelp, mrNone, u"&Help" },
};

// A message box whose buttons are laid out in the order they are added, with
// explicit Enter, Escape and close-box answers.
class MessageDialog final : public QMessageBox
{
public:
    MessageDialog(Icon icon, const QString &title, const QString &text)
        : QMessageBox(QApplication::activeWindow())
    {
        setIcon(icon);
        setWindowTitle(title);
        // File names reach these texts: never read them as markup.
        setTextFormat(Qt::PlainText);
        setText(QString(text).replace(u"\r\n"_s, u"\n"_s));
    }
    Q_DISABLE_COPY_MOVE(MessageDialog)

    QPushButton *addAnswer(const QString &caption, int result)
    {
        // One role for all keeps the order of the original dialogs whatever
        // the desktop's button layout.
        QPushButton *button = addButton(caption, QMessageBox::ActionRole);
        m_results.insert(button, result);
        m_buttons.append(button);
        return button;
    }
    const QList<QPushButton *> &answers() const { return m_buttons; }

    void setEnterButton(QPushButton *button)
    {
        if (button)
            setDefaultButton(button);
    }
    void setEscapeAnswer(QPushButton *button) { m_escape = button; }
    // A button that answers nothing: pressing it leaves the dialog open. A
    // message box ends on every click its button box reports, so the button
    // no longer reports its clicks there.
    void setNonClosingButton(QPushButton *button)
    {
        if (button)
            QObject::disconnect(button, &QAbstractButton::clicked, button->parent(), nullptr);
    }
    // The answer of the close box; without one the close box is refused.
    void setCloseAnswer(std::optional<int> result) { m_closeResult = result; }

    // The answer once the dialog has closed; before, the close box's.
    int answer() const
    {
        if (m_closedByBox)
            return *m_closeResult;
        if (QAbstractButton *button = clickedButton(); button && m_results.contains(button))
            return m_results.value(button);
        return m_closeResult.value_or(mrNone);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->matches(QKeySequence::Cancel)) {
            if (m_escape)
                m_escape->click();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent *event) override
    {
        if (!m_closeResult) {
            event->ignore();
            return;
        }
        m_closedByBox = true;
        QDialog::closeEvent(event);
    }

private:
    QHash<QAbstractButton *, int> m_results;
    QList<QPushButton *> m_buttons;
    QPushButton *m_escape = nullptr;
    std::optional<int> m_closeResult;
    bool m_closedByBox = false;
};

// Shows the dialog modally and deletes it. The nested event loop may delete
// the dialog's parent window, and the dialog with it: that answers as the
// close box would.
int runModal(MessageDialog *dialog)
{
    const int gone = dialog->answer();
    const QPointer<MessageDialog> guard(dialog);
    dialog->exec();
    if (!guard)
        return gone;
    const int answer = dialog->answer();
    delete dialog;
    return answer;
}

QMessageBox::Icon dialogIcon(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning:
        return QMessageBox::Warning;
    case TMsgDlgType::mtError:
        return QMessageBox::Critical;
    case TMsgDlgType::mtInformation:
        return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation:
        return QMessageBox::Question;
    case TMsgDlgType::mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::Icon messageBoxIcon(unsigned flags)
{
    switch (flags & MB_ICONMASK) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

struct MessageBoxButton
{
    const char16_t *caption;
    int result;
};

QList<MessageBoxButton> messageBoxButtons(unsigned flags)
{
    const MessageBoxButton ok { u"OK", IDOK }, cancel { u"Cancel", IDCANCEL }, abort { u"&Abort", IDABORT },
        retry { u"&Retry", IDRETRY }, ignore { u"&Ignore", IDIGNORE }, yes { u"&Yes", IDYES },
        no { u"&No", IDNO };
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return { ok, cancel };
    case MB_ABORTRETRYIGNORE:
        return { abort, retry, ignore };
    case MB_YESNOCANCEL:
        return { yes, no, cancel };
    case MB_YESNO:
        return { yes, no };
    case MB_RETRYCANCEL:
        return { retry, cancel };
    default:
        return { ok };
    }
}

// The first button of the set among the candidates, in the candidates' order.
QPushButton *firstOf(
    const QMap<TMsgDlgBtn, QPushButton *> &shown, std::initializer_list<TMsgDlgBtn> candidates)
{
    for (const TMsgDlgBtn button : candidates) {
        if (QPushButton *pushButton = shown.value(button))
            return pushButton;
    }
    return nullptr;
}
} // namespace

QtUserDialogs::QtUserDialogs(Beeper beeper)
    : m_beep(std::move(beeper))
{
    if (!m_beep)
        m_beep = [](unsigned) { QApplication::beep(); };
}

int QtUserDialogs::showDialog(const QString &message, const QString &title, TMsgDlgType type,
    TMsgDlgButtons buttons, const QStringList &captions)
{
    auto *dialog = new MessageDialog(dialogIcon(type), title, message);
    // A dialog without buttons could not be answered: it gets OK.
    if (!buttons)
        buttons = TMsgDlgBtn::mbOK;
    QMap<TMsgDlgBtn, QPushButton *> shown;
    for (const DialogButton &button : dialogButtons) {
        if (buttons.testFlag(button.button))
            shown.insert(button.button, dialog->addAnswer(QString::fromUtf16(button.caption), button.result));
    }
    const QList<QPushButton *> &laidOut = dialog->answers();
    for (qsizetype i = 0; i < laidOut.size() && i < captions.size(); ++i) {
        if (!captions.at(i).isEmpty())
            laidOut.at(i)->setText(captions.at(i));
    }
    using enum TMsgDlgBtn;
    dialog->setEnterButton(firstOf(shown, { mbOK, mbYes, mbRetry }));
    dialog->setEscapeAnswer(firstOf(shown, { mbCancel, mbNo, mbOK }));
    dialog->setNonClosingButton(shown.value(mbHelp));
    dialog->setCloseAnswer(mrCancel);
    m_beep(DialogSound(type));
    return runModal(dialog);
}

int QtUserDialogs::showMessageBox(const QString &text, const QString &title, unsigned flags)
{
    auto *dialog = new MessageDialog(messageBoxIcon(flags), title, text);
    QPushButton *cancel = nullptr;
    QPushButton *ok = nullptr;
    for (const MessageBoxButton &button : messageBoxButtons(flags)) {
        QPushButton *pushButton = dialog->addAnswer(QString::fromUtf16(button.caption), button.result);
        if (button.result == IDCANCEL)
            cancel = pushButton;
        if (button.result == IDOK)
            ok = pushButton;
    }
    const QList<QPushButton *> &laidOut = dialog->answers();
    const qsizetype defaultIndex = (flags & MB_DEFMASK) >> 8;
    dialog->setEnterButton(laidOut.value(defaultIndex < laidOut.size() ? defaultIndex : 0));
    if (cancel) {
        dialog->setEscapeAnswer(cancel);
        dialog->setCloseAnswer(IDCANCEL);
    } else if (laidOut.size() == 1 && ok) {
        dialog->setEscapeAnswer(ok);
        dialog->setCloseAnswer(IDOK);
    }
    m_beep(MessageBoxSound(flags));
    return runModal(dialog);
}

void QtUserDialogs::showMessage(const QString &text)
{
    showMessageBox(text, QGuiApplication::applicationDisplayName(), MB_OK);
}

void QtUserDialogs::showError(const QString &text)
{
    showMessageBox(text, QGuiApplication::applicationDisplayName(), MB_OK | MB_ICONERROR);
}

unsigned DialogSound(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning:
        return MB_ICONWARNING;
    case TMsgDlgType::mtError:
        return MB_ICONERROR;
    case TMsgDlgType::mtConfirmation:
        return MB_ICONQUESTION;
    case TMsgDlgType::mtInformation:
    case TMsgDlgType::mtCustom:
        break;
    }
    return MB_OK;
}

unsigned MessageBoxSound(unsigned flags)
{
    return flags & MB_ICONMASK;
}
