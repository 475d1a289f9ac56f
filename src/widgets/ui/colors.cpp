#include "colors.h"

#include <algorithm>

namespace {
// c + (255 - c) * percent / 100, rounded to the nearest integer with halves
// going to the even neighbour, in exact integer arithmetic.
// The parity test belongs to the result, not to the step added: with an odd
// channel an even step gives an odd result.
int lightenChannel(int c, int percent)
{
    const int hundredths = 100 * c + (255 - c) * percent;
    int result = hundredths / 100;
    const int rest = hundredths % 100;
    if (rest > 50 || (rest == 50 && result % 2 != 0))
        ++result;
    return result;
}

int darkenChannel(int c, int percent)
{
    return std::max(0, c - percent * c / 100);
}
} // namespace

QColor LightenColor(const QColor &color, int percent)
{
    const int p = std::clamp(percent, 0, 100);
    const QColor rgb = color.toRgb();
    return QColor(
        lightenChannel(rgb.red(), p), lightenChannel(rgb.green(), p), lightenChannel(rgb.blue(), p));
}

QColor DarkenColor(const QColor &color, int percent)
{
    const int p = std::clamp(percent, 0, 100);
    const QColor rgb = color.toRgb();
    return QColor(darkenChannel(rgb.red(), p), darkenChannel(rgb.green(), p), darkenChannel(rgb.blue(), p));
}
