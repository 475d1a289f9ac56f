#pragma once

#include <QColor>
#include <QRect>
#include <QString>

class QFont;
class QLabel;
class QWidget;

// The plain pieces the program's windows are laid out with: flat coloured
// panels and bands, and labels in a face given in pixels.

// A font of `family` whose characters are `pixelSize` pixels high.
QFont PixelFont(const QString &family, int pixelSize, bool bold = false);

// A flat panel filled with `color`, at `geometry` in its parent.
QWidget *ColouredPanel(QWidget *parent, const QString &name, const QRect &geometry, const QColor &color);

// A white label at `geometry` that grows to its text, since the face that
// stands in for the designed one may be wider.
QLabel *WhiteLabel(QWidget *parent, const QString &text, const QRect &geometry, const QFont &font);

// Sets the text of a label that is sized to its text.
void SetAutoSizedText(QLabel *label, const QString &text);
