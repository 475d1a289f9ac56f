/*
 * Shows the stored log in a fixed-layout modal dialog and lets the user clear it. ShowLogViewer
 * builds the dialog, whose constructor creates the widgets and then loads the log into the
 * read-only memo. Clearing empties the memo and writes its content back through SaveLogLines.
 * Errors of type OrventoError from loading or saving end in a message box, so the dialog stays
 * usable.
 */
#include "viewlogs.h"

#include "base/orventoerror.h"
#include "core/logs/errorlog.h"
#include "userdialogs/userdialogs.h"
#include "widgets/ui/panels.h"
#include "widgets/ui/realbutton.h"
#include "widgets/ui/realmemo.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace {
constexpr int ClientWidth = 515;
constexpr int ClientHeight = 256;

// Both buttons share one row: top 227 plus height 25 ends at 252, 4 pixels above the client's
// bottom edge at 256.
TRealButton *pushButton(QWidget *parent, const QString &name, const QString &caption, int left)
{
    auto *button = new TRealButton(parent);
    button->setObjectName(name);
    button->setCaption(caption);
    button->setGeometry(left, 227, 83, 25);
    return button;
}
} // namespace

TFrm_ViewLog::TFrm_ViewLog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"Frm_ViewLog"_s);
    setWindowTitle(u"System Logs"_s);
    setFont(PixelFont(u"MS Sans Serif"_s, 11));
    // The dialog is still hidden here, so Qt holds the resize event back until it is shown;
    // resizeEvent uses both panels without a null check and relies on that.
    resize(ClientWidth, ClientHeight);

    m_panel1 = ColouredPanel(this, u"Panel1"_s, QRect(0, 0, ClientWidth, 40), QColor(0x39, 0x7D, 0xBC));
    WhiteLabel(m_panel1, u"Orvento 1.0"_s, QRect(8, 12, 120, 23), PixelFont(u"Times New Roman"_s, 16, true));

    m_panel3 = ColouredPanel(this, u"Panel3"_s, QRect(0, 40, ClientWidth, 24), QColor(0x77, 0xB8, 0xE0));
    ColouredPanel(m_panel3, u"Shape2"_s, QRect(137, 1, 2, 24), Qt::white);
    WhiteLabel(m_panel3, u"System Logs"_s, QRect(33, 4, 64, 17), font());

    m_memoLog = new TRealMemo(this);
    m_memoLog->setObjectName(u"MemoLog"_s);
    m_memoLog->setGeometry(-1, 66, 513, 153);
    m_memoLog->setReadOnly(true);

    m_realButton1 = pushButton(this, u"RealButton1"_s, u"Clear"_s, 344);
    m_realButton3 = pushButton(this, u"RealButton3"_s, u"OK"_s, 429);
    m_realButton3->setModalResult(mrOk);
    connect(m_realButton1, &TRealButton::clicked, this, &TFrm_ViewLog::RealButton1Click);

    // Must come after the memo is created, as it fills it.
    FormCreate();
}

void TFrm_ViewLog::FormCreate()
{
    try {
        m_memoLog->setLines(LoadLogLines());
    } catch (const OrventoError &error) {
        ShowErrorBox(error.message());
        m_memoLog->setLines({});
    }
}

void TFrm_ViewLog::RealButton1Click()
{
    // Emptied first, because the lines saved below are read back from the memo.
    m_memoLog->setLines({});
    try {
        SaveLogLines(m_memoLog->Lines());
    } catch (const OrventoError &error) {
        ShowErrorBox(error.message());
    }
}

// The close box closes with "Cancel" as the modal result.
void TFrm_ViewLog::reject()
{
    done(mrCancel);
}

// Only the two top bands follow the window's width.
void TFrm_ViewLog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    m_panel1->resize(width(), m_panel1->height());
    m_panel3->resize(width(), m_panel3->height());
}

void TFrm_ViewLog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, such as a restore after minimizing;
    // centring again would undo the user's own placement.
    if (event->spontaneous())
        return;
    const QScreen *desktop = screen() ? screen() : QGuiApplication::primaryScreen();
    if (desktop) {
        QRect frame = frameGeometry();
        frame.moveCenter(desktop->geometry().center());
        move(frame.topLeft());
    }
}

// The window has no cancel button, so Escape does not close it.
void TFrm_ViewLog::keyPressEvent(QKeyEvent *event)
{
    // QDialog's handler would call reject() on Escape, so this returns before reaching it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ShowLogViewer()
{
    TFrm_ViewLog viewer;
    // Blocks until the dialog closes; each call loads the log afresh.
    viewer.exec();
}
