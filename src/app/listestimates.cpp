/*
 * Works out how large each row's output is likely to be and adds these sizes to those already
 * made, giving one total for the batch. An input's length and streams meet the rates of the row's
 * profile in ExpectedSizeOf; Update puts the texts into the list and signals when the total
 * changes. Finished outputs feed a correction per profile back into later estimates until the next
 * batch starts. Separately, pointing at a row asks the still maker for pictures, which reach the
 * row at once or later through its signal.
 */
#include "listestimates.h"

#include "base/orventoerror.h"
#include "core/media/mediafacts.h"
#include "core/profiles/convertprofiles.h"
#include "core/profiles/encodercommandline.h"
#include "core/stills/stillmaker.h"
#include "widgets/fileinfo/framfileinfo.h"
#include "widgets/filelist/filelistview.h"
#include "widgets/ui/realcombobox.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {
// A row whose output the batch kept, checked or not.
bool HasOutput(TJobState state)
{
    return state == TJobState::Converted || state == TJobState::Unchecked;
}
} // namespace

TListEstimates::TListEstimates(
    TFileListView &list, TFrameFileinfo &panel, TMediaFacts &media, QObject *parent)
    : QObject(parent)
    , m_list(list)
    , m_panel(panel)
    , m_media(media)
{
    // A single-shot timer of zero length fires once when control returns to the event loop, and
    // starting it again while it waits only restarts it. Ten facts arriving in one pass cost one
    // Update, not ten walks over the rows.
    m_update.setSingleShot(true);
    m_update.setInterval(0);
    connect(&m_update, &QTimer::timeout, this, &TListEstimates::Update);
    connect(&m_media, &TMediaFacts::Read, this, [this] { m_update.start(); });
    connect(&m_list, &TFileListView::ToolTipWanted, this, &TListEstimates::ToolTipWanted);
}

void TListEstimates::SetStillMaker(TStillMaker *stills)
{
    m_stills = stills;
    // The unique connection keeps a second call with the same maker from running StillMade twice
    // for one still. Null is allowed: ToolTipWanted then returns early.
    if (m_stills)
        connect(m_stills, &TStillMaker::Made, this, &TListEstimates::StillMade, Qt::UniqueConnection);
}

QString TListEstimates::RowProfile(int row) const
{
    const TJobState state = m_list.RowState(row);
    const QString convertedWith = m_list.ConvertedWith(row);
    // Once a row has left None and Waiting, its recorded profile counts, so a new choice in the
    // panel cannot change its estimate. An empty record falls through to the choice below.
    if (state != TJobState::None && state != TJobState::Waiting && !convertedWith.isEmpty())
        return convertedWith;
    QString chosen = m_panel.ChosenProfile();
    // Before a file is shown the panel has chosen none; the first is the
    // one it will choose.
    if (chosen.isEmpty() && m_panel.ProfileCount() > 0)
        chosen = m_panel.ListBox_Names()->itemText(0);
    return m_list.Item(row).ProfileOr(chosen);
}

std::optional<TOutputRates> TListEstimates::RatesOf(const QString &profile)
{
    if (profile.isEmpty())
        return std::nullopt;
    // A hit may itself hold nothing. Profiles that could not be found or read are remembered too,
    // so the catalogue is not loaded again for each row until ProfileChosen empties the cache.
    const auto found = m_rates.constFind(profile);
    if (found != m_rates.cend())
        return *found;
    std::optional<TOutputRates> rates;
    // A catalogue that cannot be read only costs the estimate: `rates` stays empty and is stored
    // like any other answer, and the error does not travel out through the timer's slot.
    try {
        if (const std::optional<TXMLProfileType> chosen
            = FindProfile(LoadProfilesDef(ProfilesDefPath()), profile))
            rates = OutputRatesOf(*chosen);
    } catch (const OrventoError &) { }
    m_rates.insert(profile, rates);
    return rates;
}

// The input's length (of its range, for a row with one) and streams as the
// store read them; nothing while it is read or when it has no length.
std::optional<TInputFacts> TListEstimates::FactsOf(const TFileItem &item) const
{
    const std::optional<TMediaReading> reading = m_media.Known(item.FullPath());
    // Written as a negated "greater than" so that zero, negative and NaN lengths are all turned
    // away. The dereferences below rely on this test.
    if (!reading || !reading->Streams || !(reading->Duration().value_or(0) > 0))
        return std::nullopt;
    // A range whose length cannot be told counts as 0 seconds, not as the whole input.
    const double seconds
        = item.Range ? item.Range->LengthIn(reading->Duration()).value_or(0) : *reading->Duration();
    return TInputFacts { seconds, reading->Streams->VideoStreams > 0, reading->Streams->AudioStreams > 0 };
}

