#include "filelistview.h"

#include <QHeaderView>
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
        setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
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
