#include "batchreport.h"

#include "core/batchinterfaces/batchview.h"
#include "core/batchinterfaces/irecompressor.h"
#include "core/logs/errorlog.h"
#include "userdialogs/userdialogs.h"

using namespace Qt::StringLiterals;

void TBatchReport::Start()
{
    ++m_generation;
    m_judged = 0;
    m_failed = 0;
    m_poor = 0;
    m_boxes = 0;
}

// The line goes to the log before the box: a Go pressed while the box is
// open empties the log for its own batch, and the old failure must not
// reach that batch's report.
void TBatchReport::Failure(const QString &file, const TJudgement &judgement, bool ofThisBatch)
{
    if (ofThisBatch)
        ++m_failed;
    // An output that cannot be fitted under its limit, or put in its place,
    // says nothing against the input.
    m_errorLog.add(file + u" Encode failed, "_s
        + (judgement.NotTheInput ? judgement.Reason : u"Input file format unsupported!"_s));
    const std::uint64_t generation = m_generation;
    ++m_boxes;
    m_dialogs.showMessage(u"failed"_s);
    if (m_generation == generation)
        --m_boxes;
    if (!judgement.NotTheInput)
        m_recompressor.StartRecompression(file);
}

void TBatchReport::End()
{
    m_view.BatchEnded(m_judged, m_failed, m_poor);
    if (m_errorLog.count() == 0) {
        const QString poor = m_poor == 0 ? QString()
            : m_poor == 1                ? u"\r\n\r\n1 output came out with a poor picture."_s
                                         : u"\r\n\r\n%1 outputs came out with a poor picture."_s.arg(m_poor);
        m_dialogs.showMessage(u"All work has been done!"_s + poor);
        return;
    }
    SaveLogLines(m_errorLog.lines());
    if (m_dialogs.showMessageBox(u"Would you like to view the logs?"_s, u"Error Detected"_s, MB_YESNO)
        == IDYES)
        m_view.ShowLogViewer();
}
