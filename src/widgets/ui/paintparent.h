#pragma once

#include <QImage>
#include <QRect>

class QPainter;
class QWidget;

// What lies behind a control: its parent's background and painting, and the
// siblings stacked below it, as they show through the given area of the
// control (control coordinates). Areas outside the parent and a control
// without a parent come out transparent. The control itself and the
// siblings above it are never drawn, so a control may call this from its own
// paint handler.
QImage ParentBackground(const QWidget *control, const QRect &area);

// Draws ParentBackground(control, area) with its top-left corner at the
// painter's origin; does nothing for a control without a parent. An empty
// area means the whole control.
void PaintParentBackground(const QWidget *control, QPainter &painter, const QRect &area = {});
