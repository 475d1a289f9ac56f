#include "filelistview.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

using namespace Qt::StringLiterals;

namespace {
class TFileRow final : public QTreeWidgetItem
{
public:
    explicit TFileRow(const TFileItem &item)
        : m_item(item)
        , m_typeText(FileTypeText(item.Name))
    {
        setText(0, item.Name);
        setText(1, item.Path);
        setText(2, FileSizeText(item.Size));
        setText(3, FileDateText(item.ModifiedDate));
        // A row can be dragged, but nothing is dropped onto a row: a drop
        // lands between rows.
        setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren | Qt::ItemIsDragEnabled);
    }

    const TFileItem &item() const { return m_item; }
    const QString &typeText() const { return m_typeText; }

private:
    TFileItem m_item;
    QString m_typeText;
};

const TFileRow *rowAt(const QTreeWidget *list, int row)
{
    return static_cast<const TFileRow *>(list->topLevelItem(row));
}
} // namespace

TFileListView::TFileListView(QWidget *parent)
    : QTreeWidget(parent)
{
    setColumnCount(4);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    header()->setStretchLastSection(false);
    header()->setMinimumSectionSize(0);
    setColumnWidth(0, 150);
    setColumnWidth(1, 220);
    setColumnWidth(2, 0);
    setColumnWidth(3, 0);
    QPalette white = palette();
    white.setColor(QPalette::Base, Qt::white);
    setPalette(white);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
}

TFileItem TFileListView::Item(int row) const
{
    return rowAt(this, row)->item();
}

QString TFileListView::RowText(int row, TRowText text) const
{
    const TFileRow *item = rowAt(this, row);
    return text == TypeText ? item->typeText() : item->text(int(text));
}

void TFileListView::AddItem(const TFileItem &item)
{
    addTopLevelItem(new TFileRow(item));
}

int TFileListView::SelectedRow() const
{
    const QList<QTreeWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? -1 : indexOfTopLevelItem(selected.constFirst());
}

void TFileListView::SelectRow(int row)
{
    if (row < 0 || row >= Count()) {
        clearSelection();
        setCurrentItem(nullptr);
        return;
    }
    setCurrentItem(topLevelItem(row));
    scrollToItem(topLevelItem(row));
}

// No row is selected afterwards: the view would otherwise move the
// selection on to the next row.
void TFileListView::DeleteRow(int row)
{
    delete takeTopLevelItem(row);
    SelectRow(-1);
}

void TFileListView::Clear()
{
    for (int row = Count() - 1; row >= 0; --row)
        DeleteRow(row);
}

void TFileListView::mouseReleaseEvent(QMouseEvent *event)
{
    QTreeWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        Q_EMIT Click();
}

void TFileListView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        Q_EMIT DeleteRequested();
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

bool TFileListView::MoveRow(int from, int to)
{
    if (from < 0 || from >= Count() || to < 0 || to > Count())
        return false;
    if (m_mayChangeRows && !m_mayChangeRows())
        return false;
    QTreeWidgetItem *row = takeTopLevelItem(from);
    insertTopLevelItem(to > from ? to - 1 : to, row);
    SelectRow(indexOfTopLevelItem(row));
    return true;
}

// Only the list's own rows are moved here, between rows; files dropped from
// outside go to the window, which adds them.
void TFileListView::dropEvent(QDropEvent *event)
{
    event->ignore();
    if (event->source() != this)
        return;
    const QPoint at = event->position().toPoint();
    const QModelIndex target = indexAt(at);
    int to = Count();
    if (target.isValid()) {
        const QRect rect = visualRect(target);
        to = target.row() + (at.y() >= rect.center().y() ? 1 : 0);
    }
    if (MoveRow(SelectedRow(), to))
        event->acceptProposedAction();
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
}
