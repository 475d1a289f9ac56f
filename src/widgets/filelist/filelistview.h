#pragma once

#include "core/filelist/fileitem.h"

#include <QTreeWidget>

// The file list: one row per queued file, in the order the files were
// added, each row carrying its TFileItem. The columns are the name (the
// caption), the folder, and two hidden ones for the size and the date; the
// type text is kept with the row. Rows are selected whole, one at a time.
// Only a click with the mouse raises Click, which the window follows into
// the information panel; a selection moved with the keyboard does not.
class TFileListView final : public QTreeWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFileListView)

public:
    // The texts of a row: the caption and the sub-items after it.
    enum TRowText { Caption, Folder, SizeText, DateText, TypeText };

    explicit TFileListView(QWidget *parent = nullptr);

    int Count() const { return topLevelItemCount(); }
    TFileItem Item(int row) const;
    QString RowText(int row, TRowText text) const;
    // Appends a row for `item` at the end; the selection stays as it was.
    void AddItem(const TFileItem &item);

    // The selected row, or -1.
    int SelectedRow() const;
    // Selects `row` (and makes it the current one); -1 selects nothing.
    void SelectRow(int row);
    void DeleteRow(int row);
    // Deletes every row, the last first.
    void Clear();

Q_SIGNALS:
    void Click();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};
