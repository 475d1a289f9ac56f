/*
 * Builds the file list's context menu and carries out what the user picks. The event filter turns
 * a mouse or keyboard request into a row and a screen position, Build makes the menu for that row,
 * and the picked action calls one of the private methods. Methods that change the list ask the
 * Refuse hook first. The desktop, the range dialog and the panel are reached through hooks too, so
 * the menu needs to know nothing of the window around it.
 */
#include "listmenu.h"

#include "core/profiles/encodercommandline.h"
#include "userdialogs/userdialogs.h"
#include "widgets/filelist/filelistview.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>

using namespace Qt::StringLiterals;

TListMenu::TListMenu(TFileListView &list, THooks hooks, QWidget *owner)
    : QObject(owner)
    , m_list(list)
    , m_hooks(std::move(hooks))
    , m_owner(owner)
{
    // Both are watched because an item view gets mouse requests on its viewport, while those from
    // the keyboard go to the view, which has the focus.
    m_list.installEventFilter(this);
    m_list.viewport()->installEventFilter(this);
}

QMenu *TListMenu::Build(int row)
{
    // The pointer clears itself if the owner has already destroyed the menu, and deleting null
    // does nothing. At most one menu of this object is alive at a time.
    delete m_menu;
    m_menu = new QMenu(m_owner);
    QMenu *menu = m_menu;
    // With no row under the pointer the same entries are built but those for a row are disabled,
    // so the menu keeps its shape.
    const bool onRow = row >= 0 && row < m_list.Count();
    const TJobState state = m_list.RowState(row);
    const QString file = onRow ? m_list.Item(row).FullPath() : QString();
    QList<int> failed;
    for (int other = 0; other < m_list.Count(); ++other) {
        if (m_list.RowState(other) == TJobState::Failed)
            failed.append(other);
    }
    // Each action finds its row by its file: a dialog of another action
    // may have let the list change.
    QAction *retry = menu->addAction(u"Retry"_s, this, [this, file] { RetryRows({ RowOf(file) }); });
    // A stopped row can be retried singly, but "Retry all failed" gathers only failed ones.
    retry->setEnabled(onRow && (state == TJobState::Failed || state == TJobState::Stopped));
    QAction *retryFailed
        = menu->addAction(u"Retry all failed"_s, this, [this, failed] { RetryRows(failed); });
    retryFailed->setEnabled(!failed.isEmpty());
    menu->addSeparator();
    // A row without a choice of its own shows Fail as checked, the same default the size estimate
    // uses.
    const TTooLong chosen = onRow ? m_list.Item(row).TooLong.value_or(TTooLong::Fail) : TTooLong::Fail;
    for (const TTooLong choice : { TTooLong::Split, TTooLong::Trim, TTooLong::Fail }) {
        QAction *action = menu->addAction(u"Too long: "_s + TooLongText(choice), this,
            [this, file, choice] { ChooseTooLong(RowOf(file), choice); });
        action->setCheckable(true);
        action->setChecked(onRow && choice == chosen);
        action->setEnabled(onRow);
    }
    QAction *range = menu->addAction(u"Set range\u2026"_s, this, [this, file] { SetRange(RowOf(file)); });
    range->setEnabled(onRow);
    menu->addSeparator();
    QAction *folder = menu->addAction(u"Open containing folder"_s, this,
        [this, file] { OpenOrSay(QFileInfo(file).absolutePath(), u"the folder"_s); });
    folder->setEnabled(onRow);
    const QString output = onRow ? OutputPathFor(file) : QString();
    QAction *play
        = menu->addAction(u"Play output"_s, this, [this, output] { OpenOrSay(output, u"the output"_s); });
    // The file is looked for on disk at the moment the menu is built. An output path equal to the
    // input is refused, since playing it would play the source.
    play->setEnabled(onRow && output != file && QFileInfo(output).isFile());
    menu->addSeparator();
    QAction *remove = menu->addAction(u"Remove"_s, this, [this, file] { RemoveRow(RowOf(file)); });
    remove->setEnabled(onRow);
    return menu;
}

