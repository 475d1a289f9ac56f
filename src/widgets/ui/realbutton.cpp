/*
 * Paints the button from its enabled, pressed and hover state, and keeps m_hover in step with the
 * pointer. The event handlers change the state and ask for a repaint; paintEvent() then picks the
 * fill, highlight or shadow from it. Press and release update m_hover before the base class
 * handles the event, so the base handler runs with the current value.
 */
#include "realbutton.h"

#include "colors.h"
#include "gdishapes.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
const QColor disabledFill(0xCE, 0xD0, 0xD1);
}

TRealButton::TRealButton(QWidget *parent)
    : TRealButtonBase(parent, true)
{
    resize(94, 25);
}

void TRealButton::paintEvent(QPaintEvent *)
{
    // Qt has drawn what lies behind: the button fills no background.
    QPainter painter(this);
    painter.setPen(m_borderColor);
    if (!isEnabled()) {
        paintOutline(painter, disabledFill);
    } else {
        if (keyPressed()) {
            paintOutline(painter, m_activeColor);
            paintPressedHighlight(painter);
        } else if (m_hover) {
            paintOutline(painter, m_activeColor);
            paintHoverShadow(painter);
        } else {
            paintOutline(painter, m_color);
        }
        // mouseHoldsDown() implies m_hover, so a hover or key-press look is already drawn and is
        // painted over here. The pen must be set again because the helpers above leave their own
        // colour in it.
        if (mouseHoldsDown()) {
            painter.setPen(m_borderColor);
            paintOutline(painter, m_activeColor);
            paintPressedHighlight(painter);
        }
    }
    if (hasFocus())
        drawFocusRect(painter, rect());
    paintCaption(painter);
}

// Two rounded rectangles, the second with rounder corners, give the outline
// its soft double edge.
void TRealButton::paintOutline(QPainter &painter, const QColor &fill) const
{
    painter.setBrush(fill);
    gdi::roundRect(painter, 2, 2, width() - 2, height() - 2, 6, 6);
    gdi::roundRect(painter, 2, 2, width() - 2, height() - 2, 8, 8);
}

void TRealButton::paintPressedHighlight(QPainter &painter) const
{
    const int w = width();
    const int h = height();
    // A border channel of 128 is lightened to 211 here, and darkened to 45 in the hover shadow.
    painter.setPen(LightenColor(m_borderColor, 65));
    gdi::line(painter, 6, 3, w - 5, 3);
    gdi::line(painter, 3, 4, 3, h - 5);
}

void TRealButton::paintHoverShadow(QPainter &painter) const
{
    const int w = width();
    const int h = height();
    painter.setPen(palette().color(QPalette::Active, QPalette::Mid));
    gdi::line(painter, 5, h - 4, w - 5, h - 4);
    gdi::line(painter, w - 4, 5, w - 4, h - 5);
    painter.setPen(DarkenColor(m_borderColor, 65));
    gdi::line(painter, 5, h - 3, w - 5, h - 3);
    gdi::line(painter, w - 3, 5, w - 3, h - 4);
    // Closes the corner between the two dark lines; the end point is left out, so this is two
    // pixels.
    gdi::line(painter, w - 5, h - 3, w - 3, h - 5);
}

void TRealButton::paintCaption(QPainter &painter) const
{
    const int textHeight = QFontMetrics(font()).height();
    const bool pressed = showsPressed();
    const int left = pressed ? 6 : 4;
    // With a 16-pixel font in a 25-pixel button the text starts at 4, or at 5 when pressed. The
    // right end stays at width() - 4, so moving the left from 4 to 6 shifts the centred caption by
    // one pixel.
    const int top = (height() - textHeight) / 2 + (pressed ? 1 : 0);
    drawCaption(painter, QRect(left, top, width() - 4 - left, textHeight), Qt::AlignHCenter | Qt::AlignTop);
}

void TRealButton::setHover(bool hover)
{
    if (hover == m_hover)
        return;
    m_hover = hover;
    update();
}

void TRealButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // Hover can be false here with the pointer inside: enabling the button under a resting
        // pointer brings no enter event. Without this the press would not show.
        m_hover = true;
        setFocus(Qt::MouseFocusReason);
    }
    TRealButtonBase::mousePressEvent(event);
}

// The button keeps the mouse while a button is held, so hover follows the
// pointer here: dragging off a pressed button and releasing gives no click.
void TRealButton::mouseMoveEvent(QMouseEvent *event)
{
    TRealButtonBase::mouseMoveEvent(event);
    // Without a held button, enter and leave events keep hover right, so plain moves are ignored.
    if (mousePressed())
        setHover(rect().contains(event->position().toPoint()));
}

void TRealButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && mousePressed())
        setHover(rect().contains(event->position().toPoint()));
    TRealButtonBase::mouseReleaseEvent(event);
}

void TRealButton::enterEvent(QEnterEvent *)
{
    // Only the hover look depends on the enabled state; the signal is emitted either way.
    if (isEnabled())
        setHover(true);
    Q_EMIT mouseEntered();
}

void TRealButton::leaveEvent(QEvent *)
{
    if (isEnabled())
        setHover(false);
    Q_EMIT mouseLeft();
}

void TRealButton::changeEvent(QEvent *event)
{
    TRealButtonBase::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // leaveEvent() leaves m_hover alone while the button is disabled, so a value kept here
        // could show hover after enabling with the pointer long gone.
        if (!isEnabled())
            m_hover = false;
        update();
    } else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        update();
    }
}
