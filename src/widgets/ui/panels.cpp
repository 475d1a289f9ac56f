/*
 * Creates and sets up the fonts, panels and labels that windows are laid out with; the widgets
 * belong to the parent passed in.
 */
#include "panels.h"

#include <QLabel>

QFont PixelFont(const QString &family, int pixelSize, bool bold)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QWidget *ColouredPanel(QWidget *parent, const QString &name, const QRect &geometry, const QColor &color)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(name);
    panel->setGeometry(geometry);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, color);
    panel->setPalette(palette);
    // A plain child widget does not paint its Window colour unless this is on.
    panel->setAutoFillBackground(true);
    return panel;
}

QLabel *WhiteLabel(QWidget *parent, const QString &text, const QRect &geometry, const QFont &font)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The font must be set before sizeHint() is read. An 80 x 13 geometry with a 92 x 11 hint
    // gives 92 x 13.
    label->setGeometry(QRect(geometry.topLeft(), geometry.size().expandedTo(label->sizeHint())));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}

void SetAutoSizedText(QLabel *label, const QString &text)
{
    label->setText(text);
    // Unlike WhiteLabel(), this can also make the label smaller.
    label->adjustSize();
}
