#pragma once

#include <QColor>
#include <QPlainTextEdit>

// A multi-line text box without scroll bars whose long lines wrap, framed by
// the drawn two-pixel frame of the bordered input controls. The text area
// lies inside the frame, so painting the frame never touches the text.
class TRealMemo final : public QPlainTextEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRealMemo)

public:
    explicit TRealMemo(QWidget *parent = nullptr);

    QColor BorderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);

    // The memo's text as lines, and replacing it by lines.
    QStringList Lines() const;
    void setLines(const QStringList &lines);

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QColor m_borderColor { 0x70, 0x70, 0x70 };
};
