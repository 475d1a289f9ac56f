#include "framfileinfo.h"

#include "core/media/mediaquery.h"
#include "core/profiles/convertprofiles.h"
#include "core/profiles/encodercommandline.h"
#include "settings/globals.h"
#include "widgets/ui/realcombobox.h"

#include <algorithm>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

using namespace Qt::StringLiterals;

namespace {
// The panel's controls keep these distances to its right and bottom edges
// when the panel is resized (they are laid out for the 303 x 274 host).
constexpr QRect MemoDesign(1, 1, 289, 216);
constexpr QRect NamesDesign(8, 223, 278, 21);
constexpr QSize DesignSize(303, 274);
constexpr int NamesItemHeight = 13;
// Where a profile's row keeps why it is unavailable.
constexpr int UnavailableRole = Qt::UserRole + 1;
// Most reports take a few tens of milliseconds: only a slower one gets a
// note while it is read, so that the memo does not flicker.
constexpr std::chrono::milliseconds ReadingNoteDelay { 300 };

// The profile list's rows are 13 pixels high.
class FixedHeightDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return { QStyledItemDelegate::sizeHint(option, index).width(), NamesItemHeight };
    }
};
} // namespace

TFrameFileinfo::TFrameFileinfo(QWidget *parent)
    : QWidget(parent)
    , m_memo(new QPlainTextEdit(this))
    , m_listBoxNames(new TRealComBoBox(this))
    , m_reportLimit(TMediaQuery::ReportTimeLimit)
{
    setObjectName(u"FrameFileinfo"_s);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    resize(DesignSize);

    m_memo->setObjectName(u"Memo"_s);
    m_memo->setFrameShape(QFrame::NoFrame);
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A report line is "Key : value" with the keys padded to one column:
    // wrapped, each value would land on a line of its own. Lines stay whole
    // and the memo scrolls sideways for the few that are wider.
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab moves on to the next control, as it does everywhere else.
    m_memo->setTabChangesFocus(true);
    QFont console(u"Lucida Console"_s);
    console.setStyleHint(QFont::TypeWriter);
    console.setPointSize(8);
    m_memo->setFont(console);
    m_memo->setGeometry(MemoDesign);
    // The report stays readable on white while the panel is disabled.
    QPalette memoPalette = m_memo->palette();
    memoPalette.setColor(QPalette::Disabled, QPalette::Base, Qt::white);
    m_memo->setPalette(memoPalette);

    m_listBoxNames->setObjectName(u"ListBox_Names"_s);
    m_listBoxNames->setEditable(false);
    m_listBoxNames->setItemDelegate(new FixedHeightDelegate(m_listBoxNames));
    m_listBoxNames->setGeometry(NamesDesign);
    connect(m_listBoxNames, &QComboBox::activated, this, &TFrameFileinfo::ListBox_NamesChange);

    m_readingNote.setSingleShot(true);
    m_readingNote.setInterval(ReadingNoteDelay);
    connect(&m_readingNote, &QTimer::timeout, this, &TFrameFileinfo::ShowReadingNote);

    fillProfiles();
}

TFrameFileinfo::~TFrameFileinfo() = default;

void TFrameFileinfo::fillProfiles()
{
    const QStringList names = ConvertibleProfileNames();
    m_listBoxNames->addItems(names);
    // Adding items selects the first one; the panel starts with none.
    m_listBoxNames->setCurrentIndex(-1);
}

void TFrameFileinfo::ShowFileInfo(const QString &file)
{
    m_fileName = file;
    // Only a regular file: there is no report of anything else.
    if (!file.isEmpty() && QFileInfo(file).isFile()) {
        m_report = std::make_unique<TMediaQuery>(TMediaQuery::TKind::Report, file, m_reportLimit);
        // Queued: the slot destroys the query.
        connect(
            m_report.get(), &TMediaQuery::finished, this, &TFrameFileinfo::ReportRead, Qt::QueuedConnection);
        m_readingNote.start();
    }
    if (m_listBoxNames->currentIndex() < 0 && m_listBoxNames->count() > 0) {
        m_listBoxNames->setCurrentIndex(0);
        ShowChoiceTip();
    }
}

void TFrameFileinfo::ClearReport()
{
    m_report.reset();
    m_readingNote.stop();
    m_memo->clear();
}

