#pragma once

#include <QColor>

// Colour arithmetic of the drawn controls. Both functions are pure: the
// nearest colour that a true-colour device can show is the colour itself,
// so no drawing surface is involved. The result is always opaque.

// Moves each of red, green and blue toward 255 by percent of the distance,
// rounding halves to even. percent is clamped to 0..100.
QColor LightenColor(const QColor &color, int percent);

// Takes percent of each of red, green and blue away (integer division).
// percent is clamped to 0..100.
QColor DarkenColor(const QColor &color, int percent);
