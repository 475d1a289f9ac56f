/*
 * Turns pointer, enabled and check-state changes into one visual state and paints the button from
 * it. Press, drag and release handling keeps the hover flag in step, visualState() weighs it
 * against the enabled, pressed and checked states, and each paint composes shape and state picture
 * in an off-screen image before glyph and caption go on top. Grouping rests on the checked state:
 * a button that becomes checked releases its siblings through the toggled signal.
 */
#include "realbuttonex.h"

#include "gdishapes.h"
#include "paintparent.h"

#include <algorithm>
#include <QMouseEvent>
#include <QPainter>

namespace {
// Pen and brush choice for one visual state; a colour counts only when the flag before it is set.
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
    // Listening to toggled rather than acting in setDown() also covers setChecked() calls made
    // through the base class. Being connected first, it releases the siblings before handlers
    // connected later run.
    connect(this, &QAbstractButton::toggled, this, [this](bool down) {
        if (down)
            releaseGroup();
    });
}

void TRealButtonEx::setGlyph(const QImage &image)
{
    m_glyph.setImage(image);
    // changeEvent() switches the picture only when the enabled state changes, so one that arrives
    // while the button is disabled has to be switched here.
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
    // setCheckable(false) would silently clear the checked state, so a button that is down stays
    // checkable even when it leaves its group for index 0.
    setCheckable(value != 0 || isChecked());
    // Changing the index emits no toggled signal, so a button already down must release its new
    // group here.
    if (isChecked())
        releaseGroup();
}

void TRealButtonEx::setDown(bool value)
{
    // setChecked(true) is ignored on a button that is not checkable, so this has to come first.
    if (value)
        setCheckable(true);
    setChecked(value);
    if (!value)
        setCheckable(m_groupIndex != 0);
}

// Reaches direct children of the parent only, so equal indexes inside a nested panel do not
// interact. Releasing a sibling emits its toggled(false), which the constructor's handler ignores,
// so the calls do not bounce back.
void TRealButtonEx::releaseGroup()
{
    if (m_groupIndex == 0 || !parentWidget())
        return;
    const auto siblings = parentWidget()->findChildren<TRealButtonEx *>(Qt::FindDirectChildrenOnly);
    for (TRealButtonEx *other : siblings) {
        if (other != this && other->m_groupIndex == m_groupIndex)
            other->setDown(false);
    }
}

// Replaces the usual toggling. With index 3 a first click puts the button down and a second leaves
// it down without a toggled signal; with index 0 a click releases a button that setDown(true) had
// put down.
void TRealButtonEx::changeCheckStateOnClick()
{
    setDown(m_groupIndex != 0);
}

TButtonVisualState TRealButtonEx::visualState() const
{
    if (!isEnabled())
        return TButtonVisualState::Disabled;
    if (isDown() || isChecked())
        return TButtonVisualState::Down;
    if (m_hover && m_mouseEnterDoActiveState)
        return TButtonVisualState::Active;
    return TButtonVisualState::Normal;
}

// Both enter events and drag tracking end up here; the guard gives one signal per crossing. The
// flag is set before the signal, so handlers already see hover() as true.
void TRealButtonEx::pointerEntered()
{
    if (m_hover)
        return;
    m_hover = true;
    update();
    Q_EMIT mouseEntered();
}

void TRealButtonEx::pointerLeft()
{
    if (!m_hover)
        return;
    m_hover = false;
    update();
    Q_EMIT mouseLeft();
}

void TRealButtonEx::paintEvent(QPaintEvent *)
{
    // Qt has drawn what lies behind: the button fills no background.
    QPainter painter(this);
    const QRect inner = innerRect();
    const QImage background = composeBackground();
    painter.drawImage(inner.topLeft(), m_transStateImage ? TransparentByBottomLeft(background) : background);
    // The clip and offset serve glyph and caption only; the focus rectangle below uses the whole
    // widget's coordinates.
    painter.save();
    painter.setClipRect(inner);
    painter.translate(inner.topLeft());
    paintGlyphAndCaption(painter);
    painter.restore();
    if (hasFocus())
        drawFocusRect(painter, rect());
}

