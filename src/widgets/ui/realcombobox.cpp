#include "realcombobox.h"

#include "edgeframe.h"

#include <QEvent>
#include <QPainter>

TRealComBoBox::TRealComBoBox(QWidget *parent)
    : QComboBox(parent)
{
    setFrame(false);
    setMaxVisibleItems(8);
}

void TRealComBoBox::setBorderColor(const QColor &color)
{
    m_borderColor = color;
    update();
}

// The frame goes over the standard painting after every repaint, so opening
// and closing the list never leaves the platform's look at the edges.
void TRealComBoBox::paintEvent(QPaintEvent *event)
{
    QComboBox::paintEvent(event);
    QPainter painter(this);
    PaintEdgeFrame(this, painter, m_borderColor, palette().color(QPalette::Base));
}

void TRealComBoBox::changeEvent(QEvent *event)
{
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        update();
}
