#pragma once

#include <QColor>
#include <QComboBox>

// A combo box whose platform frame is replaced by the drawn two-pixel frame
// of the bordered input controls. Otherwise it is a plain QComboBox.
class TRealComBoBox final : public QComboBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRealComBoBox)

public:
    explicit TRealComBoBox(QWidget *parent = nullptr);

    QColor BorderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QColor m_borderColor { 0x70, 0x70, 0x70 };
};