// The inner area as the state shows it: the shape and the state's
// background picture stretched over it, over what lies behind only for
// TransStateImage.
QImage TRealButtonEx::composeBackground() const
{
    const QRect inner = innerRect();
    // A painter cannot draw on an empty image, and a 4 by 4 button has a 0 by 0 inner area, hence
    // the minimum of one pixel.
    QImage bitmap(inner.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::transparent);
    QPainter painter(&bitmap);
    // The transparency key is the colour that shows at the bottom-left
    // corner, so only then does what lies behind belong in the picture.
    if (m_transStateImage && !inner.isEmpty())
        PaintParentBackground(this, painter, inner);
    const TButtonVisualState state = visualState();
    paintShape(painter, state, inner.size());
    // Normal and Disabled share this picture, which is why it has a grey form and the other two
    // need none.
    const QImage *picture = &m_defaultImage.image();
    if (state == TButtonVisualState::Active)
        picture = &m_activeImage;
    else if (state == TButtonVisualState::Down)
        picture = &m_downImage;
    if (!picture->isNull())
        painter.drawImage(QRect(QPoint(0, 0), inner.size()), *picture);
    return bitmap;
}

void TRealButtonEx::paintShape(QPainter &painter, TButtonVisualState state, const QSize &size) const
{
    ShapeLook look { m_showBorderColor, m_borderColor, m_showColor, m_color };
    switch (state) {
    case TButtonVisualState::Normal:
        break;
    case TButtonVisualState::Active:
        look = { m_showBorderColorAtActive, m_activeBorderColor, m_showColorAtActive, m_activeColor };
        break;
    case TButtonVisualState::Down:
        look = { m_showBorderColorAtDown, m_downBorderColor, m_showColorAtDown, m_downColor };
        break;
    case TButtonVisualState::Disabled:
        // Disabled has its own show flags but borrows the normal colours.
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
        // At the default 100 by 26 size the inner area is 96 by 22, so m is 22 and the corner 5;
        // from a button height of 28, m reaches 24 and the corner becomes 13.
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
    const QPoint shift = visualState() == TButtonVisualState::Down ? QPoint(1, 1) : QPoint(0, 0);
    const bool horizontal = m_glyphOrientation == TGlyphOrientation::goHorizontal;
    if (!m_glyph.isEmpty()) {
        // Each half is rounded down separately: a 15-pixel glyph in a height of 22 starts at 11 -
        // 7 = 4, not 3.
        const QPoint at = horizontal ? QPoint(m_marginOfGlyph, h / 2 - m_glyph.height() / 2)
                                     : QPoint(w / 2 - m_glyph.width() / 2, m_marginOfGlyph);
        painter.drawImage(at + shift, TransparentByBottomLeft(m_glyph.image()));
    }
    if (horizontal) {
        // The caption margin counts from the inner edge, not from the glyph: a 16-pixel-wide glyph
        // at margin 4 needs a caption margin of at least 20 to stay clear of the text.
        const QRect area(m_marginOfCaption, 0, w - m_marginOfCaption, h);
        drawCaption(painter, area.translated(shift), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine);
    } else {
        const QRect area(0, m_marginOfCaption, w, h - m_marginOfCaption);
        drawCaption(painter, area.translated(shift), Qt::AlignHCenter | Qt::AlignTop);
    }
}

void TRealButtonEx::mousePressEvent(QMouseEvent *event)
{
    // Focus moves before the press is handled, so the widget losing it gets its focus-out event
    // before this button goes down.
    if (TabStop())
        setFocus(Qt::MouseFocusReason);
    TRealButtonBase::mousePressEvent(event);
}

// The button keeps the mouse while a button is held; hover follows the
// pointer so that a release outside gives no click.
void TRealButtonEx::followPointer(const QPoint &position)
{
    if (rect().contains(position))
        pointerEntered();
    else
        pointerLeft();
}

void TRealButtonEx::mouseMoveEvent(QMouseEvent *event)
{
    TRealButtonBase::mouseMoveEvent(event);
    if (mousePressed())
        followPointer(event->position().toPoint());
}

void TRealButtonEx::mouseReleaseEvent(QMouseEvent *event)
{
    // Must precede the base call, which clears mousePressed() and may run the click handlers; they
    // then see the hover state of the release position.
    if (event->button() == Qt::LeftButton && mousePressed())
        followPointer(event->position().toPoint());
    TRealButtonBase::mouseReleaseEvent(event);
}

void TRealButtonEx::enterEvent(QEnterEvent *)
{
    pointerEntered();
}

void TRealButtonEx::leaveEvent(QEvent *)
{
    pointerLeft();
}

void TRealButtonEx::changeEvent(QEvent *event)
{
    TRealButtonBase::changeEvent(event);
    if (event->type() != QEvent::EnabledChange)
        return;
    // Runs on disabling and enabling alike, so the same call turns the pictures grey and brings
    // their colours back.
    m_glyph.switchGrey();
    m_defaultImage.switchGrey();
    update();
}
