#include "realbuttonex.h"

#include "gdishapes.h"
#include "paintparent.h"

#include <algorithm>
#include <QMouseEvent>
#include <QPainter>

namespace {
struct ShapeLook
{
    bool outline;
    QColor outlineColor;
    bool fill;
    QColor fillColor;
};
} // namespace

TRealButtonEx::TRealButtonEx(QWidget *parent)
    : TRealButtonBase(parent, false)
{
    resize(100, 26);
}

void TRealButtonEx::setGlyph(const QImage &image)
{
    m_glyph.setImage(image);
    if (!isEnabled())
        m_glyph.switchGrey();
    update();
}

void TRealButtonEx::setDefaultImage(const QImage &image)
{
    m_defaultImage.setImage(image);
    if (!isEnabled())
        m_defaultImage.switchGrey();
    update();
}

void TRealButtonEx::setGroupIndex(int value)
{
    m_groupIndex = value;
    notifyGroup();
}

void TRealButtonEx::setDown(bool value)
{
    m_down = value;
    if (isEnabled() && !m_mousePressed && !m_keyPressed)
        setState(restingState());
    notifyGroup();
}

void TRealButtonEx::notifyGroup()
{
    if (m_groupIndex == 0 || !parentWidget())
        return;
    for (QObject *child : parentWidget()->children()) {
        auto *other = qobject_cast<TRealButtonEx *>(child);
        if (other && other != this)
            other->releaseForGroup(m_groupIndex, this);
    }
}

void TRealButtonEx::releaseForGroup(int groupIndex, const TRealButtonEx *sender)
{
    if (groupIndex != m_groupIndex || !m_down || !sender->m_down)
        return;
    m_down = false;
    if (isEnabled())
        setState(m_hover ? TButtonVisualState::Active : TButtonVisualState::Normal);
}

void TRealButtonEx::beforeClickHandlers()
{
    setDown(m_groupIndex != 0);
}

void TRealButtonEx::setState(TButtonVisualState state)
{
    if (state == m_state)
        return;
    m_state = state;
    update();
}

// The state the button rests in when neither the mouse nor Space holds it.
TButtonVisualState TRealButtonEx::restingState() const
{
    if (m_down)
        return TButtonVisualState::Down;
    if (m_hover && m_mouseEnterDoActiveState)
        return TButtonVisualState::Active;
    return TButtonVisualState::Normal;
}

void TRealButtonEx::pointerEntered()
{
    if (m_hover)
        return;
    m_hover = true;
    if (isEnabled() && !m_keyPressed)
        setState(m_mousePressed ? TButtonVisualState::Down : restingState());
    Q_EMIT mouseEntered();
}

void TRealButtonEx::pointerLeft()
{
    if (!m_hover)
        return;
    m_hover = false;
    if (isEnabled() && !m_keyPressed)
        setState(restingState());
    Q_EMIT mouseLeft();
}

void TRealButtonEx::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    PaintParentBackground(this, painter);
    const QRect inner = innerRect();
    const QImage background = composeBackground();
    painter.drawImage(inner.topLeft(), m_transStateImage ? TransparentByBottomLeft(background) : background);
    painter.save();
    painter.setClipRect(inner);
    painter.translate(inner.topLeft());
    paintGlyphAndCaption(painter);
    painter.restore();
    if (hasFocus())
        drawFocusRect(painter, rect());
}

// The inner area as the state shows it: what lies behind, the shape, and
// the state's background picture stretched over it all.
QImage TRealButtonEx::composeBackground() const
{
    const QRect inner = innerRect();
    QImage bitmap(inner.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::transparent);
    QPainter painter(&bitmap);
    PaintParentBackground(this, painter, inner);
    paintShape(painter, inner.size());
    const QImage *picture = &m_defaultImage.image();
    if (m_state == TButtonVisualState::Active)
        picture = &m_activeImage;
    else if (m_state == TButtonVisualState::Down)
        picture = &m_downImage;
    if (!picture->isNull())
        painter.drawImage(QRect(QPoint(0, 0), inner.size()), *picture);
    return bitmap;
}

