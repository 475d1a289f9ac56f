#include "filelistview.h"

#include <algorithm>
#include <QApplication>
#include <QCursor>
#include <QDropEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QToolTip>
#include <QUrl>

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
    void setProfile(const QString &profile) { m_item.Profile = profile; }
    void setRange(const std::optional<TTimeRange> &range)
    {
        m_item.Range = range;
        updateToolTip();
    }
    void setTooLong(const std::optional<TTooLong> &choice)
    {
        m_item.TooLong = choice;
        updateToolTip();
    }
    // The picture's score as the tooltip says it, and the mark of one under
    // the floor (a null icon: none); a new state takes both away.
    void setQuality(const QString &text, const QIcon &belowFloor)
    {
        m_quality = text;
        m_belowFloor = !belowFloor.isNull();
        if (m_belowFloor)
            setData(0, Qt::DecorationRole, QVariant(belowFloor));
        updateToolTip();
    }
    bool belowFloor() const { return m_belowFloor; }
    const QString &convertedWith() const { return m_convertedWith; }
    void setConvertedWith(const QString &profile) { m_convertedWith = profile; }
    const QString &typeText() const { return m_typeText; }
    TJobState state() const { return m_state; }
    const QString &reason() const { return m_reason; }

    // An unset role (not an empty icon or text) for None, so that the row
    // is drawn exactly as one that never had a state. A new state takes the
    // output's still away: it belongs to the output the last state judged.
    void setState(TJobState state, const QString &reason, const QIcon &icon)
    {
        const bool shown = state != TJobState::None;
        m_state = state;
        m_reason = shown ? reason : QString();
        m_outputStill.clear();
        m_outputSizeText.clear();
        m_quality.clear();
        m_belowFloor = false;
        setData(0, Qt::DecorationRole, shown ? QVariant(icon) : QVariant());
        updateToolTip();
    }

    const QString &expectedSize() const { return m_expectedSize; }
    void setExpectedSize(const QString &text)
    {
        m_expectedSize = text;
        updateToolTip();
    }
    void setInputStill(const QString &still)
    {
        m_inputStill = still;
        updateToolTip();
    }
    void setOutputStill(const QString &still, const QString &sizeText)
    {
        m_outputStill = still;
        m_outputSizeText = sizeText;
        updateToolTip();
    }

    QString toolTip() const
    {
        const bool stills = !m_inputStill.isEmpty() || !m_outputStill.isEmpty();
        QStringList clip;
        if (m_item.Range)
            clip.append(u"Range: "_s + TimeRangeText(*m_item.Range));
        if (m_item.TooLong)
            clip.append(u"Too long: "_s + TooLongText(*m_item.TooLong));
        if (!m_quality.isEmpty())
            clip.append(m_quality);
        if (m_expectedSize.isEmpty() && !stills && clip.isEmpty())
            return m_state == TJobState::None ? QString() : stateToolTipText(m_state, m_reason);
        QString html = u"<div style=\"white-space:pre-wrap\">"_s;
        if (m_state != TJobState::None)
            html += u"<p>"_s + stateLine(m_state, m_reason).toHtmlEscaped() + u"</p>"_s;
        for (const QString &line : std::as_const(clip))
            html += u"<p>"_s + line.toHtmlEscaped() + u"</p>"_s;
        if (!m_expectedSize.isEmpty())
            html += u"<p>Expected size: "_s + m_expectedSize.toHtmlEscaped() + u"</p>"_s;
        if (stills) {
            html += u"<table cellspacing=\"4\"><tr>"_s;
            if (!m_inputStill.isEmpty())
                html += stillCell(m_inputStill, u"input"_s);
            if (!m_outputStill.isEmpty()) {
                QString caption = u"output"_s;
                if (!m_outputSizeText.isEmpty())
                    caption += u": "_s + m_outputSizeText;
                if (m_state != TJobState::None)
                    caption += u", "_s + JobStateName(m_state);
                html += stillCell(m_outputStill, caption);
            }
            html += u"</tr></table>"_s;
        }
        return html + u"</div>"_s;
    }

private:
    static QString stateLine(TJobState state, const QString &reason)
    {
        return reason.isEmpty() ? JobStateName(state) : JobStateName(state) + u": "_s + reason;
    }

    // A reason may hold a file name or an encoder's words, which Qt would
    // render as markup when they look like it ("<b>.avi"); such a tooltip
    // goes as HTML that shows the text as written.
    static QString stateToolTipText(TJobState state, const QString &reason)
    {
        const QString text = stateLine(state, reason);
        if (!Qt::mightBeRichText(text))
            return text;
        return u"<p style=\"white-space:pre-wrap\">"_s + text.toHtmlEscaped() + u"</p>"_s;
    }

    static QString stillCell(const QString &still, const QString &caption)
    {
        const QString source = QUrl::fromLocalFile(still).toString(QUrl::FullyEncoded);
        return u"<td align=\"center\" valign=\"top\"><img src=\""_s + source.toHtmlEscaped() + u"\"><br>"_s
            + caption.toHtmlEscaped() + u"</td>"_s;
    }

    // An unset role when there is nothing to say, so that no empty tooltip
    // shows.
    void updateToolTip()
    {
        const QString text = toolTip();
        for (int column = 0; column < columnCount(); ++column)
            setData(column, Qt::ToolTipRole, text.isEmpty() ? QVariant() : QVariant(text));
    }

    TFileItem m_item;
    QString m_typeText;
    TJobState m_state = TJobState::None;
    QString m_reason;
    QString m_convertedWith;
    QString m_expectedSize;
    QString m_inputStill;
    QString m_outputStill;
    QString m_outputSizeText;
    QString m_quality;
    bool m_belowFloor = false;
};

