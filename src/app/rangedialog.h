#pragma once

#include "core/filelist/fileitem.h"

#include <optional>
#include <QDialog>
#include <QPointer>
#include <QTimer>

class QLabel;
class QLineEdit;
class QProcess;
class QPushButton;
class QSlider;

// "Set range…": the stretch of a row's file to convert, its start and end
// typed as m:ss (or seconds, or h:mm:ss) or picked with a slider, each with
// a still of that moment beside it, so the user sees where the clip starts
// and ends. An empty end is the file's end; "Whole clip" takes the range
// away. OK is enabled only for a range that can be converted: a start
// before the end (and before the file's end, when its length is known).
//
// The stills are made by the encoder, a child process with its arguments
// (no shell; the file is one argument), one at a time per side, a moment
// after the last change; a newer one ends the older. GUI thread only.
class TRangeDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRangeDialog)

public:
    TRangeDialog(QString path, std::optional<double> duration, const std::optional<TTimeRange> &range,
        QString encoder, QWidget *parent = nullptr);
    ~TRangeDialog() override;

    // What was chosen: nothing for the whole clip.
    std::optional<TTimeRange> Range() const;
    // Why OK is disabled; empty when it is not.
    QString Problem() const;

    QLineEdit *StartEdit() const { return m_start.Edit; }
    QLineEdit *EndEdit() const { return m_end.Edit; }
    QPushButton *OkButton() const { return m_ok; }
    QPushButton *WholeClipButton() const { return m_whole; }
    // The still shown beside the start or the end; null before one came.
    QPixmap StartStill() const;
    QPixmap EndStill() const;

private:
    struct TSide
    {
        QLineEdit *Edit = nullptr;
        QSlider *Slider = nullptr;
        QLabel *Still = nullptr;
        QTimer Wait;
        QPointer<QProcess> Encoder;
    };

    void BuildSide(TSide &side, const QString &caption, const std::optional<double> &seconds, int row);
    void Changed(TSide &side);
    void MakeStill(TSide &side);
    void Validate();

    QString m_path;
    std::optional<double> m_duration;
    QString m_encoder;
    TSide m_start;
    TSide m_end;
    QLabel *m_problem = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_whole = nullptr;
    bool m_wholeClip = false;
};
