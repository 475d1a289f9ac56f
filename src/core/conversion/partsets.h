#pragma once

#include "base/workfile.h"
#include "core/filelist/fileitem.h"
#include "core/filelist/jobstate.h"
#include "core/profiles/convertprofiles.h"

#include <deque>
#include <map>
#include <optional>
#include <QString>
#include <QStringList>
#include <vector>

// The files of a batch converted in parts ("clip (1 of 3).3gp", ...): a
// clip too long for its size limit is cut into parts that each fit, and
// each part is converted as a file of its own, on a runner of its own, so
// that two parts may encode at once. The file's verdict waits for all its
// parts: converted parts stay in their work files until every part is, then
// take their names together; a part that fails fails the file, and its
// other parts go (those that run are to be stopped by the batch, those that
// wait never start).
//
// GUI thread only; knows nothing of processes or the batch's view.
class TPartSets
{
public:
    // A part waiting for a runner.
    struct TPart
    {
        explicit TPart(TXMLProfileType profile)
            : Profile(std::move(profile))
        { }

        int Row = 0;
        TFileItem Item;
        TXMLProfileType Profile;
        int Part = 0;
        int Parts = 0;
        TTimeRange Range;
        QString Output;
        // The user chose to replace what is at the parts' names.
        bool Replace = false;
    };

    // Where a file's parts go: beside its output, "NAME (1 of 3).3gp".
    static QString PartOutput(const QString &input, int part, int parts);
    static QStringList PartOutputs(const QString &input, int parts);

    // The parts of the file at `row`, to start before any later row.
    void Add(int row, const TFileItem &item, const TXMLProfileType &profile, const QList<TTimeRange> &ranges,
        bool replace, qint64 limit = 0);
    bool HasWaiting() const { return !m_waiting.empty(); }
    // The lengths of the parts that wait (nothing for a last part whose end
    // is the clip's, of unknown length).
    QList<std::optional<double>> WaitingSeconds() const;
    // The next part to start; it counts as started.
    TPart TakeNext();
    // Whether the file at `row` is converted in parts that have not all
    // ended.
    bool IsOpen(int row) const { return m_sets.count(row) > 0; }

    // How a file in parts stands after one of them ended.
    struct TOutcome
    {
        enum class TState {
            // Other parts still run or wait.
            Open,
            // The first failure of one part: the others are to be stopped.
            Failing,
            // Every part has ended: the file's verdict.
            Converted,
            Failed,
            Stopped,
        };
        TState State = TState::Open;
        QString Reason;
        // A converted file one of whose parts was kept without its check; a
        // failure that says nothing against the input.
        bool Unchecked = false;
        bool NotTheInput = false;
        // A converted file's parts' stretches of the input, its profile and
        // its size limit.
        QList<TTimeRange> Ranges;
        std::optional<TXMLProfileType> Profile;
        qint64 SizeLimit = 0;
        // The parts' outputs in order, for a converted file.
        QStringList Outputs;
    };
    // The part `part` of the file at `row` ended with `state` and `reason`
    // (`notTheInput`: a failure that says nothing against the input);
    // `work` holds the output of a part converted or kept without its
    // check. Once every part has ended so, the parts take their names
    // (onto free names, or what the user chose to replace): one that
    // cannot fails the file, and the others go again.
    TOutcome PartEnded(
        int row, int part, TJobState state, const QString &reason, bool notTheInput, TWorkFile work);

    // Stop: no part waits any more, and the parts that run end the file as
    // stopped. Returns the rows whose files are thereby over (no part of
    // theirs runs).
    QList<int> DropWaiting();
    // The batch is over however it ended: the work files held go.
    void Clear();

private:
    struct TSet
    {
        int Parts = 0;
        int Started = 0;
        int Ended = 0;
        bool Replace = false;
        std::vector<std::optional<TWorkFile>> Done;
        std::optional<TJobState> Failure;
        QString Reason;
        bool NotTheInput = false;
        bool Unchecked = false;
        QList<TTimeRange> Ranges;
        std::optional<TXMLProfileType> Profile;
        qint64 SizeLimit = 0;
    };
    TOutcome Close(int row, TSet &set);

    std::deque<TPart> m_waiting;
    std::map<int, TSet> m_sets;
};