QString TFrameFileinfo::GetCommandLine() const
{
    if (m_listBoxNames->currentIndex() < 0)
        return QString();
    return BuildEncoderCommandLine(m_fileName, m_listBoxNames->currentText(), ResolvedEncoderPath());
}

int TFrameFileinfo::ProfileCount() const
{
    return m_listBoxNames->count();
}

QString TFrameFileinfo::ChosenProfile() const
{
    return m_listBoxNames->currentIndex() < 0 ? QString() : m_listBoxNames->currentText();
}

void TFrameFileinfo::ReportRead()
{
    if (!m_report || !m_report->IsFinished())
        return;
    const std::unique_ptr<TMediaQuery> query = std::move(m_report);
    m_readingNote.stop();
    if (query->Report())
        m_memo->setPlainText(NarrowReportPadding(*query->Report()));
    else if (query->RanOver())
        m_memo->setPlainText(
            u"MediaInfo could not read \"%1\" in time: the file may be damaged."_s.arg(query->Path()));
    else
        m_memo->setPlainText(u"MediaInfo could not read \"%1\"."_s.arg(query->Path()));
}

void TFrameFileinfo::ShowReadingNote()
{
    if (m_report)
        m_memo->setPlainText(u"Reading \"%1\" with MediaInfo\u2026"_s.arg(m_report->Path()));
}

void TFrameFileinfo::ListBox_NamesChange()
{
    ShowChoiceTip();
    Q_EMIT ProfileChosen(m_listBoxNames->currentText());
}

bool TFrameFileinfo::SelectProfile(const QString &name)
{
    const int index = m_listBoxNames->findText(name, Qt::MatchExactly);
    if (index < 0)
        return false;
    m_listBoxNames->setCurrentIndex(index);
    ShowChoiceTip();
    return true;
}

QStringList TFrameFileinfo::ProfileNames() const
{
    QStringList names;
    for (int i = 0; i < m_listBoxNames->count(); ++i)
        names.append(m_listBoxNames->itemText(i));
    return names;
}

// The row stays, greyed and out of reach, its reason in its tooltip: a user
// who looks for the profile sees why it is not there to choose.
void TFrameFileinfo::MarkUnavailable(const QString &name, const QString &reason)
{
    const int index = m_listBoxNames->findText(name, Qt::MatchExactly);
    auto *model = qobject_cast<QStandardItemModel *>(m_listBoxNames->model());
    QStandardItem *item = model && index >= 0 ? model->item(index) : nullptr;
    if (!item)
        return;
    item->setData(reason, UnavailableRole);
    item->setToolTip(u"Unavailable here: "_s + reason);
    item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    if (index == m_listBoxNames->currentIndex())
        ShowChoiceTip();
}

QString TFrameFileinfo::UnavailableReason(const QString &name) const
{
    const int index = m_listBoxNames->findText(name, Qt::MatchExactly);
    return index < 0 ? QString() : m_listBoxNames->itemData(index, UnavailableRole).toString();
}

void TFrameFileinfo::ShowChoiceTip()
{
    const QString name = m_listBoxNames->currentText();
    const QString reason = UnavailableReason(name);
    m_listBoxNames->setToolTip(reason.isEmpty() ? name : name + u"\nUnavailable here: "_s + reason);
}

QString NarrowReportPadding(const QString &report)
{
    static const QString Separator = u" : "_s;
    QStringList lines = report.split(u'\n');
    // The widest key of the whole report, so that the values still form
    // one column.
    qsizetype keyWidth = 0;
    for (const QString &line : std::as_const(lines)) {
        const qsizetype at = line.indexOf(Separator);
        if (at > 0)
            keyWidth = std::max(keyWidth, QStringView(line).left(at).trimmed().size());
    }
    for (QString &line : lines) {
        const qsizetype at = line.indexOf(Separator);
        if (at <= 0)
            continue;
        const QString key = line.left(at).trimmed();
        // Only padding goes: a key never loses a character.
        if (key.isEmpty() || line.left(at).startsWith(u' '))
            continue;
        line = key.leftJustified(keyWidth) + Separator + line.mid(at + Separator.size());
    }
    return lines.join(u'\n');
}

void TFrameFileinfo::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize grow = size() - DesignSize;
    m_memo->setGeometry(MemoDesign.adjusted(0, 0, grow.width(), grow.height()));
    m_listBoxNames->setGeometry(NamesDesign.adjusted(0, grow.height(), grow.width(), grow.height()));
}
