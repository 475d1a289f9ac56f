#pragma once

#include "core/conversion/outputcheck.h"

#include <cstdint>
#include <QString>

class IBatchView;
class IRecompressor;
class IUserDialogs;
class TErrorLog;

// What a batch reports of its files: each failure as it comes (its line in
// the error log, then its "failed" box while the other encoders go on, then
// the re-compression of its input, unless the failure says nothing against
// the input), and at the batch's end the count for the view
// (IBatchView::BatchEnded) and the closing message: "All work has been
// done!", or the log saved and its viewer offered.
//
// GUI thread only. Each box runs a nested event loop, in which another
// batch may start (Start): a box of an earlier batch then no longer holds
// up the report of the new one.
class TBatchReport
{
public:
    TBatchReport(TErrorLog &errorLog, IUserDialogs &dialogs, IRecompressor &recompressor, IBatchView &view)
        : m_errorLog(errorLog)
        , m_dialogs(dialogs)
        , m_recompressor(recompressor)
        , m_view(view)
    { }

    // A new batch: nothing is counted yet.
    void Start();
    // A file of this batch has its verdict.
    void Judged() { ++m_judged; }
    // A file failed; `ofThisBatch` false for one of a batch that another
    // took over, which counts for nobody.
    void Failure(const QString &file, const TJudgement &judgement, bool ofThisBatch);
    // "failed" boxes of this batch are open now.
    bool BoxesOpen() const { return m_boxes > 0; }
    // A converted output's picture was scored; `poor`: under the floor.
    void Scored(bool poor) { m_poor += poor ? 1 : 0; }
    // The batch has run to its end: "All work has been done!" (with how
    // many outputs came out with a poor picture, when any did), or the log.
    // Throws OrventoError when Log.txt cannot be saved.
    void End();

private:
    TErrorLog &m_errorLog;
    IUserDialogs &m_dialogs;
    IRecompressor &m_recompressor;
    IBatchView &m_view;
    int m_judged = 0;
    int m_failed = 0;
    int m_poor = 0;
    int m_boxes = 0;
    // Counts the batches, so that a box can tell that another has started.
    std::uint64_t m_generation = 0;
};
