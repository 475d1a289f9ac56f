#pragma once

#include "core/estimate/sizeestimate.h"

#include <optional>
#include <QHash>
#include <QObject>
#include <QTimer>

class TFileListView;
class TFrameFileinfo;
class TMediaFacts;
class TStillMaker;

// What the list's tooltips say of each row's output before and after it is
// made: the expected size under the profile the row converts with (from its
// input's length in the program's store of media facts), corrected by the
// outputs of the running batch, and the batch's expected total for the
// time-left line; and the stills of input and output, asked of the stills'
// maker when the user points at a row.
//
// The catalogue is read once per profile asked for; a choice in the panel
// reads it anew (ProfileChosen). GUI thread only.
class TListEstimates final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TListEstimates)

public:
    TListEstimates(TFileListView &list, TFrameFileinfo &panel, TMediaFacts &media, QObject *parent = nullptr);

    void SetStillMaker(TStillMaker *stills);
    // A row that has started converts with the profile it started with; a
    // waiting one with its own, or the panel's as it stands now.
    QString RowProfile(int row) const;
    // The expected size of the row's output, corrected by the outputs of this
    // batch; nothing while its input's length is being read or when it has
    // none.
    std::optional<TSizeEstimate> ExpectedSizeOf(int row);
    // Every row's text and the batch's total, anew.
    void Update();
    // The row's file has converted: what its output weighs against the
    // model teaches the estimates of the files to come with its profile.
    void Converted(int row);
    // A batch starts: what the last one taught is forgotten.
    void BatchStarts();
    void ProfileChosen();
    // The time-left line with the batch's expected total added.
    QString RemainingText(const QString &timeLeft) const;
    // The lengths of the list's files are being read.
    bool IsReadingLengths() const;
    // The user points at `row`: its stills, cached ones at once.
    void ToolTipWanted(int row);

Q_SIGNALS:
    // The batch's expected total changed: the time-left line shows it.
    void TotalChanged();

private:
    std::optional<TOutputRates> RatesOf(const QString &profile);
    std::optional<TInputFacts> FactsOf(const TFileItem &item) const;
    void StillMade(const QString &path, const QString &still);

    TFileListView &m_list;
    TFrameFileinfo &m_panel;
    TMediaFacts &m_media;
    TStillMaker *m_stills = nullptr;
    // The rates of each profile asked for (nothing: unreadable).
    QHash<QString, std::optional<TOutputRates>> m_rates;
    TSizeCorrection m_sizeCorrection;
    std::optional<qint64> m_expectedTotal;
    // Lengths come one by one: the rows are redone once for several.
    QTimer m_update;
};
