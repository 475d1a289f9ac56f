/*
 * Works through one queue, a single test at a time: Queue appends and starts AddNext when idle,
 * AddNext gives the first file to the checker, and Checked deals with the result and calls AddNext
 * again. A non-empty m_tested marks a running test and ties the answer to its request. Hand-overs
 * are numbered, so the refusals of one are gathered and told together.
 */
#include "fileadder.h"

#include "core/filelist/fileitem.h"
#include "core/media/playabilitychecker.h"
#include "userdialogs/userdialogs.h"
#include "widgets/filelist/filelistview.h"

#include <malloc.h>
#include <utility>

using namespace Qt::StringLiterals;

QString FewOf(const QStringList &names, int count)
{
    QString text = names.mid(0, count).join(u"\r\n"_s);
    if (names.size() > count)
        text += u"\r\nand %1 more"_s.arg(names.size() - count);
    return text;
}

TFileAdder::TFileAdder(TFileListView &list, std::function<bool()> refuse, QObject *parent)
    : QObject(parent)
    , m_list(list)
    , m_refuse(std::move(refuse))
    , m_checker(new TPlayabilityChecker(this))
{
    connect(m_checker, &TPlayabilityChecker::checked, this, &TFileAdder::Checked);
}

void TFileAdder::Add(const QStringList &paths)
{
    Queue(paths, 0);
}

void TFileAdder::AddHandedOver(const QStringList &paths)
{
    // Counted up before use: the first hand-over is 1, and 0 stays free for Add.
    Queue(paths, ++m_handOvers);
}

void TFileAdder::Queue(const QStringList &paths, int handOver)
{
    if (m_refuse && m_refuse())
        return;
    // A ".wav" is left out without a word; the files after it are added.
    for (const QString &path : paths) {
        if (!IsSkippedWhenAdding(path))
            m_waiting.append({ path, handOver });
    }
    // While a test runs, Checked reaches the new files by itself; starting here would overwrite
    // m_tested and lose the running test's answer.
    if (m_tested.isEmpty())
        AddNext();
}

bool TFileAdder::IsAdding() const
{
    return !m_tested.isEmpty() || !m_waiting.isEmpty();
}

void TFileAdder::Cancel()
{
    m_waiting.clear();
    // With this empty, an answer that still arrives for the dropped test no longer matches in
    // Checked.
    m_tested.clear();
    m_unsupported.clear();
    m_checker->cancel();
}

void TFileAdder::AddNext()
{
    if (m_waiting.isEmpty()) {
        // Marks the adder idle, so that the next Queue starts testing again.
        m_tested.clear();
        // The tests' threads have gone; give back the heap they used.
        malloc_trim(0);
        return;
    }
    const TFileToAdd next = m_waiting.takeFirst();
    m_tested = next.Path;
    m_testedHandOver = next.HandOver;
    m_checker->check(m_tested);
}

void TFileAdder::Checked(const QString &path, bool playable)
{
    // A late answer would otherwise add a row and start the next test out of turn.
    if (path != m_tested)
        return;
    if (playable) {
        m_list.AddItem(MakeFileItem(path));
        Q_EMIT Added(m_list.Item(m_list.Count() - 1).FullPath());
    } else if (m_testedHandOver == 0) {
        ShowUnsupported({ path });
    } else {
        m_unsupported.append(path);
    }
    // A hand-over's refusals are told once its last file is tested.
    const int handOver = m_testedHandOver;
    // With file a of hand-over 1 just tested and b of 1 waiting, nothing is told yet; after b, an
    // empty queue or a first file of hand-over 2 ends the group. m_tested is still set while the
    // boxes are open, so files arriving then only queue.
    if (handOver != 0 && (m_waiting.isEmpty() || m_waiting.first().HandOver != handOver)) {
        const QStringList unsupported = std::exchange(m_unsupported, {});
        if (!unsupported.isEmpty())
            ShowUnsupported(unsupported);
    }
    AddNext();
}

void TFileAdder::ShowUnsupported(const QStringList &paths)
{
    const QString title = u"Unsupported Media Type"_s;
    // Five refusals give five boxes; six give one box with five names and "and 1 more".
    if (paths.size() <= UnsupportedBoxesAtMost) {
        for (qsizetype i = 0; i < paths.size(); ++i) {
            ShowDialog(u"The File format is unsupported by your system!\r\n Please make sure you can play it "
                       u"back."_s,
                title, TMsgDlgType::mtError, TMsgDlgBtn::mbOK);
        }
        return;
    }
    ShowDialog(u"%1 files are unsupported by your system and were not added:\r\n\r\n%2\r\n\r\nPlease make "
               u"sure you can play them back."_s.arg(QString::number(paths.size()),
                   FewOf(paths, UnsupportedBoxesAtMost)),
        title, TMsgDlgType::mtError, TMsgDlgBtn::mbOK);
}
