#include "qtdialogs.h"

#include <algorithm>
#include <optional>
#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

using namespace Qt::StringLiterals;

namespace {
struct DialogButton
{
    TMsgDlgBtn button;
    std::optional<int> result;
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
    { TMsgDlgBtn::mbHelp, std::nullopt, u"&Help" },
};

// A message dialog: the icon beside the text, and below them the buttons in
// the order they are added, with explicit Enter, Escape and close-box
// answers. A button without an answer leaves the dialog open.
class MessageDialog final : public QDialog
{
public:
    MessageDialog(
        QWidget *owner, std::optional<QStyle::StandardPixmap> icon, const QString &title, const QString &text)
        : QDialog(owner)
    {
        setWindowTitle(title);
        auto *column = new QVBoxLayout(this);
        // fitToContents() sets the size.
        column->setSizeConstraint(QLayout::SetNoConstraint);
        auto *content = new QHBoxLayout;
        if (icon)
            content->addWidget(iconLabel(*icon), 0, Qt::AlignTop);
        m_text = textLabel(text);
        content->addWidget(m_text, 1);
        column->addLayout(content);
        column->addSpacing(style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, this));
        m_buttonRow = new QHBoxLayout;
        m_buttonRow->addStretch();
        column->addLayout(m_buttonRow);
    }
    Q_DISABLE_COPY_MOVE(MessageDialog)

    // result: the answer of the button; none leaves the dialog open.
    QPushButton *addAnswer(const QString &caption, std::optional<int> result)
    {
        auto *button = new QPushButton(caption, this);
        if (result)
            connect(button, &QPushButton::clicked, this, [this, answer = *result] { finish(answer); });
        m_buttonRow->addWidget(button);
        m_buttons.append(button);
        return button;
    }
    const QList<QPushButton *> &answers() const { return m_buttons; }

    // The button Enter presses, which starts with the focus; without one the
    // first button has the focus, and Enter presses the focused button.
    void setEnterButton(QPushButton *button)
    {
        if (button)
            button->setDefault(true);
        if (QPushButton *focused = button ? button : m_buttons.value(0))
            focused->setFocus();
    }
    // Without one, Escape does nothing.
    void setEscapeButton(QPushButton *button) { m_escape = button; }
    // The answer of the close box; without one the close box is refused.
    void setCloseAnswer(std::optional<int> result) { m_closeAnswer = result; }

    // The answer once the dialog has closed; before, the close box's, or 0
    // when the close box is refused.
    int answer() const { return m_answer.value_or(m_closeAnswer.value_or(0)); }

