#pragma once

#include "realbuttonbase.h"

#include <QColor>

// A push button with a rounded double outline and hover and pressed looks,
// drawn over whatever lies behind it. It clicks on a left-button release
// over it, on the release of Space, on Enter, and on its accelerator after
// showing a short press. It takes focus from Tab and from a left press.
class TRealButton final : public TRealButtonBase
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRealButton)

public:
    explicit TRealButton(QWidget *parent = nullptr);

    // Fill in the normal state.
    QColor Color() const { return m_color; }
    void setColor(const QColor &color) { assign(m_color, color); }
    // Fill while hovered or pressed.
    QColor ActiveColor() const { return m_activeColor; }
    void setActiveColor(const QColor &color) { assign(m_activeColor, color); }
    // Outline; base of the highlight and shadow colours.
    QColor BorderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color) { assign(m_borderColor, color); }

    QSize sizeHint() const override { return { 94, 25 }; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool mouseHoldsDown() const { return mousePressed() && m_hover; }
    bool showsPressed() const { return mouseHoldsDown() || keyPressed(); }
    void setHover(bool hover);
    void paintOutline(QPainter &painter, const QColor &fill) const;
    void paintPressedHighlight(QPainter &painter) const;
    void paintHoverShadow(QPainter &painter) const;
    void paintCaption(QPainter &painter) const;

    QColor m_color { 0xE8, 0xE9, 0xEA };
    QColor m_activeColor { 0xFF, 0xFF, 0xFF };
    QColor m_borderColor { 0x80, 0x80, 0x80 };
};
