#pragma once

#include <QPointer>
#include <QWidget>

class QAction;
class QShortcut;

// What the two drawn button classes share: the caption with its "&"
// accelerator, the modal result handed to the containing dialog, a linked
// action, the click sequence and the pieces of painting that look the same.
// GUI thread only.
class TRealButtonBase : public QWidget
{
    Q_OBJECT

public:
    QString Caption() const { return m_caption; }
    void setCaption(const QString &caption);

    // Copied to the containing dialog on every click. A non-zero value then
    // closes a modal dialog with that result, unless the click handler set
    // the dialog's result back to 0.
    int ModalResult() const { return m_modalResult; }
    void setModalResult(int result) { m_modalResult = result; }

    // Whether the button takes part in keyboard focus (Tab).
    bool TabStop() const { return m_tabStop; }
    void setTabStop(bool tabStop);

    // A linked action supplies caption, enabled state and hint; a click
    // triggers it.
    QAction *Action() const { return m_action; }
    void setAction(QAction *action);

    // Runs the click sequence as a press and release on the button would.
    void click();

    bool hover() const { return m_hover; }
    bool mousePressed() const { return m_mousePressed; }
    bool keyPressed() const { return m_keyPressed; }

Q_SIGNALS:
    void clicked();
    void mouseEntered();
    void mouseLeft();

protected:
    TRealButtonBase(QWidget *parent, bool tabStop);

    // Runs between handing the modal result to the dialog and the click
    // handlers.
    virtual void beforeClickHandlers() { }
    // Space pressed or released on the focused button (key repeats left out).
    virtual void spacePressed() = 0;
    virtual void spaceReleased() = 0;

    // Enter clicks; Space goes to spacePressed and spaceReleased.
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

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
    bool m_mousePressed = false;
    bool m_keyPressed = false;

private:
    void syncFromAction();
    void acceleratorActivated();

    QString m_caption;
    int m_modalResult = 0;
    bool m_tabStop;
    QPointer<QAction> m_action;
    QShortcut *m_accelerator;
};
