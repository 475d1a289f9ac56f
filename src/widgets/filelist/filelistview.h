#pragma once

#include "core/filelist/fileitem.h"
#include "core/filelist/jobstate.h"

#include <array>
#include <functional>
#include <QIcon>
#include <QTreeWidget>

// The file list: one row per queued file, in the order the files were
// added, each row carrying its TFileItem. The columns are the name (the
// caption), the folder, and two hidden ones for the size and the date; the
// type text is kept with the row. Rows are selected whole, one at a time.
// A click with the mouse raises Click, which the window follows into the
// information panel, and so does a selection moved with the keyboard
// (arrows, Page Up/Down, Home, End).
//
// The user may drag a row to another place in the list (the queue's order)
// and press Delete to ask for the selected row's removal (DeleteRequested);
// the owner decides through the row-change check whether rows may change
// now, and a refused drag leaves the list as it was.
//
// While a batch runs, each row may show its file's state (SetRowState): a
// small icon before the name and a tooltip with the reason. The state is
// part of the row, so it moves with the row and goes when the row goes.
//
// A row's tooltip may say more (RowToolTip): the state and reason, the
// expected size of its output, and stills of the input and of the output.
// The stills are the owner's to make: when the user points at a row the
// list asks for them (ToolTipWanted) and shows the tooltip with what the
// row has at that moment; a still set while its row's tooltip is open
// shows at once.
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

    // Moves the row at `from` so that it stands before the row now at `to`
    // (Count() puts it last), keeping its record; the moved row is selected.
    // Asks the row-change check first; false when refused or out of range.
    bool MoveRow(int from, int to);

    // Shows the batch's state of the row's file: the state's icon before the
    // name, and the tooltip "<state name>: <reason>" (the name alone for an
    // empty reason) on the whole row, shown as written even where the
    // reason looks like markup. None takes icon, tooltip and reason away, and
    // the row looks as it did when it was added. The texts and columns never
    // change. A row out of range is left alone.
    void SetRowState(int row, TJobState state, const QString &reason);
    // None and an empty reason for a row out of range.
    TJobState RowState(int row) const;
    QString RowReason(int row) const;

    // The expected size of the row's output as the tooltip says it ("about
    // 1.0 MB"); empty says nothing.
    void SetRowExpectedSize(int row, const QString &text);
    QString RowExpectedSize(int row) const;
    // The still (a PNG file) of the row's input; empty: none.
    void SetRowInputStill(int row, const QString &still);
    // The still of the row's output and its size as text ("1.1 MB"); empty:
    // none. A new state of the row takes it away.
    void SetRowOutputStill(int row, const QString &still, const QString &sizeText);

    // The row's tooltip: with nothing but a state, "<state name>: <reason>"
    // as SetRowState says; with a range, a choice for a clip too long, an
    // expected size or a still, HTML of the state line, "Range: ...", "Too
    // long: ...", "Expected size: ..." and the stills side by side
    // ("input"; "output: <size>, <state name>") as <img> of their files.
    // Empty for a row with none of these, or out of range.
    QString RowToolTip(int row) const;

    // The profile the row's file was last converted with (empty before its
    // first start); kept with the row like its state.
    void SetConvertedWith(int row, const QString &profile);
    QString ConvertedWith(int row) const;
    // The row's own profile (TFileItem::Profile): the one it converts with
    // whatever the panel shows; empty gives the choice back to the panel.
    void SetRowProfile(int row, const QString &profile);
    // The row's own range and choice for a clip too long for its limit
    // (TFileItem::Range, TFileItem::TooLong); its tooltip says them
    // ("Range: 0:10–1:30", "Too long: split into parts"). Told by
    // RowClipChanged.
    void SetRowRange(int row, const std::optional<TTimeRange> &range);
    // A converted row's picture score as its tooltip says it ("picture:
    // 0.93, fair"); one under the batch's floor gets a mark of its own in
    // the place of the converted one. A new state takes both away.
    void SetRowQuality(int row, const QString &text, bool belowFloor);
    bool RowBelowFloor(int row) const;
    void SetRowTooLong(int row, const std::optional<TTooLong> &choice);

    // Asked before a row is moved; false refuses the move (the check tells
    // the user why).
    using TRowChangeCheck = std::function<bool()>;
    void setRowChangeCheck(TRowChangeCheck check) { m_mayChangeRows = std::move(check); }

Q_SIGNALS:
    void Click();
    void DeleteRequested();
    // The user points at `row`: its tooltip is about to show.
    void ToolTipWanted(int row);
    // The row's range or choice for a clip too long changed.
    void RowClipChanged(int row);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    const QIcon &stateIcon(TJobState state);
    // Takes the row's new tooltip into its items and into an open tooltip.
    void toolTipChanged(int row);

    // The row whose tooltip was shown last, while it is shown.
    QPersistentModelIndex m_toolTipRow;

    TRowChangeCheck m_mayChangeRows;
    // Drawn the first time a state is shown; one per TJobState.
    std::array<QIcon, std::size_t(JobStateCount)> m_stateIcons;
    QIcon m_poorIcon;
};
