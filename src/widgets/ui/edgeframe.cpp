/*
 * Draws the frame in two stages: the background and the complete frame go onto an off-screen
 * bitmap, then a clip lets only the edge bands through to the caller's painter.
 */
#include "edgeframe.h"

#include "colors.h"
#include "gdishapes.h"
#include "paintparent.h"

#include <QPainter>
#include <QRegion>
#include <QWidget>

namespace {
QRegion edgeBands(int w, int h)
{
    // For a 100 x 20 control the bands cover columns 0-1 and 98-99 and rows 0-1 and 18-19.
    const int b = EdgeFrameWidth;
    QRegion bands(0, 0, b, h);
    bands += QRect(w - b, 0, b, h);
    bands += QRect(0, 0, w, b);
    bands += QRect(0, h - b, w, b);
    return bands;
}

// The frame is drawn on a bitmap of the whole control over what lies behind
// it; the caller copies only the edge bands out of it.
void drawFrame(QPainter &painter, int w, int h, const QColor &border, const QColor &color)
{
    // Later strokes cover earlier ones, so their order decides the colours: the line along y = 0
    // puts the border colour back over the top edge of the light right half. A border channel of
    // 128 becomes 249 at 95 percent and 204 at 60.
    const QColor light95 = LightenColor(border, 95);
    const QColor light60 = LightenColor(border, 60);
    painter.setBrush(color);
    painter.setPen(border);
    gdi::roundRect(painter, 0, 0, w / 2, h, 5, 5);
    painter.setPen(light95);
    gdi::roundRect(painter, w / 2, 0, w, h, 5, 5);
    painter.setPen(border);
    gdi::line(painter, 3, 0, w - 3, 0);
    gdi::roundRect(painter, 1, 1, w / 2, h - 1, 1, 1);
    painter.setPen(light60);
    gdi::roundRect(painter, w / 2, 1, w - 1, h - 1, 1, 1);
    gdi::line(painter, 3, h - 2, w - 3, h - 2);
    painter.setPen(light95);
    gdi::line(painter, 2, h - 1, w - 2, h - 1);
    painter.setPen(border);
    gdi::line(painter, 3, 1, w - 3, 1);
    painter.fillRect(QRect(QPoint(3, 2), QPoint(w - 4, h - 3)), color);
}
} // namespace

void PaintEdgeFrame(const QWidget *control, QPainter &painter, const QColor &borderColor, const QColor &color)
{
    const int w = control->width();
    const int h = control->height();
    if (w <= 0 || h <= 0)
        return;
    QImage bitmap(w, h, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::transparent);
    {
        // The inner block ends this painter before the bitmap is drawn from.
        QPainter bitmapPainter(&bitmap);
        PaintParentBackground(control, bitmapPainter);
        drawFrame(bitmapPainter, w, h, borderColor, color);
    }
    painter.save();
    // Intersecting keeps any clip the caller has set, and restore() brings it back.
    painter.setClipRegion(edgeBands(w, h), Qt::IntersectClip);
    painter.drawImage(0, 0, bitmap);
    painter.restore();
}
