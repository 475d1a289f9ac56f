#include "framfileinfo.h"

#include "core/media/mediainfo.h"
#include "core/profiles/convertprofiles.h"
#include "core/profiles/encodercommandline.h"
#include "settings/globals.h"
#include "widgets/ui/realcombobox.h"

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>

using namespace Qt::StringLiterals;

namespace {
// The panel's controls keep these distances to its right and bottom edges
// when the panel is resized (they are laid out for the 303 x 274 host).
constexpr QRect MemoDesign(1, 1, 289, 216);
constexpr QRect NamesDesign(8, 223, 278, 21);
constexpr QSize DesignSize(303, 274);
constexpr int NamesItemHeight = 13;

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
    m_memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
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

    fillProfiles();
}

void TFrameFileinfo::fillProfiles()
{
    const TXMLProfilesDefType catalogue = LoadProfilesDef(ProfilesDefPath());
    QStringList names;
    for (const TXMLKindsType &kind : catalogue.Items()) {
        if (kind.KindName() != u"3GP"_s)
            continue;
        for (const TXMLProfileType &profile : kind.Items())
            names.append(profile.Name());
    }
    m_listBoxNames->addItems(names);
    // Adding items selects the first one; the panel starts with none.
    m_listBoxNames->setCurrentIndex(-1);
}

void TFrameFileinfo::ShowFileInfo(const QString &file)
{
    m_fileName = file;
    // Only a regular file: a named pipe would block the report for ever.
    if (!file.isEmpty() && QFileInfo(file).isFile())
        m_memo->setPlainText(MediaInfoReport(file));
    if (m_listBoxNames->currentIndex() < 0 && m_listBoxNames->count() > 0) {
        m_listBoxNames->setCurrentIndex(0);
        m_listBoxNames->setToolTip(m_listBoxNames->currentText());
    }
}

QString TFrameFileinfo::GetCommandLine() const
{
    if (m_listBoxNames->currentIndex() < 0)
        return QString();
    return BuildEncoderCommandLine(m_fileName, m_listBoxNames->currentText(), ResolvedEncoderPath());
}

void TFrameFileinfo::ListBox_NamesChange()
{
    m_listBoxNames->setToolTip(m_listBoxNames->currentText());
}

void TFrameFileinfo::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize grow = size() - DesignSize;
    m_memo->setGeometry(MemoDesign.adjusted(0, 0, grow.width(), grow.height()));
    m_listBoxNames->setGeometry(NamesDesign.adjusted(0, grow.height(), grow.width(), grow.height()));
}
