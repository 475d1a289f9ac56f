#pragma once

#include "core/batchinterfaces/batchview.h"
#include "core/filelist/fileitem.h"
#include "core/filelist/jobstate.h"
#include "userdialogs/userdialogs.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <vector>

// The batch's view and dialogs when there is no window: the rows are the
// files given on the command line, and what the window would show goes to
// the standard streams.
//
// Standard error gets a line for each file that starts and each that ends
// (converted, failed with its reason, skipped with its reason, stopped),
// and, when it is a terminal, a file's percentage at most once a second.
// With `json`, standard output gets one JSON object per line and event:
// "started", "progress" (at most once a second a file), "converted",
// "failed", "skipped" and "stopped", each with "file" and "output", the
// ends with "reason", and those whose encoder ran with "started", "ended"
// (UTC, ISO 8601) and "seconds".
//
// An output that was kept without its check (TJobState::Unchecked) ends with
// "converted", "checked": false and its reason; a checked one has
// "checked": true. Lines on standard error show a control character of a
// file name (a line break) as an escape, so each event stays one line.
//
// Dialogs: warnings and errors are printed on standard error; a question is
// answered No (Cancel where there is no No), so nothing ever waits for a
// person. The rest (the "failed" box, the batch's closing message) says
// nothing that the events have not said.
// `text` with line breaks, tabs and other control characters written as
// escapes (a line break as \n, the escape character as \x1b), for one line
// on a terminal.
QString EscapedForTerminal(const QString &text);

class TConsoleBatch final : public IBatchView, public IUserDialogs
{
public:
    TConsoleBatch(QString profile, bool json, std::FILE *out, std::FILE *err, bool errIsTerminal);

    // A file for the batch: the next row.
    void AddRow(const QString &path, const std::optional<TTimeRange> &range = std::nullopt);
    // A file that never reaches the batch, with its verdict (Failed or
    // Skipped) and reason; reported at once.
    void Reject(const QString &path, TJobState state, const QString &reason);
    // The program is being stopped: the rows still converting are reported
    // stopped with `reason`, those of them among `checked` (whose output was
    // being checked) with `checkedReason`.
    void ReportConvertingStopped(
        const QString &reason, const QStringList &checked = {}, const QString &checkedReason = {});
    // The closing line: how many files converted, failed, were skipped or
    // stopped.
    void PrintSummary() const;

    // Every file given converted, and no error was shown.
    bool AllConverted() const;
    int CountOf(TJobState state) const;
    int ErrorsShown() const { return m_errorsShown; }

    // Called after a row has ended, an error was shown, or the batch ended:
    // the moments after which the batch may be over.
    void SetOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

    // IBatchView
    int FileCount() const override { return int(m_rows.size()); }
    TFileItem FileAt(int index) const override;
    void SelectFile(int index) override { Q_UNUSED(index) }
    QString ChosenProfile() const override { return m_profile; }
    void SetRowState(int index, TJobState state, const QString &reason) override;
    void PartStarted(int index, int part, int parts, const QString &output) override;
    void RowQualityPending(int index) override;
    void SetRowQuality(int index, std::optional<double> score, const QString &text, bool belowFloor) override;
    void PartEnded(int index, int part, int parts, const QString &output, TJobState state,
        const QString &reason) override;
    void ShowJobProgress(int index, double doneSeconds, double totalSeconds) override;
    void SetFileNameLabel(const QString &text) override { Q_UNUSED(text) }
    void SetRemainingLabel(const QString &text) override { Q_UNUSED(text) }
    void ShowProgress(double fraction, const std::optional<QString> &caption) override;
    void ShowLogViewer() override { }
    void BatchEnded(int files, int failed, int poor) override;

    // IUserDialogs
    int showDialog(const QString &message, const QString &title, TMsgDlgType type, TMsgDlgButtons buttons,
        const QStringList &captions) override;
    int showMessageBox(const QString &text, const QString &title, unsigned flags) override;
    void showMessage(const QString &text) override { Q_UNUSED(text) }
    void showError(const QString &text) override;

private:
    struct TRow
    {
        TFileItem Item;
        QString Output;
        TJobState State = TJobState::Waiting;
        QString Reason;
        QDateTime Started;
        QDateTime Ended;
        std::chrono::steady_clock::time_point LastProgress;
        int ShownPercent = -1;
        // A file in parts: how many, and the outputs of those converted.
        int Parts = 0;
        QMap<int, QString> Outputs;
        // Its picture is being measured: its end is told with the score
        // (Ssim, or why there is none in Quality).
        bool QualityPending = false;
        std::optional<double> Ssim;
        QString Quality;
        bool BelowFloor = false;
    };

    void Ended(TRow &row);
    void PrintError(const QString &text);
    void Line(const QString &text) const;
    void Json(const QJsonObject &event) const;
    void Changed() const;

    QString m_profile;
    bool m_json = false;
    std::FILE *m_out = nullptr;
    std::FILE *m_err = nullptr;
    bool m_errIsTerminal = false;
    std::vector<TRow> m_rows;
    // Files that never reached the batch: their states.
    std::vector<TJobState> m_rejected;
    int m_errorsShown = 0;
    std::function<void()> m_onChange;
};
