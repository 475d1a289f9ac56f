#pragma once

#include "core/batchinterfaces/batchview.h"
#include "core/conversion/encoderprogress.h"
#include "core/conversion/timeleft.h"

#include <functional>
#include <memory>
#include <optional>
#include <QList>
#include <QString>
#include <vector>

class TFileJob;
class TMediaFacts;

// What the window shows of a running batch besides its rows: the bar, the
// file-name label and the time-left line, each told to the view only when
// it changes. With one job they follow the file that converts; with more,
// the whole batch (the bar over the seconds of all files, the label naming
// every file that converts).
//
// A plain value of the batch driver's; GUI thread only.
class TBatchDisplay
{
public:
    // A file that converts now, as the display sees it.
    struct TFile
    {
        int Position = 0;
        QString Path;
        TEncoderProgress Shown;
        std::optional<double> Speed;
    };
    // The batch at one moment. `Waiting` gives the durations of the files
    // still waiting (nothing for one unknown); it is asked only when needed.
    struct TBatch
    {
        int Jobs = 1;
        int Count = 0;
        QList<TFile> Converting;
        std::function<QList<std::optional<double>>()> Waiting;
        double EndedSeconds = 0;
    };

    TBatchDisplay(IBatchView &view, TMediaFacts &media)
        : m_view(view)
        , m_media(media)
    { }

    // The batch as its jobs stand now: those that convert (neither stopped
    // nor ended), the rows from `firstWaiting` on waiting, with their
    // durations as the store of media facts knows them.
    TBatch Of(const std::vector<std::unique_ptr<TFileJob>> &jobs, int jobsLimit, int firstWaiting,
        double endedSeconds) const;

    // A file starts in a batch of one job: the label names it, the bar
    // starts empty.
    void FileStarts(const QString &path);
    void ShowProgress(const TBatch &batch);
    void ShowFileNames(const TBatch &batch);
    void ShowTimeLeft(const TBatch &batch);
    void ClearTimeLeft();
    void ClearFileNames();
    // The bar empty, its caption as it is.
    void EmptyBar();

private:
    void Show(const TProgressShare &share);

    IBatchView &m_view;
    TMediaFacts &m_media;
    std::optional<TProgressShare> m_shownProgress;
    QString m_shownTimeLeft;
    QString m_shownFileNames;
};