    // The close box, and every other way the window system closes a dialog.
    void reject() override
    {
        if (m_closeAnswer)
            finish(*m_closeAnswer);
    }

protected:
    // The size is taken here, once the fonts of the style are known, and
    // before QDialog centres the window on its owner.
    void showEvent(QShowEvent *event) override
    {
        fitToContents();
        QDialog::showEvent(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->matches(QKeySequence::Cancel)) {
            if (m_escape)
                m_escape->click();
            return;
        }
        if (QPushButton *button = mnemonicButton(*event)) {
            button->click();
            return;
        }
        QDialog::keyPressEvent(event);
    }

private:
    QLabel *iconLabel(QStyle::StandardPixmap icon)
    {
        const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        auto *label = new QLabel(this);
        label->setObjectName(u"icon"_s);
        label->setPixmap(
            style()->standardIcon(icon, nullptr, this).pixmap(QSize(size, size), devicePixelRatio()));
        return label;
    }
    QLabel *textLabel(const QString &text)
    {
        // File names reach these texts: never read them as markup.
        auto *label = new QLabel(this);
        label->setObjectName(u"text"_s);
        label->setTextFormat(Qt::PlainText);
        label->setText(QString(text).replace(u"\r\n"_s, u"\n"_s));
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextInteractionFlags(
            style()->styleHint(QStyle::SH_MessageBox_TextInteractionFlags, nullptr, this)));
        return label;
    }

    // Lines longer than a readable width wrap, at word boundaries and after
    // the slashes of paths; a wider row of buttons widens the text too; no
    // word is ever cut. The window takes the height its contents need at that
    // width, and cannot be resized.
    void fitToContents()
    {
        constexpr int readableCharacters = 60;
        const QFontMetrics metrics(m_text->font());
        const int unwrapped = metrics.size(0, m_text->text()).width();
        const int readable = metrics.averageCharWidth() * readableCharacters;
        m_text->setMinimumWidth(std::max(std::min(unwrapped, readable), m_text->minimumSizeHint().width()));
        // The nested layouts keep their sizes until activated.
        layout()->invalidate();
        layout()->activate();
        const int width = layout()->totalMinimumSize().width();
        setFixedSize(width, layout()->totalHeightForWidth(width));
    }

    // The button whose mnemonic is the key pressed alone, as the dialog has
    // no text to type into.
    QPushButton *mnemonicButton(const QKeyEvent &event) const
    {
        if (event.modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier))
            return nullptr;
        for (QPushButton *button : m_buttons) {
            const QKeySequence mnemonic = QKeySequence::mnemonic(button->text());
            if (!mnemonic.isEmpty() && mnemonic[0].key() == event.key())
                return button;
        }
        return nullptr;
    }

    void finish(int answer)
    {
        m_answer = answer;
        done(answer);
    }

    QLabel *m_text = nullptr;
    QHBoxLayout *m_buttonRow = nullptr;
    QList<QPushButton *> m_buttons;
    QPushButton *m_escape = nullptr;
    std::optional<int> m_closeAnswer;
    std::optional<int> m_answer;
};

// Shows the dialog modally and deletes it. The nested event loop may delete
// the dialog's owner window, and the dialog with it: that answers as the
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

std::optional<QStyle::StandardPixmap> dialogIcon(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning:
        return QStyle::SP_MessageBoxWarning;
    case TMsgDlgType::mtError:
        return QStyle::SP_MessageBoxCritical;
    case TMsgDlgType::mtInformation:
        return QStyle::SP_MessageBoxInformation;
    case TMsgDlgType::mtConfirmation:
        return QStyle::SP_MessageBoxQuestion;
    case TMsgDlgType::mtCustom:
        break;
    }
    return std::nullopt;
}

std::optional<QStyle::StandardPixmap> messageBoxIcon(unsigned flags)
{
    switch (flags & MB_ICONMASK) {
    case MB_ICONERROR:
        return QStyle::SP_MessageBoxCritical;
    case MB_ICONQUESTION:
        return QStyle::SP_MessageBoxQuestion;
    case MB_ICONWARNING:
        return QStyle::SP_MessageBoxWarning;
    case MB_ICONINFORMATION:
        return QStyle::SP_MessageBoxInformation;
    default:
        return std::nullopt;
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

void QtUserDialogs::setOwner(QWidget *window)
{
    m_owner = window;
}

int QtUserDialogs::showDialog(const QString &message, const QString &title, TMsgDlgType type,
    TMsgDlgButtons buttons, const QStringList &captions)
{
    auto *dialog = new MessageDialog(m_owner, dialogIcon(type), title, message);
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
    dialog->setEscapeButton(firstOf(shown, { mbCancel, mbNo, mbOK }));
    dialog->setCloseAnswer(mrCancel);
    m_beep(DialogSound(type));
    return runModal(dialog);
}

int QtUserDialogs::showMessageBox(const QString &text, const QString &title, unsigned flags)
{
    auto *dialog = new MessageDialog(m_owner, messageBoxIcon(flags), title, text);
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
        dialog->setEscapeButton(cancel);
        dialog->setCloseAnswer(IDCANCEL);
    } else if (laidOut.size() == 1 && ok) {
        dialog->setEscapeButton(ok);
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
