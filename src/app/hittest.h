#pragma once

#include <QPoint>
#include <QRect>

// What a point of the main window's own surface is: the caption (pressing
// there and moving moves the window) or the client area.
enum class THitTest { Client, Caption };

// The height of the title band at the top of the main window.
inline constexpr int TitleBandHeight = 60;

// The window's answer for `point` (client coordinates): caption inside the
// title band (0, 0, windowWidth, TitleBandHeight) but outside the close
// button's rectangle, client elsewhere. Both rectangles include their left
// and top edges and exclude their right and bottom edges.
THitTest TitleBandHitTest(const QPoint &point, int windowWidth, const QRect &closeButton);
