#include "hittest.h"

namespace {
// QRect::contains counts the right and bottom edges (x + width - 1) in, as
// this rule wants, but an empty rectangle contains nothing.
bool inside(const QPoint &point, int left, int top, int right, int bottom)
{
    return point.x() >= left && point.x() < right && point.y() >= top && point.y() < bottom;
}
} // namespace

THitTest TitleBandHitTest(const QPoint &point, int windowWidth, const QRect &closeButton)
{
    const bool inBand = inside(point, 0, 0, windowWidth, TitleBandHeight);
    const bool onClose = inside(point, closeButton.left(), closeButton.top(),
        closeButton.left() + closeButton.width(), closeButton.top() + closeButton.height());
    return inBand && !onClose ? THitTest::Caption : THitTest::Client;
}
