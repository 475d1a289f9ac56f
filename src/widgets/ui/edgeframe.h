#pragma once

#include <QColor>

class QPainter;
class QWidget;

// Width of the drawn frame of the bordered input controls.
inline constexpr int EdgeFrameWidth = 2;

// Paints the two-pixel frame of a bordered input control onto `painter`
// (the control's own coordinates): dark along the top and left, fading
// toward white along the right and bottom, with the rounded outer corners
// showing what lies behind the control. Only pixels less than two pixels
// from the control's edge are touched.
void PaintEdgeFrame(
    const QWidget *control, QPainter &painter, const QColor &borderColor, const QColor &color);