void TRealButtonEx::paintShape(QPainter &painter, const QSize &size) const
{
    ShapeLook look { m_showBorderColor, m_borderColor, m_showColor, m_color };
    switch (m_state) {
    case TButtonVisualState::Normal:
        break;
    case TButtonVisualState::Active:
        look = { m_showBorderColorAtActive, m_activeBorderColor, m_showColorAtActive, m_activeColor };
        break;
    case TButtonVisualState::Down:
        look = { m_showBorderColorAtDown, m_downBorderColor, m_showColorAtDown, m_downColor };
        break;
    case TButtonVisualState::Disabled:
        look = { m_showBorderColorAtDisabled, m_borderColor, m_showColorAtDisabled, m_color };
        break;
    }
    if (!look.outline && !look.fill)
        return;
    if (look.outline)
        painter.setPen(QPen(look.outlineColor, m_borderWidth));
    else
        painter.setPen(Qt::NoPen);
    painter.setBrush(look.fill ? QBrush(look.fillColor) : QBrush(Qt::NoBrush));
    const int w = size.width();
    const int h = size.height();
    const int m = std::min(w, h);
    switch (m_buttonBorderStyle) {
    case TButtonBorderStyle::bbsRoundNess:
        gdi::roundRect(painter, 0, 0, w, h, m - 1, m - 1);
        break;
    case TButtonBorderStyle::bbsPolygon: {
        const int corner = m >= 24 ? 13 : 5;
        gdi::roundRect(painter, 0, 0, w, h, corner, corner);
        break;
    }
    case TButtonBorderStyle::bbsEllipse:
        gdi::ellipse(painter, 0, 0, w, h);
        break;
    }
}

// Painter coordinates are the inner area's, clipped to it.
void TRealButtonEx::paintGlyphAndCaption(QPainter &painter) const
{
    const int w = width() - 2 * FrameWidth;
    const int h = height() - 2 * FrameWidth;
    const QPoint shift = m_state == TButtonVisualState::Down ? QPoint(1, 1) : QPoint(0, 0);
    const bool horizontal = m_glyphOrientation == TGlyphOrientation::goHorizontal;
    if (!m_glyph.isEmpty()) {
        const QPoint at = horizontal ? QPoint(m_marginOfGlyph, h / 2 - m_glyph.height() / 2)
                                     : QPoint(w / 2 - m_glyph.width() / 2, m_marginOfGlyph);
        painter.drawImage(at + shift, TransparentByBottomLeft(m_glyph.image()));
    }
    if (horizontal) {
        const QRect area(m_marginOfCaption, 0, w - m_marginOfCaption, h);
        drawCaption(painter, area.translated(shift), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine);
    } else {
        const QRect area(0, m_marginOfCaption, w, h - m_marginOfCaption);
        drawCaption(painter, area.translated(shift), Qt::AlignHCenter | Qt::AlignTop);
    }
}

void TRealButtonEx::mousePressEvent(QMouseEvent *event)
{
    if (TabStop())
        setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton || m_keyPressed)
        return;
    m_mousePressed = true;
    setState(TButtonVisualState::Down);
}

// The button keeps the mouse while a button is held; hover follows the
// pointer so that a release outside gives no click.
void TRealButtonEx::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_mousePressed)
        return;
    if (rect().contains(event->position().toPoint()))
        pointerEntered();
    else
        pointerLeft();
}

void TRealButtonEx::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_keyPressed || !m_mousePressed)
        return;
    mouseMoveEvent(event);
    m_mousePressed = false;
    if (!m_hover) {
        setState(m_down ? TButtonVisualState::Down : TButtonVisualState::Normal);
        return;
    }
    if (m_groupIndex != 0)
        setState(TButtonVisualState::Down);
    else
        setState(m_mouseEnterDoActiveState ? TButtonVisualState::Active : TButtonVisualState::Normal);
    click();
}

void TRealButtonEx::enterEvent(QEnterEvent *)
{
    pointerEntered();
}

void TRealButtonEx::leaveEvent(QEvent *)
{
    pointerLeft();
}

void TRealButtonEx::spacePressed()
{
    if (m_mousePressed)
        return;
    m_keyPressed = true;
    setState(TButtonVisualState::Down);
}

void TRealButtonEx::spaceReleased()
{
    m_keyPressed = false;
    setState(restingState());
    click();
}

// Space held while the focus moves away would otherwise leave the button
// down and deaf to the mouse until Space is pressed on it again.
void TRealButtonEx::focusOutEvent(QFocusEvent *event)
{
    TRealButtonBase::focusOutEvent(event);
    if (m_keyPressed) {
        m_keyPressed = false;
        if (isEnabled())
            setState(restingState());
    }
    update();
}

void TRealButtonEx::changeEvent(QEvent *event)
{
    TRealButtonBase::changeEvent(event);
    if (event->type() != QEvent::EnabledChange)
        return;
    m_glyph.switchGrey();
    m_defaultImage.switchGrey();
    if (isEnabled()) {
        setState(TButtonVisualState::Normal);
    } else {
        m_mousePressed = false;
        m_keyPressed = false;
        setState(TButtonVisualState::Disabled);
    }
    update();
}