TFileRow *rowAt(QTreeWidget *list, int row)
{
    return static_cast<TFileRow *>(list->topLevelItem(row));
}

const TFileRow *rowAt(const QTreeWidget *list, int row)
{
    return static_cast<const TFileRow *>(list->topLevelItem(row));
}

constexpr int StateIconSize = 12;

// The glyphs stand on white or on the selection's colour, so each one is
// first drawn in white and a pixel wider all round: the halo vanishes on
// white and keeps the glyph's edge on a selected row.
void strokeWithHalo(QPainter &painter, const QPainterPath &path, const QColor &color, qreal width)
{
    painter.strokePath(path, QPen(Qt::white, width + 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.strokePath(path, QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

// Straight edges on whole pixels, so that the square and the dash stay sharp.
void fillWithHalo(QPainter &painter, const QRect &rect, const QColor &color)
{
    painter.fillRect(rect.adjusted(-1, -1, 1, 1), Qt::white);
    painter.fillRect(rect, color);
}

// The converted mark of an output whose picture scored under the floor:
// the tick in purple, with a bar under it.
void paintPoorGlyph(QPainter &painter)
{
    QPainterPath path;
    path.moveTo(2.5, 5.5);
    path.lineTo(5, 8);
    path.lineTo(9.5, 2);
    strokeWithHalo(painter, path, QColor(0x8e, 0x24, 0xaa), 2);
    fillWithHalo(painter, QRect(2, 10, 8, 1), QColor(0x8e, 0x24, 0xaa));
}

void paintStateGlyph(QPainter &painter, TJobState state)
{
    QPainterPath path;
    switch (state) {
    case TJobState::None:
        break;
    case TJobState::Waiting:
        path.addEllipse(QPointF(6, 6), 4, 4);
        strokeWithHalo(painter, path, QColor(0x5f, 0x63, 0x68), 1.5);
        break;
    case TJobState::Converting: {
        path.addEllipse(QPointF(6, 6), 5, 5);
        painter.strokePath(path, QPen(Qt::white, 2));
        painter.fillPath(path, QColor(0x1a, 0x73, 0xe8));
        QPainterPath arrow;
        arrow.moveTo(4.75, 3.5);
        arrow.lineTo(8.75, 6);
        arrow.lineTo(4.75, 8.5);
        arrow.closeSubpath();
        painter.fillPath(arrow, Qt::white);
        break;
    }
    case TJobState::Converted:
        path.moveTo(2.5, 6.5);
        path.lineTo(5, 9);
        path.lineTo(9.5, 3);
        strokeWithHalo(painter, path, QColor(0x18, 0x80, 0x38), 2);
        break;
    case TJobState::Unchecked:
        // The converted mark in amber: kept, but not known to be good.
        path.moveTo(2.5, 6.5);
        path.lineTo(5, 9);
        path.lineTo(9.5, 3);
        strokeWithHalo(painter, path, QColor(0xe3, 0x74, 0x00), 2);
        break;
    case TJobState::Failed:
        path.moveTo(3, 3);
        path.lineTo(9, 9);
        path.moveTo(9, 3);
        path.lineTo(3, 9);
        strokeWithHalo(painter, path, QColor(0xd9, 0x30, 0x25), 2);
        break;
    case TJobState::Skipped:
        fillWithHalo(painter, QRect(2, 5, 8, 2), QColor(0x5f, 0x63, 0x68));
        break;
    case TJobState::Stopped:
        fillWithHalo(painter, QRect(2, 2, 8, 8), QColor(0x3c, 0x40, 0x43));
        break;
    }
}

// At the screen's pixel density and at twice that, so that a scaled desktop
// gets a drawing of its own rather than a blurred enlargement. The same
// drawing serves a selected row: the style would otherwise tint it with the
// selection's colour, halo included, and take the contrast away.
QIcon drawStateIcon(const std::function<void(QPainter &)> &paint)
{
    QIcon icon;
    for (const int scale : { 1, 2 }) {
        QImage image(StateIconSize * scale, StateIconSize * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(painter);
        painter.end();
        const QPixmap pixmap = QPixmap::fromImage(image);
        icon.addPixmap(pixmap, QIcon::Normal);
        icon.addPixmap(pixmap, QIcon::Selected);
    }
    return icon;
}

// Every row keeps the height of a row without an icon: the style gives an
// icon room above and below, and with uniform row heights the whole list
// would grow by it when the first row shows a state. The icon is no taller
// than a line of the list's font; only a font smaller than the icon makes
// the rows as high as the icon, with a state or without.
class TStateDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        plain.features &= ~QStyleOptionViewItem::HasDecoration;
        plain.icon = QIcon();
        plain.decorationSize = QSize();
        const QWidget *widget = option.widget;
        const QStyle *style = widget ? widget->style() : QApplication::style();
        const int height = style->sizeFromContents(QStyle::CT_ItemViewItem, &plain, QSize(), widget).height();
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), std::max(height, StateIconSize));
    }
};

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
    setIconSize(QSize(StateIconSize, StateIconSize));
    setItemDelegate(new TStateDelegate(this));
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

void TFileListView::SetRowState(int row, TJobState state, const QString &reason)
{
    if (row < 0 || row >= Count())
        return;
    const QIcon icon = state == TJobState::None ? QIcon() : stateIcon(state);
    rowAt(this, row)->setState(state, reason, icon);
    toolTipChanged(row);
}

void TFileListView::SetRowExpectedSize(int row, const QString &text)
{
    if (row < 0 || row >= Count() || rowAt(this, row)->expectedSize() == text)
        return;
    rowAt(this, row)->setExpectedSize(text);
    toolTipChanged(row);
}

QString TFileListView::RowExpectedSize(int row) const
{
    return row < 0 || row >= Count() ? QString() : rowAt(this, row)->expectedSize();
}

void TFileListView::SetRowInputStill(int row, const QString &still)
{
    if (row < 0 || row >= Count())
        return;
    rowAt(this, row)->setInputStill(still);
    toolTipChanged(row);
}

void TFileListView::SetRowOutputStill(int row, const QString &still, const QString &sizeText)
{
    if (row < 0 || row >= Count())
        return;
    rowAt(this, row)->setOutputStill(still, sizeText);
    toolTipChanged(row);
}

QString TFileListView::RowToolTip(int row) const
{
    return row < 0 || row >= Count() ? QString() : rowAt(this, row)->toolTip();
}

void TFileListView::toolTipChanged(int row)
{
    if (!QToolTip::isVisible() || !m_toolTipRow.isValid() || m_toolTipRow.row() != row)
        return;
    const QString text = RowToolTip(row);
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(QCursor::pos(), text, viewport());
}

// The owner is asked for the row's stills first, so that one it has at hand
// shows in this very tooltip.
bool TFileListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        m_toolTipRow = index.isValid() ? QPersistentModelIndex(model()->index(index.row(), 0))
                                       : QPersistentModelIndex();
        if (index.isValid())
            Q_EMIT ToolTipWanted(index.row());
    }
    return QTreeWidget::viewportEvent(event);
}

