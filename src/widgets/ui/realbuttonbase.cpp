#include "realbuttonbase.h"

#include <QAction>
#include <QDialog>
#include <QKeyEvent>
#include <QPainter>
#include <QShortcut>

TRealButtonBase::TRealButtonBase(QWidget *parent, bool tabStop)
    : QWidget(parent)
    , m_tabStop(tabStop)
    , m_accelerator(new QShortcut(this))
{
    // Focus comes from Tab or from the button's own press handling, never
    // from Qt's click-to-focus, which would react to every mouse button.
    setFocusPolicy(tabStop ? Qt::TabFocus : Qt::NoFocus);
    m_accelerator->setContext(Qt::WindowShortcut);
    connect(m_accelerator, &QShortcut::activated, this, &TRealButtonBase::acceleratorActivated);
}

void TRealButtonBase::setCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    m_accelerator->setKey(QKeySequence::mnemonic(caption));
    update();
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

void TRealButtonBase::acceleratorActivated()
{
    if (!isEnabled() || !isVisible())
        return;
    setFocus(Qt::ShortcutFocusReason);
    click();
}

void TRealButtonBase::click()
{
    QPointer<QDialog> form = qobject_cast<QDialog *>(window());
    if (form)
        form->setResult(m_modalResult);
    QPointer<TRealButtonBase> self(this);
    beforeClickHandlers();
    if (m_action)
        m_action->trigger();
    if (!self)
        return;
    Q_EMIT clicked();
    // A modal dialog closes once the click has been handled, as it would
    // when its event loop next looked at the result.
    if (form && form->isModal() && form->isVisible() && form->result() != 0)
        form->done(form->result());
}

void TRealButtonBase::drawCaption(QPainter &painter, const QRect &rect, int alignment) const
{
    if (m_caption.isEmpty())
        return;
    const int flags = alignment | Qt::TextShowMnemonic;
    painter.save();
    painter.setFont(font());
    if (isEnabled()) {
        painter.setPen(palette().color(QPalette::Active, QPalette::ButtonText));
    } else {
        painter.setPen(palette().color(QPalette::Active, QPalette::Light));
        painter.drawText(rect.translated(1, 1), flags, m_caption);
        painter.setPen(palette().color(QPalette::Active, QPalette::Dark));
    }
    painter.drawText(rect, flags, m_caption);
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

void TRealButtonBase::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
        if (!event->isAutoRepeat())
            spacePressed();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!event->isAutoRepeat())
            click();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

// Held keys repeat as release and press pairs; only the real release counts.
void TRealButtonBase::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Space) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    if (!event->isAutoRepeat())
        spaceReleased();
}

void TRealButtonBase::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}
