#include "realmemo.h"

#include "edgeframe.h"

#include <QEvent>
#include <QPainter>
#include <QTextBlock>

TRealMemo::TRealMemo(QWidget *parent)
    : QPlainTextEdit(parent)
{
    // A plain frame of the drawn frame's width keeps the text area inside it.
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(EdgeFrameWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
}

void TRealMemo::setBorderColor(const QColor &color)
{
    m_borderColor = color;
    update();
}

QStringList TRealMemo::Lines() const
{
    QStringList lines;
    if (document()->isEmpty())
        return lines;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines.append(block.text());
    return lines;
}

void TRealMemo::setLines(const QStringList &lines)
{
    setPlainText(lines.join(QLatin1Char('\n')));
}

// Paint events of the memo itself (not of its text area) paint the frame:
// the standard frame first, then the drawn one over it.
bool TRealMemo::event(QEvent *event)
{
    const bool handled = QPlainTextEdit::event(event);
    if (event->type() == QEvent::Paint) {
        QPainter painter(this);
        PaintEdgeFrame(this, painter, m_borderColor, palette().color(QPalette::Base));
    }
    return handled;
}

void TRealMemo::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        update();
}
