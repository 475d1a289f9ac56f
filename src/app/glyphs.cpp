#include "glyphs.h"

#include <QPainter>

namespace {
constexpr int GlyphSize = 24;
// The buttons are 21 x 20 with their glyph drawn 4 pixels up and left of
// their inner area, so this square sits in the middle of the button.
const QRect Square(6, 5, 13, 13);

QImage squareGlyph()
{
    QImage image(GlyphSize, GlyphSize, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.drawRect(Square.adjusted(0, 0, -1, -1));
    return image;
}
} // namespace

QImage CloseGlyph()
{
    QImage image = squareGlyph();
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 1));
    const QRect inner = Square.adjusted(3, 3, -4, -4);
    for (int shift = 0; shift < 2; ++shift) {
        painter.drawLine(inner.topLeft() + QPoint(shift, 0), inner.bottomRight() + QPoint(shift, 0));
        painter.drawLine(inner.topRight() + QPoint(shift, 0), inner.bottomLeft() + QPoint(shift, 0));
    }
    return image;
}

QImage MinimiseGlyph()
{
    QImage image = squareGlyph();
    QPainter painter(&image);
    painter.fillRect(QRect(Square.left() + 3, Square.top() + 8, Square.width() - 6, 2), Qt::black);
    return image;
}
