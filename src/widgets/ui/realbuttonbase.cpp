#include "realbuttonbase.h"

#include <QAction>
#include <QDialog>
#include <QKeyEvent>
#include <QPainter>
#include <QShortcutEvent>
#include <QTimer>
#include <utility>

namespace {
void closeIfResultSet(QDialog *dialog)
{
    if (dialog->isModal() && dialog->isVisible() && dialog->result() != 0)
        dialog->done(dialog->result());
}
} // namespace

// Lives while the button handles one event or click(). A click inside names
// the dialog it leaves a result in; the scope closes that dialog once the
// whole event has run, click handlers and any loop they nest included. The
// button may be destroyed inside the scope.
class TRealButtonBase::ClickScope
{
    Q_DISABLE_COPY_MOVE(ClickScope)

public:
    explicit ClickScope(TRealButtonBase *button)
        : m_button(button)
        , m_outer(std::exchange(button->m_clickScope, this))
    { }

    ~ClickScope()
    {
        if (m_button)
            m_button->m_clickScope = m_outer;
        if (dialog)
            closeIfResultSet(dialog);
    }

    QPointer<QDialog> dialog;

private:
    QPointer<TRealButtonBase> m_button;
    ClickScope *m_outer;
};

TRealButtonBase::TRealButtonBase(QWidget *parent, bool tabStop)
    : QAbstractButton(parent)
    , m_tabStop(tabStop)
{
    // Focus comes from Tab or from the button's own press handling, never
    // from Qt's click-to-focus, which would react to every mouse button.
    setFocusPolicy(tabStop ? Qt::TabFocus : Qt::NoFocus);
}

void TRealButtonBase::setTabStop(bool tabStop)
{
    m_tabStop = tabStop;
    setFocusPolicy(tabStop ? Qt::TabFocus : Qt::NoFocus);
}

void TRealButtonBase::setAction(QAction *action)
{
    if (m_action)
        disconnect(m_action, nullptr, this, nullptr);
    m_action = action;
    if (!action)
        return;
    connect(action, &QAction::changed, this, &TRealButtonBase::syncFromAction);
    syncFromAction();
}

void TRealButtonBase::syncFromAction()
{
    setCaption(m_action->text());
    setEnabled(m_action->isEnabled());
    setToolTip(m_action->toolTip());
}

void TRealButtonBase::click()
{
    const ClickScope scope(this);
    QAbstractButton::click();
}

bool TRealButtonBase::event(QEvent *event)
{
    // The accelerator focuses the button as well as pressing it briefly.
    if (event->type() == QEvent::Shortcut && isEnabled()) {
        const auto *shortcutEvent = static_cast<QShortcutEvent *>(event);
        if (!shortcutEvent->isAmbiguous() && shortcutEvent->key() == shortcut())
            setFocus(Qt::ShortcutFocusReason);
    }
    const ClickScope scope(this);
    return QAbstractButton::event(event);
}

// QAbstractButton calls this on every click just before it emits released()
// and clicked(), whichever way the click came.
void TRealButtonBase::nextCheckState()
{
    const QPointer<QDialog> dialog = qobject_cast<QDialog *>(window());
    if (dialog)
        dialog->setResult(m_modalResult);
    const QPointer<TRealButtonBase> self(this);
    changeCheckStateOnClick();
    if (self && m_action)
        m_action->trigger();
    if (!self || !dialog)
        return;
    if (m_clickScope)
        m_clickScope->dialog = dialog;
    else
        QTimer::singleShot(0, dialog, [target = dialog.data()] { closeIfResultSet(target); });
}

void TRealButtonBase::mousePressEvent(QMouseEvent *event)
{
    QAbstractButton::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && isDown())
        m_mousePressed = true;
    event->accept();
}

void TRealButtonBase::mouseMoveEvent(QMouseEvent *event)
{
    QAbstractButton::mouseMoveEvent(event);
    event->accept();
}

void TRealButtonBase::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_mousePressed = false;
    QAbstractButton::mouseReleaseEvent(event);
    event->accept();
}

void TRealButtonBase::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!event->isAutoRepeat())
            click();
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        QWidget::keyPressEvent(event);
        break;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

void TRealButtonBase::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        m_mousePressed = false;
}

void TRealButtonBase::drawCaption(QPainter &painter, const QRect &rect, int alignment) const
{
    const QString caption = text();
    if (caption.isEmpty())
        return;
    const int flags = alignment | Qt::TextShowMnemonic;
    painter.save();
    painter.setFont(font());
    if (isEnabled()) {
        painter.setPen(palette().color(QPalette::Active, QPalette::ButtonText));
    } else {
        painter.setPen(palette().color(QPalette::Active, QPalette::Light));
        painter.drawText(rect.translated(1, 1), flags, caption);
        painter.setPen(palette().color(QPalette::Active, QPalette::Dark));
    }
    painter.drawText(rect, flags, caption);
    painter.restore();
}

void TRealButtonBase::drawFocusRect(QPainter &painter, const QRect &rect)
{
    painter.save();
    QPen pen(Qt::white);
    pen.setDashPattern({ 1.0, 1.0 });
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.restore();
}
