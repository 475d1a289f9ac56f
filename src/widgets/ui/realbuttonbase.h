#pragma once

#include <QAbstractButton>
#include <QPointer>

class QAction;
class QDialog;

// What the two drawn button classes share: the caption with its "&"
// accelerator, the modal result handed to the containing dialog, a linked
// action, the click sequence and the pieces of painting that look the same.
//
// Clicks, Space, accelerators, the pressed state and accessibility come from
// QAbstractButton; screen readers see a button named by the caption. Every
// click, however it comes (mouse, Space, Enter, accelerator, an accessibility
// press, click()), runs in this order: the modal result reaches the dialog,
// the check state changes, the linked action triggers, clicked() is emitted,
// then a modal dialog closes with its result. The buttons keep the mouse
// events they get, as QAbstractButton does while disabled, and leave arrow
// keys to their parent. GUI thread only.
class TRealButtonBase : public QAbstractButton
{
    Q_OBJECT

public:
    // The text with "&" before the accelerator letter ("&&" draws one "&").
    QString Caption() const { return text(); }
    void setCaption(const QString &caption) { setText(caption); }

    // Copied to the containing dialog on every click. A non-zero value then
    // closes a modal dialog with that result once the click handlers have
    // run, unless one of them set the dialog's result back to 0.
    int ModalResult() const { return m_modalResult; }
    void setModalResult(int result) { m_modalResult = result; }

    // Whether the button takes part in keyboard focus (Tab).
    bool TabStop() const { return m_tabStop; }
    void setTabStop(bool tabStop);

    // A linked action supplies caption, enabled state and hint; a click
    // triggers it.
    QAction *Action() const { return m_action; }
    void setAction(QAction *action);

    // Clicks at once, dialog closing included. Called through a
    // QAbstractButton pointer instead, the click closes the dialog when its
    // event loop next runs.
    void click();

    // The pointer is over the button (while the left button is held: the
    // pointer as last moved).
    bool hover() const { return m_hover; }
    // The left mouse button went down on the button and is still held.
    bool mousePressed() const { return m_mousePressed; }
    // Down without the mouse: Space held, or an accelerator's short press.
    bool keyPressed() const { return isDown() && !m_mousePressed; }

Q_SIGNALS:
    void mouseEntered();
    void mouseLeft();

protected:
    TRealButtonBase(QWidget *parent, bool tabStop);

    // Sets the check state a click leaves behind; runs after the modal result
    // reached the dialog and before the linked action and the handlers.
    virtual void changeCheckStateOnClick() { QAbstractButton::nextCheckState(); }

    bool event(QEvent *event) override;
    void nextCheckState() final;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // Enter clicks at once; Space presses and clicks on release.
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

    template<typename T> void assign(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        update();
    }

    // The caption as both classes draw it: "&" marks the underlined
    // accelerator; a disabled caption is embossed.
    void drawCaption(QPainter &painter, const QRect &rect, int alignment) const;
    // The dotted focus rectangle, drawn by inverting the pixels under it.
    static void drawFocusRect(QPainter &painter, const QRect &rect);

    bool m_hover = false;

private:
    class ClickScope;

    void syncFromAction();

    int m_modalResult = 0;
    bool m_tabStop;
    bool m_mousePressed = false;
    QPointer<QAction> m_action;
    // The innermost event or click() being handled, which closes the dialog
    // a click in it asks to close once the handlers are done.
    ClickScope *m_clickScope = nullptr;
};
