#pragma once

#include <QPainter>
#include <QRect>

// The drawn controls' geometry is written with exclusive ends: a rectangle
// given by left, top, right and bottom excludes its right and bottom edges,
// and a line excludes its end point. These helpers draw such shapes with an
// aliased painter.
namespace gdi {

inline QRect outlineRect(int left, int top, int right, int bottom)
{
    return QRect(left, top, right - left - 1, bottom - top - 1);
}

// A rectangle with corners shaped by ellipses of ellipseWidth x ellipseHeight.
inline void roundRect(
    QPainter &painter, int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight)
{
    painter.drawRoundedRect(
        outlineRect(left, top, right, bottom), ellipseWidth / 2.0, ellipseHeight / 2.0, Qt::AbsoluteSize);
}

inline void ellipse(QPainter &painter, int left, int top, int right, int bottom)
{
    painter.drawEllipse(outlineRect(left, top, right, bottom));
}

// A horizontal, vertical or diagonal line without its end point.
inline void line(QPainter &painter, int x1, int y1, int x2, int y2)
{
    const int dx = (x2 > x1) - (x2 < x1);
    const int dy = (y2 > y1) - (y2 < y1);
    if (dx == 0 && dy == 0)
        return;
    painter.drawLine(x1, y1, x2 - dx, y2 - dy);
}

} // namespace gdi
