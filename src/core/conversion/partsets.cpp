/*
 * Keeps the books for files that are converted in several parts and gives one verdict for each
 * file. Add queues the parts of a row, TakeNext hands them out in that order and counts them as
 * started, and PartEnded must follow once for each part taken. Finished work files are held in the
 * row's set until no part runs or waits; Close then moves them to their names or reports the
 * failure. The first failure decides for the whole file, and DropWaiting turns the open sets into
 * stopped ones.
 */
#include "partsets.h"

#include "core/profiles/encodercommandline.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

QString TPartSets::PartOutput(const QString &input, int part, int parts)
{
    const QString whole = OutputPathFor(input);
    // OutputPathFor has to end in a four-character extension, which is cut off here: "clip.3gp"
    // becomes "clip (1 of 3).3gp". The arguments are filled into the literal alone, so a "%1" in
    // the file's name stays as it is.
    return whole.chopped(4) + u" (%1 of %2).3gp"_s.arg(part).arg(parts);
}

QStringList TPartSets::PartOutputs(const QString &input, int parts)
{
    QStringList outputs;
    for (int part = 1; part <= parts; ++part)
        outputs.append(PartOutput(input, part, parts));
    return outputs;
}

void TPartSets::Add(int row, const TFileItem &item, const TXMLProfileType &profile,
    const QList<TTimeRange> &ranges, bool replace, qint64 limit)
{
    TSet &set = m_sets[row];
    set = TSet();
    set.Ranges = ranges;
    set.Profile = profile;
    set.SizeLimit = limit;
    set.Parts = int(ranges.size());
    set.Replace = replace;
    // One empty slot for each part, filled by part number, so the order in which parts finish does
    // not change the order of the outputs.
    set.Done.resize(std::size_t(ranges.size()));
    for (int part = 1; part <= set.Parts; ++part) {
        TPart waiting(profile);
        waiting.Row = row;
        waiting.Item = item;
        waiting.Part = part;
        waiting.Parts = set.Parts;
        waiting.Range = ranges.at(part - 1);
        waiting.Output = PartOutput(item.FullPath(), part, set.Parts);
        waiting.Replace = replace;
        m_waiting.push_back(std::move(waiting));
    }
}

QList<std::optional<double>> TPartSets::WaitingSeconds() const
{
    QList<std::optional<double>> seconds;
    for (const TPart &part : m_waiting)
        seconds.append(part.Range.LengthIn(std::nullopt));
    return seconds;
}

TPartSets::TPart TPartSets::TakeNext()
{
    // Call only when HasWaiting() is true; taking the front of an empty deque is undefined.
    TPart part = std::move(m_waiting.front());
    m_waiting.pop_front();
    ++m_sets[part.Row].Started;
    return part;
}

TPartSets::TOutcome TPartSets::PartEnded(
    int row, int part, TJobState state, const QString &reason, bool notTheInput, TWorkFile work)
{
    const auto found = m_sets.find(row);
    // A part may still report after Clear has dropped its set; it gets an Open outcome and changes
    // nothing.
    if (found == m_sets.end())
        return {};
    TSet &set = found->second;
    ++set.Ended;
    TOutcome outcome;
    const bool kept = state == TJobState::Converted || state == TJobState::Unchecked;
    // A part that converts after another has failed enters neither branch: it is counted as ended,
    // but its work file is not kept.
    if (kept && !set.Failure) {
        set.Done[std::size_t(part - 1)] = std::move(work);
        set.Unchecked = set.Unchecked || state == TJobState::Unchecked;
    } else if (!kept && !set.Failure) {
        // The first part that did not convert decides; the parts still
        // waiting never start.
        set.Failure = state;
        set.NotTheInput = notTheInput;
        // A failure reads like "part 2 of 3: ...", while a stop keeps its reason unchanged. The
        // reason is filled in last, so percent signs in it are not taken for placeholders.
        set.Reason = state == TJobState::Stopped
            ? reason
            : u"part %1 of %2: %3"_s.arg(part).arg(set.Parts).arg(reason);
        std::erase_if(m_waiting, [row](const TPart &waiting) { return waiting.Row == row; });
        set.Done.clear();
        outcome.State = TOutcome::TState::Failing;
    }
    const bool waiting = std::any_of(
        m_waiting.begin(), m_waiting.end(), [row](const TPart &part) { return part.Row == row; });
    // Both tests are needed. With three parts on one runner, part 1 ends with Ended and Started
    // both 1, and only the waiting parts keep the set open. If the failing part was the last one
    // running, Close replaces Failing with the final verdict.
    if (set.Ended < set.Started || waiting)
        return outcome;
    // set refers into the map, so it must be closed before its entry is erased.
    outcome = Close(row, set);
    m_sets.erase(found);
    return outcome;
}