// The right button on a row (or beside the rows), or the keyboard's menu
// key on the selected row.
bool TListMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ContextMenu || (watched != &m_list && watched != m_list.viewport()))
        return QObject::eventFilter(watched, event);
    const auto *menuEvent = static_cast<QContextMenuEvent *>(event);
    int row = -1;
    QPoint at = menuEvent->globalPos();
    if (menuEvent->reason() == QContextMenuEvent::Mouse) {
        // Mapped from the global position because the event's own position is relative to
        // whichever of the two widgets received it. Below the last row indexAt gives an invalid
        // index, whose row is -1.
        const QPoint inViewport = m_list.viewport()->mapFromGlobal(menuEvent->globalPos());
        row = m_list.indexAt(inViewport).row();
        if (row >= 0) {
            // The row is selected before the menu opens, so the panel and the menu speak of the
            // same file. A click beside the rows leaves the selection alone.
            m_list.SelectRow(row);
            m_hooks.SelectionChanged();
        }
    } else {
        row = m_list.SelectedRow();
        // The keyboard gives no useful pointer position: the menu opens under the selected row's
        // first cell, or at the viewport's top left corner when nothing is selected.
        const QRect rect = row >= 0 ? m_list.visualRect(m_list.model()->index(row, 0)) : QRect();
        at = m_list.viewport()->mapToGlobal(row >= 0 ? rect.bottomLeft() : QPoint(0, 0));
    }
    // Unlike exec, popup returns at once, so the menu must outlive this call; the next Build
    // deletes it.
    Build(row)->popup(at);
    return true;
}

// Gives the first row with this path, or -1 when the file has left the list since the menu was
// built.
int TListMenu::RowOf(const QString &path) const
{
    for (int at = 0; at < m_list.Count(); ++at) {
        if (m_list.Item(at).FullPath() == path)
            return at;
    }
    return -1;
}

void TListMenu::RetryRows(const QList<int> &rows)
{
    // Asked once for all the rows, so a refusal is told once and not per row.
    if (m_hooks.Refuse())
        return;
    for (const int row : rows) {
        const TJobState state = m_list.RowState(row);
        if (state != TJobState::Failed && state != TJobState::Stopped)
            continue;
        // The recorded profile becomes the row's own. A waiting row no longer goes by its record,
        // so without this the panel's present choice could take over.
        m_list.SetRowProfile(row, m_list.ConvertedWith(row));
        m_list.SetRowState(row, TJobState::Waiting, QString());
    }
}

void TListMenu::OpenOrSay(const QString &path, const QString &what)
{
    if (m_hooks.Open(path))
        return;
    ShowMessageBox(u"No program could open %1 \"%2\"."_s.arg(what, path), u"Open"_s, MB_ICONINFORMATION);
}

void TListMenu::ChooseTooLong(int row, TTooLong choice)
{
    // A row of -1 from RowOf ends here quietly.
    if (m_hooks.Refuse() || row < 0 || row >= m_list.Count())
        return;
    m_list.SetRowTooLong(row, choice);
}

void TListMenu::SetRange(int row)
{
    if (m_hooks.Refuse() || row < 0 || row >= m_list.Count())
        return;
    const QString file = m_list.Item(row).FullPath();
    const std::optional<std::optional<TTimeRange>> range = m_hooks.AskRange(row);
    // The list may have changed while the dialog was open.
    if (range && RowOf(file) >= 0)
        m_list.SetRowRange(RowOf(file), *range);
}

void TListMenu::RemoveRow(int row)
{
    if (m_hooks.Refuse() || row < 0 || row >= m_list.Count())
        return;
    m_list.DeleteRow(row);
    // After the deletion another row, or none, may be selected, so the panel has to be told.
    m_hooks.SelectionChanged();
}