std::optional<TSizeEstimate> TListEstimates::ExpectedSizeOf(int row)
{
    if (row < 0 || row >= m_list.Count())
        return std::nullopt;
    const TFileItem item = m_list.Item(row);
    const std::optional<TInputFacts> facts = FactsOf(item);
    const QString profile = RowProfile(row);
    const std::optional<TOutputRates> rates = RatesOf(profile);
    if (!facts || !rates)
        return std::nullopt;
    return ExpectedOutputSize(
        *rates, *facts, m_sizeCorrection.Factor(profile), item.TooLong.value_or(TTooLong::Fail));
}

// The total counts what the batch has made and what it is expected to
// make; a file whose length is still being read leaves it unknown.
void TListEstimates::Update()
{
    // A direct call does the work of a waiting one. Stopping the timer also lets IsReadingLengths
    // turn false once no file is pending.
    m_update.stop();
    std::optional<qint64> total = 0;
    for (int row = 0; row < m_list.Count(); ++row) {
        const std::optional<TSizeEstimate> estimate = ExpectedSizeOf(row);
        m_list.SetRowExpectedSize(row, estimate ? ExpectedSizeText(*estimate) : QString());
        const TJobState state = m_list.RowState(row);
        // These rows ended without a kept output: their text is set above, but they add nothing to
        // the total.
        if (state == TJobState::Failed || state == TJobState::Skipped || state == TJobState::Stopped)
            continue;
        const QString file = m_list.Item(row).FullPath();
        if (HasOutput(state)) {
            *total += std::max<qint64>(QFileInfo(OutputPathFor(file)).size(), 0);
            continue;
        }
        // A missing estimate has two meanings. While the file's facts are unknown the whole total
        // is unknown; when they are known but give no estimate (no length, or an unreadable
        // profile), the row is just left out.
        if (estimate && total)
            *total += estimate->Bytes;
        else if (!m_media.Known(file))
            total.reset();
    }
    // An empty list has no total, which differs from a total of 0 bytes in the comparison below.
    const std::optional<qint64> expected = m_list.Count() > 0 ? total : std::nullopt;
    if (expected == m_expectedTotal)
        return;
    m_expectedTotal = expected;
    Q_EMIT TotalChanged();
}

void TListEstimates::Converted(int row)
{
    const QString profile = RowProfile(row);
    const std::optional<TOutputRates> rates = RatesOf(profile);
    const QString file = m_list.Item(row).FullPath();
    const std::optional<TInputFacts> facts = FactsOf(m_list.Item(row));
    // A profile with a size limit teaches nothing, because the limit and not the model shapes its
    // output. The uncorrected model size is recorded, so the factor is not built upon itself. Rows
    // are not redone here; the next Update applies the new factor.
    if (rates && facts && rates->MaxFileSize == 0)
        m_sizeCorrection.Record(
            profile, ModelOutputSize(*rates, *facts), QFileInfo(OutputPathFor(file)).size());
}

void TListEstimates::BatchStarts()
{
    // Cleared before Update, or the new batch's first estimates would still carry the old factors.
    m_sizeCorrection.Clear();
    Update();
}

void TListEstimates::ProfileChosen()
{
    m_rates.clear();
    Update();
}

QString TListEstimates::RemainingText(const QString &timeLeft) const
{
    // Without a time left there is no line to add to, even when the total is known.
    if (timeLeft.isEmpty() || !m_expectedTotal)
        return timeLeft;
    return timeLeft + u" \u00b7 about %1 in all"_s.arg(RoundedSizeText(*m_expectedTotal));
}

bool TListEstimates::IsReadingLengths() const
{
    for (int row = 0; row < m_list.Count(); ++row) {
        if (m_media.IsPending(m_list.Item(row).FullPath()))
            return true;
    }
    // A waiting timer means that facts have arrived which the rows and the total do not show yet,
    // so this still counts as reading.
    return m_update.isActive();
}

// The stills the row's tooltip shows: those cached go in at once, the others
// follow when they are made.
void TListEstimates::ToolTipWanted(int row)
{
    if (!m_stills || row < 0 || row >= m_list.Count())
        return;
    const QString file = m_list.Item(row).FullPath();
    if (const std::optional<QString> still = m_stills->Request(file))
        m_list.SetRowInputStill(row, *still);
    // Only a row whose output was kept asks for an output still; a file that merely lies at a
    // waiting row's output path is not shown as its result.
    if (HasOutput(m_list.RowState(row))) {
        const QString output = OutputPathFor(file);
        if (const std::optional<QString> still = m_stills->Request(output))
            m_list.SetRowOutputStill(row, *still, RoundedSizeText(QFileInfo(output).size()));
    }
}

void TListEstimates::StillMade(const QString &path, const QString &still)
{
    // The still comes back with a path and no row number, since rows may have moved or gone
    // meanwhile. The whole list is searched, so a file listed twice gets its still in both rows.
    for (int row = 0; row < m_list.Count(); ++row) {
        const QString file = m_list.Item(row).FullPath();
        if (file == path)
            m_list.SetRowInputStill(row, still);
        else if (OutputPathFor(file) == path && HasOutput(m_list.RowState(row)))
            m_list.SetRowOutputStill(row, still, RoundedSizeText(QFileInfo(path).size()));
    }
}
