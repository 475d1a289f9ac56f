#pragma once

#include "bitmapex.h"
#include "realbuttonbase.h"

#include <QColor>
#include <QImage>

enum class TButtonBorderStyle { bbsRoundNess, bbsPolygon, bbsEllipse };
enum class TGlyphOrientation { goHorizontal, goVertical };
enum class TButtonVisualState { Normal, Active, Down, Disabled };

// A glyph button with per-state colours and pictures. Its drawn area (the
// inner area) lies 2 pixels inside its edges on every side. Its glyph and
// default picture turn grey while the button is disabled. It takes no focus
// unless TabStop is set; then Tab and any mouse press on it give it focus.
//
// With a non-zero GroupIndex the button is checkable and stays down after a
// click, and a button going down releases the others of its GroupIndex under
// the same parent; buttons of other GroupIndex values there are left alone.
// Unlike a Qt exclusive group, the down button can be released with
// setDown(false), and clicking it again is still a click (modal result,
// linked action and clicked() included). Screen readers see such a button as
// a check box, whose toggle sets Down without a click; any other button as a
// button, whose press is a click.
class TRealButtonEx final : public TRealButtonBase
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRealButtonEx)

public:
    static constexpr int FrameWidth = 2;

    explicit TRealButtonEx(QWidget *parent = nullptr);

    QColor Color() const { return m_color; }
    void setColor(const QColor &value) { assign(m_color, value); }
    QColor BorderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &value) { assign(m_borderColor, value); }
    QColor ActiveColor() const { return m_activeColor; }
    void setActiveColor(const QColor &value) { assign(m_activeColor, value); }
    QColor ActiveBorderColor() const { return m_activeBorderColor; }
    void setActiveBorderColor(const QColor &value) { assign(m_activeBorderColor, value); }
    QColor DownColor() const { return m_downColor; }
    void setDownColor(const QColor &value) { assign(m_downColor, value); }
    QColor DownBorderColor() const { return m_downBorderColor; }
    void setDownBorderColor(const QColor &value) { assign(m_downBorderColor, value); }

    bool ShowColor() const { return m_showColor; }
    void setShowColor(bool value) { assign(m_showColor, value); }
    bool ShowBorderColor() const { return m_showBorderColor; }
    void setShowBorderColor(bool value) { assign(m_showBorderColor, value); }
    bool ShowColorAtActive() const { return m_showColorAtActive; }
    void setShowColorAtActive(bool value) { assign(m_showColorAtActive, value); }
    bool ShowBorderColorAtActive() const { return m_showBorderColorAtActive; }
    void setShowBorderColorAtActive(bool value) { assign(m_showBorderColorAtActive, value); }
    bool ShowColorAtDown() const { return m_showColorAtDown; }
    void setShowColorAtDown(bool value) { assign(m_showColorAtDown, value); }
    bool ShowBorderColorAtDown() const { return m_showBorderColorAtDown; }
    void setShowBorderColorAtDown(bool value) { assign(m_showBorderColorAtDown, value); }
    bool ShowColorAtDisabled() const { return m_showColorAtDisabled; }
    void setShowColorAtDisabled(bool value) { assign(m_showColorAtDisabled, value); }
    bool ShowBorderColorAtDisabled() const { return m_showBorderColorAtDisabled; }
    void setShowBorderColorAtDisabled(bool value) { assign(m_showBorderColorAtDisabled, value); }

    int BorderWidth() const { return m_borderWidth; }
    void setBorderWidth(int value) { assign(m_borderWidth, value); }
    TButtonBorderStyle ButtonBorderStyle() const { return m_buttonBorderStyle; }
    void setButtonBorderStyle(TButtonBorderStyle value) { assign(m_buttonBorderStyle, value); }
    TGlyphOrientation GlyphOrientataion() const { return m_glyphOrientation; }
    void setGlyphOrientataion(TGlyphOrientation value) { assign(m_glyphOrientation, value); }
    int MarginOfGlyph() const { return m_marginOfGlyph; }
    void setMarginOfGlyph(int value) { assign(m_marginOfGlyph, value); }
    int MarginOfCaption() const { return m_marginOfCaption; }
    void setMarginOfCaption(int value) { assign(m_marginOfCaption, value); }

    // The glyph, drawn with the colour of its bottom-left pixel transparent.
    // A picture given while the button is disabled is shown grey at once.
    const TBitmapEx &Glyph() const { return m_glyph; }
    void setGlyph(const QImage &image);
    // Background pictures of the normal and disabled, active and down states.
    const TBitmapEx &DefaultImage() const { return m_defaultImage; }
    void setDefaultImage(const QImage &image);
    QImage ActiveImage() const { return m_activeImage; }
    void setActiveImage(const QImage &image) { assign(m_activeImage, image); }
    QImage DownImage() const { return m_downImage; }
    void setDownImage(const QImage &image) { assign(m_downImage, image); }
    bool TransStateImage() const { return m_transStateImage; }
    void setTransStateImage(bool value) { assign(m_transStateImage, value); }

    bool MouseEnterDoActiveState() const { return m_mouseEnterDoActiveState; }
    void setMouseEnterDoActiveState(bool value) { assign(m_mouseEnterDoActiveState, value); }
    int GroupIndex() const { return m_groupIndex; }
    void setGroupIndex(int value);
    // Whether the button stays down: QAbstractButton's checked state. Setting
    // it on a button without a GroupIndex makes it checkable until the next
    // click releases it. (The momentary press, QAbstractButton::setDown, is
    // reached through the base class.)
    bool Down() const { return isChecked(); }
    void setDown(bool value);

    // Disabled; else Down while pressed or down; else Active while the
    // pointer is over it (when MouseEnterDoActiveState); else Normal.
    TButtonVisualState visualState() const;
    QRect innerRect() const { return rect().adjusted(FrameWidth, FrameWidth, -FrameWidth, -FrameWidth); }

    QSize sizeHint() const override { return { 100, 26 }; }

protected:
    void changeCheckStateOnClick() override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void pointerEntered();
    void pointerLeft();
    void followPointer(const QPoint &position);
    void releaseGroup();

    QImage composeBackground() const;
    void paintShape(QPainter &painter, TButtonVisualState state, const QSize &size) const;
    void paintGlyphAndCaption(QPainter &painter) const;

    QColor m_color { 0xE3, 0xE3, 0xE3 };
    QColor m_borderColor { 0xB9, 0xB9, 0xB9 };
    QColor m_activeColor { 0xE4, 0xE4, 0xE4 };
    QColor m_activeBorderColor { 0x9E, 0x9E, 0x9E };
    QColor m_downColor { 0xE4, 0xE4, 0xE4 };
    QColor m_downBorderColor { 0x9E, 0x9E, 0x9E };
    bool m_showColor = false;
    bool m_showBorderColor = false;
    bool m_showColorAtActive = true;
    bool m_showBorderColorAtActive = true;
    bool m_showColorAtDown = true;
    bool m_showBorderColorAtDown = true;
    bool m_showColorAtDisabled = false;
    bool m_showBorderColorAtDisabled = true;
    int m_borderWidth = 1;
    TButtonBorderStyle m_buttonBorderStyle = TButtonBorderStyle::bbsPolygon;
    TGlyphOrientation m_glyphOrientation = TGlyphOrientation::goHorizontal;
    int m_marginOfGlyph = 0;
    int m_marginOfCaption = 0;
    TBitmapEx m_glyph;
    TBitmapEx m_defaultImage;
    QImage m_activeImage;
    QImage m_downImage;
    bool m_transStateImage = false;
    bool m_mouseEnterDoActiveState = true;
    int m_groupIndex = 0;
};
