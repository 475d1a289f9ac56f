#pragma once

#include <QDialog>

class TRealButton;
class TRealMemo;

// The log viewer: a modal window showing the lines of Log.txt, with "Clear"
// (empties the memo and the file, the window stays open) and "OK" (closes
// with modal result 1). The close box closes with modal result 2. It reads
// the file when it is created; a file that cannot be read is reported in the
// error box and the viewer opens empty.
class TFrm_ViewLog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrm_ViewLog)

public:
    explicit TFrm_ViewLog(QWidget *parent = nullptr);

    TRealMemo *MemoLog() const { return m_memoLog; }
    TRealButton *RealButton1() const { return m_realButton1; }
    TRealButton *RealButton3() const { return m_realButton3; }

    void reject() override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormCreate();
    void RealButton1Click();

    QWidget *m_panel1;
    QWidget *m_panel3;
    TRealMemo *m_memoLog;
    TRealButton *m_realButton1;
    TRealButton *m_realButton3;
};

// Shows a new log viewer modally, without an owner, and destroys it when it
// closes.
void ShowLogViewer();
