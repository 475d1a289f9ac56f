#pragma once

#include <QImage>

// The pictures of the main window's two glyph buttons: 24 x 24 pixels on
// white, whose bottom-left pixel (white) the buttons draw as transparent. The
// outline is a black square centred where the buttons show their glyph.

// A black diagonal cross in the square: the close button.
QImage CloseGlyph();
// A black horizontal bar in the square: the minimise button.
QImage MinimiseGlyph();
