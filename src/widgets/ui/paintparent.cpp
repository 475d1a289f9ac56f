#include "paintparent.h"

#include <QPainter>
#include <QWidget>

namespace {
// A child that does not fill its own background shows its parent through it,
// so the parent's background has to come from further up.
bool drawsOwnBackground(const QWidget *widget)
{
    return widget->isWindow() || widget->autoFillBackground()
        || widget->testAttribute(Qt::WA_OpaquePaintEvent);
}

// Renders the part `area` (parent coordinates) of the parent into a painter
// whose coordinates are the parent's.
void renderParent(const QWidget *parent, QPainter &painter, const QRect &area)
{
    const QRect visible = area & parent->rect();
    if (visible.isEmpty())
        return;
    QWidget::RenderFlags flags;
    if (drawsOwnBackground(parent))
        flags = QWidget::DrawWindowBackground;
    else
        painter.drawImage(visible.topLeft(), ParentBackground(parent, visible));
    const_cast<QWidget *>(parent)->render(&painter, visible.topLeft(), QRegion(visible), flags);
}

// Renders, in stacking order, the visible siblings below `control` that
// overlap `area` (parent coordinates), children included.
void renderSiblingsBelow(const QWidget *control, QPainter &painter, const QRect &area)
{
    for (QObject *object : control->parentWidget()->children()) {
        if (object == control)
            break;
        auto *sibling = qobject_cast<QWidget *>(object);
        if (!sibling || sibling->isWindow() || sibling->isHidden())
            continue;
        const QRect overlap = area & sibling->geometry();
        if (overlap.isEmpty())
            continue;
        sibling->render(
            &painter, overlap.topLeft(), QRegion(overlap.translated(-sibling->pos())), QWidget::DrawChildren);
    }
}
} // namespace

QImage ParentBackground(const QWidget *control, const QRect &area)
{
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QWidget *parent = control->parentWidget();
    if (!parent || area.isEmpty() || control->isWindow())
        return image;
    const QRect inParent = area.translated(control->pos());
    QPainter painter(&image);
    painter.translate(-inParent.topLeft());
    painter.setClipRect(parent->rect());
    renderParent(parent, painter, inParent);
    renderSiblingsBelow(control, painter, inParent);
    return image;
}

void PaintParentBackground(const QWidget *control, QPainter &painter, const QRect &area)
{
    if (!control->parentWidget() || control->isWindow())
        return;
    const QRect source = area.isEmpty() ? control->rect() : area;
    painter.drawImage(QPoint(0, 0), ParentBackground(control, source));
}
