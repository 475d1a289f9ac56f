#pragma once

#include "base/workfile.h"
#include "core/filelist/fileitem.h"
#include "core/filelist/jobstate.h"

#include <optional>
#include <QString>

// What the batch needs of the main window: the list's rows, the selection
// (which makes the information panel show the row), the profile chosen in
// the panel, each row's state, and the labels and the bar of the progress
// display.
class IBatchView
{
public:
    virtual ~IBatchView() = default;

    // The rows of the file list, in list order.
    virtual int FileCount() const = 0;

    virtual TFileItem FileAt(int index) const = 0;
    // Selects the row (or none for -1) and follows the selection as a click
    // into the list does: the panel shows the row's file and is enabled, or
    // shows nothing and is disabled.
    virtual void SelectFile(int index) = 0;
    // The name of the profile chosen in the panel now; empty when none is.
    // Throws OrventoError, saying why and naming the catalogue, when the
    // catalogue offers no profile to choose.
    virtual QString ChosenProfile() const = 0;
    // A row's job: its state at a glance and, as its tooltip, the reason of
    // its result.
    virtual void SetRowState(int index, TJobState state, const QString &reason) = 0;
    // The profile a row's file converts with, read when its turn came (its
    // own, or the one chosen in the panel then): told before the row turns
    // Converting.
    virtual void RowStartedWith(int index, const QString &profile)
    {
        Q_UNUSED(index)
        Q_UNUSED(profile)
    }
    // A converting row's encoder has reported a new position: the seconds
    // of its input done, and of all of it (0 while unknown). The window's
    // bar needs none of it (ShowProgress); a view that follows each file
    // may.
    virtual void ShowJobProgress(int index, double doneSeconds, double totalSeconds)
    {
        Q_UNUSED(index)
        Q_UNUSED(doneSeconds)
        Q_UNUSED(totalSeconds)
    }

    // A part of a row's file (a clip too long for its limit, cut into
    // parts) has started, or ended converted, failed or stopped, with its
    // output; the row's own state tells the file's.
    virtual void PartStarted(int index, int part, int parts, const QString &output)
    {
        Q_UNUSED(index)
        Q_UNUSED(part)
        Q_UNUSED(parts)
        Q_UNUSED(output)
    }
    virtual void PartEnded(
        int index, int part, int parts, const QString &output, TJobState state, const QString &reason)
    {
        Q_UNUSED(index)
        Q_UNUSED(part)
        Q_UNUSED(parts)
        Q_UNUSED(output)
        Q_UNUSED(state)
        Q_UNUSED(reason)
    }

    // A converted row's picture is being measured (its score follows), and
    // its score: the number (nothing when it could not be measured), the
    // text for the user ("picture: 0.93, fair", or why there is none), and
    // whether it is under the batch's floor.
    virtual void RowQualityPending(int index) { Q_UNUSED(index) }
    virtual void SetRowQuality(int index, std::optional<double> score, const QString &text, bool belowFloor)
    {
        Q_UNUSED(index)
        Q_UNUSED(score)
        Q_UNUSED(text)
        Q_UNUSED(belowFloor)
    }

    // The hidden file a converting row's output is made in until it is
    // judged (a journal keeps it, so that a crash leaves nothing behind).
    virtual void SetRowWorkFile(int index, const TWorkFileRecord &work)
    {
        Q_UNUSED(index)
        Q_UNUSED(work)
    }

    virtual void SetFileNameLabel(const QString &text) = 0;
    // The time-left line while a batch runs; empty otherwise.
    virtual void SetRemainingLabel(const QString &text) = 0;
    // The filled share of the bar (0 to 1; ProgressBarWidth draws it on a
    // frame of pixels), and its caption when given. Told when the share
    // moves by a thousandth or the caption changes.
    virtual void ShowProgress(double fraction, const std::optional<QString> &caption) = 0;

    // A batch has begun (true), or is over however it ended (false): its
    // report, Stop, a Cancel, a start that failed, the program's end.
    virtual void BatchActive(bool active) { Q_UNUSED(active) }

    // Opens the log viewer on Log.txt and returns when it is closed.
    virtual void ShowLogViewer() = 0;

    // A batch has run to its end: called once, before the end-of-batch
    // report's dialogs, with the number of files this batch judged (whose
    // encoder ended; skipped rows are not counted), how many of them
    // failed, and how many outputs' pictures scored under the floor. A batch of nothing to convert (an empty
    // list, every row skipped) ends with 0 files. Not called for a batch that Stop or a Cancel ended, nor for
    // one whose first file could not start, nor for one that another batch took over. ErrorLog is no measure
    // of this: the Encode command does not empty it.
    virtual void BatchEnded(int files, int failed, int poor) = 0;
};
