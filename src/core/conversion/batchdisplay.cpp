/*
 * Turns a snapshot of the running batch into the progress bar, the file-name label and the
 * time-left line. The driver takes the snapshot with Of and hands it to the Show methods, which
 * compute a share or a text and compare it with what the view was last told, so that repeats go no
 * further. Emptying or clearing a display also wipes that memory, otherwise the next equal value
 * would be dropped.
 */
#include "batchdisplay.h"

#include "core/conversion/filejob.h"
#include "core/media/mediafacts.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace {
// A share is told again once it moved by this much: no bar shows less.
constexpr double ShareStep = 0.001;

TBatchTimeInput TimeInputOf(const TBatchDisplay::TBatch &batch)
{
    TBatchTimeInput input;
    input.Count = batch.Count;
    for (const TBatchDisplay::TFile &file : batch.Converting) {
        input.Running.append({ file.Position, file.Shown.DoneSeconds, file.Shown.TotalSeconds, file.Speed });
        // Rows may leave the list while their files convert: with 2 rows left and a file at
        // position 5, the count is 5, never less than a running position.
        input.Count = std::max(input.Count, file.Position);
    }
    input.WaitingSeconds = batch.Waiting ? batch.Waiting() : QList<std::optional<double>>();
    input.EndedSeconds = batch.EndedSeconds;
    return input;
}
} // namespace

TBatchDisplay::TBatch TBatchDisplay::Of(const std::vector<std::unique_ptr<TFileJob>> &jobs, int jobsLimit,
    int firstWaiting, double endedSeconds) const
{
    TBatch batch;
    batch.Jobs = jobsLimit;
    batch.Count = m_view.FileCount();
    for (const auto &job : jobs) {
        if (job->IsEncoding() && !job->IsStopped())
            batch.Converting.append(
                { job->Position, job->FullPath(), job->ShownProgress(), job->Speed().Speed });
    }
    // Runs only when called, so it reads the rows as they are then, from the start row fixed here;
    // it holds `this` and must not outlive the display.
    batch.Waiting = [this, firstWaiting] {
        QList<std::optional<double>> waiting;
        // The driver's index is -1 once a batch is cancelled; rows start at 0.
        for (int row = std::max(firstWaiting, 0); row < m_view.FileCount(); ++row) {
            // A row with a range converts only its length.
            const TFileItem item = m_view.FileAt(row);
            const std::optional<double> seconds = m_media.KnownDuration(item.FullPath());
            waiting.append(item.Range ? item.Range->LengthIn(seconds) : seconds);
        }
        return waiting;
    };
    batch.EndedSeconds = endedSeconds;
    return batch;
}

void TBatchDisplay::FileStarts(const QString &path)
{
    m_view.SetFileNameLabel(path);
    // Must come before Show, which would otherwise drop the empty share if the bar already stood
    // there.
    m_shownProgress.reset();
    TEncoderProgress none;
    Show(ResetEncoderProgress(none));
}

// One job: the file's bar, as the encoder's report moves it. More: the
// batch's, over the seconds of all its files.
void TBatchDisplay::ShowProgress(const TBatch &batch)
{
    if (batch.Converting.isEmpty())
        return;
    const std::optional<TProgressShare> share = batch.Jobs == 1
        ? EncoderProgressShare(batch.Converting.first().Shown)
        : BatchProgressShare(TimeInputOf(batch));
    if (share)
        Show(*share);
}

void TBatchDisplay::Show(const TProgressShare &share)
{
    // Measured from the last share told, not the last computed, so small moves add up: after
    // 0.5000, 0.5004 and 0.5008 are dropped and 0.5012 is told. A new caption passes at once.
    if (m_shownProgress && m_shownProgress->Caption == share.Caption
        && std::abs(m_shownProgress->Fraction - share.Fraction) < ShareStep)
        return;
    m_shownProgress = share;
    m_view.ShowProgress(share.Fraction, share.Caption);
}

void TBatchDisplay::EmptyBar()
{
    m_shownProgress.reset();
    m_view.ShowProgress(0, std::nullopt);
}

// With more than one job the label names every file that converts.
void TBatchDisplay::ShowFileNames(const TBatch &batch)
{
    if (batch.Jobs == 1)
        return;
    QStringList names;
    for (const TFile &file : batch.Converting)
        names << file.Path;
    const QString text = names.join(u"; "_s);
    // Between two files nothing converts; the label then keeps its last names until
    // ClearFileNames.
    if (names.isEmpty() || text == m_shownFileNames)
        return;
    m_shownFileNames = text;
    m_view.SetFileNameLabel(text);
}

void TBatchDisplay::ClearFileNames()
{
    m_shownFileNames.clear();
    m_view.SetFileNameLabel(QString());
}

void TBatchDisplay::ShowTimeLeft(const TBatch &batch)
{
    // With nothing converting the last estimate stays until ClearTimeLeft.
    if (batch.Converting.isEmpty())
        return;
    QString text;
    if (batch.Jobs == 1) {
        const TFile &file = batch.Converting.first();
        TTimeLeftInput input;
        input.Position = file.Position;
        input.Count = std::max(batch.Count, input.Position);
        input.DoneSeconds = file.Shown.DoneSeconds;
        input.TotalSeconds = file.Shown.TotalSeconds;
        input.Speed = file.Speed;
        // The waiting files matter only once there is an estimate to add to.
        if (input.Speed && input.TotalSeconds > 0 && batch.Waiting)
            input.WaitingSeconds = batch.Waiting();
        text = TimeLeftText(input);
    } else {
        text = BatchTimeLeftText(TimeInputOf(batch));
    }
    if (text == m_shownTimeLeft)
        return;
    m_shownTimeLeft = text;
    m_view.SetRemainingLabel(text);
}

void TBatchDisplay::ClearTimeLeft()
{
    m_shownTimeLeft.clear();
    m_view.SetRemainingLabel(QString());
}