void TFileListView::SetConvertedWith(int row, const QString &profile)
{
    if (row >= 0 && row < Count())
        rowAt(this, row)->setConvertedWith(profile);
}

QString TFileListView::ConvertedWith(int row) const
{
    return row < 0 || row >= Count() ? QString() : rowAt(this, row)->convertedWith();
}

void TFileListView::SetRowProfile(int row, const QString &profile)
{
    if (row >= 0 && row < Count())
        rowAt(this, row)->setProfile(profile);
}

void TFileListView::SetRowQuality(int row, const QString &text, bool belowFloor)
{
    if (row < 0 || row >= Count())
        return;
    if (belowFloor && m_poorIcon.isNull())
        m_poorIcon = drawStateIcon(paintPoorGlyph);
    rowAt(this, row)->setQuality(text, belowFloor ? m_poorIcon : QIcon());
    toolTipChanged(row);
}

bool TFileListView::RowBelowFloor(int row) const
{
    return row >= 0 && row < Count() && rowAt(this, row)->belowFloor();
}

void TFileListView::SetRowRange(int row, const std::optional<TTimeRange> &range)
{
    if (row < 0 || row >= Count())
        return;
    rowAt(this, row)->setRange(range);
    toolTipChanged(row);
    Q_EMIT RowClipChanged(row);
}

void TFileListView::SetRowTooLong(int row, const std::optional<TTooLong> &choice)
{
    if (row < 0 || row >= Count())
        return;
    rowAt(this, row)->setTooLong(choice);
    toolTipChanged(row);
    Q_EMIT RowClipChanged(row);
}

TJobState TFileListView::RowState(int row) const
{
    return row < 0 || row >= Count() ? TJobState::None : rowAt(this, row)->state();
}

QString TFileListView::RowReason(int row) const
{
    return row < 0 || row >= Count() ? QString() : rowAt(this, row)->reason();
}

const QIcon &TFileListView::stateIcon(TJobState state)
{
    QIcon &icon = m_stateIcons.at(std::size_t(state));
    if (icon.isNull())
        icon = drawStateIcon([state](QPainter &painter) { paintStateGlyph(painter, state); });
    return icon;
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
    // The panel follows a selection moved with the keyboard as it follows
    // a click.
    const int before = SelectedRow();
    QTreeWidget::keyPressEvent(event);
    if (SelectedRow() != before && SelectedRow() >= 0)
        Q_EMIT Click();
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