// Every part has ended: the file's verdict, and the parts in their places.
TPartSets::TOutcome TPartSets::Close(int row, TSet &set)
{
    Q_UNUSED(row)
    TOutcome outcome;
    if (set.Failure) {
        outcome.State
            = *set.Failure == TJobState::Stopped ? TOutcome::TState::Stopped : TOutcome::TState::Failed;
        outcome.Reason = set.Reason;
        outcome.NotTheInput = set.NotTheInput;
        return outcome;
    }
    outcome.Unchecked = set.Unchecked;
    QStringList placed;
    // Without a failure each slot holds a work file by now, so the optionals can be used
    // unchecked. A successful move continues the loop; the other two results leave the switch and
    // reach the rollback below.
    for (std::optional<TWorkFile> &work : set.Done) {
        QString error;
        const QString name = QFileInfo(work->Target()).fileName();
        switch (work->MoveIntoPlace(set.Replace, &error)) {
        case TWorkFile::TPlace::Moved:
            placed.append(work->Target());
            continue;
        case TWorkFile::TPlace::Occupied:
            outcome.Reason = u"%1 appeared while it was converted, and was not replaced"_s.arg(name);
            break;
        case TWorkFile::TPlace::Failed:
            outcome.Reason = u"%1 cannot be put in its place: %2"_s.arg(name, error);
            break;
        }
        // The parts are one file: those already in place go again.
        for (const QString &path : std::as_const(placed))
            QFile::remove(path);
        outcome.State = TOutcome::TState::Failed;
        outcome.NotTheInput = true;
        return outcome;
    }
    outcome.State = TOutcome::TState::Converted;
    outcome.Outputs = placed;
    outcome.Ranges = set.Ranges;
    outcome.Profile = set.Profile;
    outcome.SizeLimit = set.SizeLimit;
    // Three parts give "3 parts: clip (1 of 3).3gp … clip (3 of 3).3gp"; a single part is named
    // once.
    outcome.Reason = u"%1 parts: %2"_s.arg(placed.size())
                         .arg(QFileInfo(placed.constFirst()).fileName()
                             + (placed.size() > 1 ? u" \u2026 "_s + QFileInfo(placed.constLast()).fileName()
                                                  : QString()));
    return outcome;
}

QList<int> TPartSets::DropWaiting()
{
    m_waiting.clear();
    QList<int> over;
    for (auto it = m_sets.begin(); it != m_sets.end();) {
        TSet &set = it->second;
        // A failure already recorded is kept, so the file still ends as failed and not as stopped.
        if (!set.Failure) {
            set.Failure = TJobState::Stopped;
            set.Done.clear();
        }
        // Also true for a set of which no part was started (0 and 0). A set with running parts
        // stays, and PartEnded closes it when the last of them ends.
        if (set.Ended == set.Started) {
            over.append(it->first);
            it = m_sets.erase(it);
        } else {
            ++it;
        }
    }
    return over;
}

void TPartSets::Clear()
{
    m_waiting.clear();
    m_sets.clear();
}
