// The main window's controls, built from its layout: every position is in
// pixels relative to the parent, every colour is the layout's RGB value.
#include "formmain.h"
#include "glyphs.h"
#include "widgets/fileinfo/framfileinfo.h"
#include "widgets/filelist/filelistview.h"
#include "widgets/ui/panels.h"
#include "widgets/ui/realbutton.h"
#include "widgets/ui/realbuttonex.h"
#include "widgets/ui/realcombobox.h"

#include <QAction>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>

using namespace Qt::StringLiterals;

namespace {
// Only a request: where this face is not installed Qt picks another, so text can be wider than the
// fixed rectangles below.
const QString DesignedFace = u"MS Sans Serif"_s;
const QColor Navy(0x00, 0x00, 0x80);

// The maker's name takes the mouse itself, so pressing on it never starts a
// move of the window.
class TMouseLabel final : public QLabel
{
public:
    using QLabel::QLabel;
    Q_DISABLE_COPY_MOVE(TMouseLabel)

protected:
    // QLabel leaves a press unaccepted, and Qt then offers it to the parent, here the window with
    // its drag handling. A double-click arrives as an event of its own and so needs the same.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }
};

// Makes one title-band button, owned by its parent. The positions 635 and 660 leave a gap of 4
// pixels, as the first button ends at 635 + 21 = 656.
TRealButtonEx *glyphButton(QWidget *parent, const QString &name, int left, const QImage &glyph)
{
    auto *button = new TRealButtonEx(parent);
    button->setObjectName(name);
    button->setGeometry(left, 8, 21, 20);
    // The 24 x 24 glyph is larger than the 21 x 20 button; the negative margin shifts it so that
    // its square lands in the middle. Button size, margin and the square's place in the glyph must
    // change together.
    button->setMarginOfGlyph(-4);
    button->setMarginOfCaption(-23);
    button->setShowBorderColorAtDisabled(false);
    button->setGlyph(glyph);
    return button;
}

// Makes a button of the row under the list. An & in the caption marks its Alt letter. The hint may
// be empty, as for Go and Stop, whose texts buildKeyboardHints sets later.
TRealButton *listButton(
    QWidget *parent, const QString &name, const QRect &geometry, const QString &caption, const QString &hint)
{
    auto *button = new TRealButton(parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    button->setCaption(caption);
    button->setToolTip(hint);
    button->setFont(PixelFont(DesignedFace, 11, true));
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, Navy);
    button->setPalette(palette);
    return button;
}

// A frame of the layout: a 1-pixel black outline around a white fill.
QWidget *outlinedShape(QWidget *parent, const QString &name, const QRect &geometry, const QColor &outline)
{
    // The outer panel is filled with the outline colour and the inner one covers all but its edge:
    // for 373 x 21 the inner is 371 x 19 at (1, 1). The outer one is returned, so children added
    // later lie above the white fill.
    QWidget *shape = ColouredPanel(parent, name, geometry, outline);
    ColouredPanel(shape, QString(), QRect(QPoint(1, 1), geometry.size() - QSize(2, 2)), Qt::white);
    return shape;
}
} // namespace

// The order matters at the end: buildActions gives RealButton8 its action and then, through
// buildKeyboardHints, uses the list, the information panel and the Help button, which are null
// until the earlier steps have made them.
void TFormMain::buildLayout()
{
    setObjectName(u"FormMain"_s);
    setWindowTitle(u"Orvento"_s);
    setFont(PixelFont(DesignedFace, 11));
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    resize(688, 460);

    buildTitleBand();
    // Leaves column 0, column 687 (1 + 686) and the last three rows (64 + 393 = 457 of 460)
    // uncovered, so the window's own surface shows there.
    QWidget *panel4 = ColouredPanel(this, u"Panel4"_s, QRect(1, 64, 686, 393), Qt::white);
    buildListPanel(panel4);
    buildButtons(panel4);
    buildProgress(panel4);
    buildActions();
}

void TFormMain::buildTitleBand()
{
    m_labelFormCaption = new TMouseLabel(u"Tarsel Soft Inc"_s, this);
    m_labelFormCaption->setObjectName(u"Label_FormCaption"_s);
    QFont corsiva = PixelFont(u"Monotype Corsiva"_s, 29, true);
    corsiva.setItalic(true);
    m_labelFormCaption->setFont(corsiva);
    // The font is set first because sizeHint depends on it. The label grows when the face in use
    // needs more than 168 x 40: a hint of 190 x 36 gives 190 x 40.
    m_labelFormCaption->setGeometry(
        QRect(QPoint(8, 16), QSize(168, 40).expandedTo(m_labelFormCaption->sizeHint())));
    QPalette red = m_labelFormCaption->palette();
    red.setColor(QPalette::WindowText, QColor(0xFF, 0x00, 0x00));
    m_labelFormCaption->setPalette(red);

    // Both buttons are children of the window itself, so their geometry is already in the client
    // coordinates that TitleBandHitTest works in.
    m_realButtonEx1 = glyphButton(this, u"RealButtonEx1"_s, 635, MinimiseGlyph());
    m_btnClose = glyphButton(this, u"Btn_Close"_s, 660, CloseGlyph());
    // The glyphs say nothing to a screen reader: their names do.
    m_realButtonEx1->setAccessibleName(u"Minimise"_s);
    m_realButtonEx1->setToolTip(u"Minimise"_s);
    m_btnClose->setAccessibleName(u"Close"_s);
    m_btnClose->setToolTip(u"Close"_s);
    connect(m_realButtonEx1, &TRealButtonEx::clicked, this, &TFormMain::RealButtonEx1Click);
    connect(m_btnClose, &TRealButtonEx::clicked, this, &TFormMain::Btn_CloseClick);
}

void TFormMain::buildListPanel(QWidget *panel4)
{
    QWidget *panel1 = ColouredPanel(panel4, u"Panel1"_s, QRect(0, 0, 686, 40), QColor(0x39, 0x7D, 0xBC));
    m_labelProgName = WhiteLabel(
        panel1, u"Tarsel Orvento"_s, QRect(16, 12, 120, 23), PixelFont(u"Times New Roman"_s, 16, true));
    m_labelProgName->setObjectName(u"Label_ProgName"_s);
    m_realButton2 = new TRealButton(panel1);
    m_realButton2->setObjectName(u"RealButton2"_s);
    m_realButton2->setGeometry(528, 8, 62, 25);
    m_realButton2->setCaption(u"Help"_s);
    connect(m_realButton2, &TRealButton::clicked, this, &TFormMain::RealButton2Click);

    QWidget *panel3 = ColouredPanel(panel4, u"Panel3"_s, QRect(0, 40, 686, 24), QColor(0x77, 0xB8, 0xE0));
    ColouredPanel(panel3, u"Shape2"_s, QRect(137, 1, 2, 24), Qt::white);
    WhiteLabel(panel3, u"Current Working File"_s, QRect(33, 4, 100, 17), PixelFont(DesignedFace, 11))
        ->setObjectName(u"Label_Caption"_s);
    m_labelFileName = WhiteLabel(panel3, QString(), QRect(144, 4, 0, 17), PixelFont(DesignedFace, 11));
    m_labelFileName->setObjectName(u"Label_FileName"_s);

    QWidget *panel5 = ColouredPanel(panel4, u"Panel5"_s, QRect(11, 76, 373, 230), Qt::white);
    QWidget *heading
        = outlinedShape(panel5, u"ListHeading"_s, QRect(0, 0, 373, 21), QColor(0xC0, 0xC0, 0xC0));
    const QFont headingFont = PixelFont(DesignedFace, 11, true);
    const std::pair<int, QString> titles[]
        = { { 8, u"File Name"_s }, { 160, u"File path"_s }, { 408, u"Size"_s }, { 481, u"Modified Date"_s } };
    for (const auto &[left, title] : titles) {
        QLabel *label = WhiteLabel(heading, title, QRect(left, 4, 0, 13), headingFont);
        QPalette navy = label->palette();
        navy.setColor(QPalette::WindowText, Navy);
        label->setPalette(navy);
    }
    m_tntListFiles = new TFileListView(panel5);
    m_tntListFiles->setObjectName(u"TntListFiles"_s);
    // The heading fills rows 0 to 20 of the panel, so a change of its height has to move the list
    // too.
    m_tntListFiles->setGeometry(1, 21, 370, 207);
    connect(m_tntListFiles, &TFileListView::Click, this, &TFormMain::TntListFilesClick);

    QWidget *panel2 = ColouredPanel(panel4, u"Panel2"_s, QRect(386, 75, 303, 274), Qt::white);
    m_frameFileinfo = new TFrameFileinfo(panel2);
    m_frameFileinfo->setObjectName(u"FrameFileinfo1"_s);
    m_frameFileinfo->setGeometry(panel2->rect());
}

// Some neighbours overlap by 2 pixels: Add Files ends at 30 + 70 = 100 and Remove starts at 98,
// where the later button lies on top. RealButton8 is not connected here, as buildActions hands it
// the clear action.
void TFormMain::buildButtons(QWidget *panel4)
{
    m_realButton1 = listButton(
        panel4, u"RealButton1"_s, QRect(30, 314, 70, 25), u"&Add Files"_s, u"Select files to convert"_s);
    m_realButton3 = listButton(
        panel4, u"RealButton3"_s, QRect(98, 314, 70, 25), u"&Remove "_s, u"Remove current file from list"_s);
    m_realButton8 = listButton(panel4, u"RealButton8"_s, QRect(166, 314, 62, 25), u"&Clear List"_s,
        u"Remove all entries from the list"_s);
    m_realButton4 = listButton(panel4, u"RealButton4"_s, QRect(233, 314, 62, 25), u"&Go"_s, QString());
    m_realButton5 = listButton(panel4, u"RealButton5"_s, QRect(293, 314, 62, 25), u"&Stop"_s, QString());
    connect(m_realButton1, &TRealButton::clicked, this, &TFormMain::RealButton1Click);
    connect(m_realButton3, &TRealButton::clicked, this, &TFormMain::RealButton3Click);
    connect(m_realButton4, &TRealButton::clicked, this, &TFormMain::RealButton4Click);
    connect(m_realButton5, &TRealButton::clicked, this, &TFormMain::RealButton5Click);
}

void TFormMain::buildProgress(QWidget *panel4)
{
    m_shapeProcess = outlinedShape(panel4, u"Shape_Process"_s, QRect(32, 354, 625, 17), Qt::black);
    // A sibling of the outline, made after it so that it is drawn on top. Its place (34, 356) is
    // one pixel inside the white fill, which starts at (33, 355) in panel4.
    m_panelProcess = new QLabel(u"0%"_s, panel4);
    m_panelProcess->setObjectName(u"Panel_Process"_s);
    m_panelProcess->setAlignment(Qt::AlignCenter);
    m_panelProcess->setAutoFillBackground(true);
    QPalette fill = m_panelProcess->palette();
    fill.setColor(QPalette::Window, QColor(0xE4, 0xEE, 0xFA));
    m_panelProcess->setPalette(fill);
    m_panelProcess->setGeometry(34, 356, 0, 14);
    // A bar of width 0 is no bar: the label would otherwise stay visible.
    m_panelProcess->setMinimumWidth(0);

    m_labelTotalRemaining = new QLabel(panel4);
    m_labelTotalRemaining->setObjectName(u"Label_TotalRemaining"_s);
    m_labelTotalRemaining->move(126, 377);
}

void TFormMain::buildActions()
{
    m_actionAddFiles = new QAction(u"&Add Files"_s, this);
    m_actionAddFiles->setObjectName(u"ActionAddFiles"_s);
    m_actionAddFiles->setToolTip(u"Add files to the list"_s);
    m_actionAddFiles->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(m_actionAddFiles, &QAction::triggered, this, &TFormMain::ActionAddFilesExecute);

    m_actionClearList = new QAction(u"&Clear List"_s, this);
    m_actionClearList->setObjectName(u"ActionClearList"_s);
    m_actionClearList->setToolTip(u"Remove all entries from the list"_s);
    m_actionClearList->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    connect(m_actionClearList, &QAction::triggered, this, &TFormMain::ActionClearListExecute);
    m_realButton8->setAction(m_actionClearList);

    m_actionEncode = new QAction(u"&Encode"_s, this);
    // No button is given this action, so Ctrl+E triggers it, while Go has a handler of its own.
    m_actionEncode->setObjectName(u"ActionEncode"_s);
    m_actionEncode->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(m_actionEncode, &QAction::triggered, this, &TFormMain::ActionEncodeExecute);

    auto *help = new QAction(u"Help"_s, this);
    help->setObjectName(u"ActionHelp"_s);
    help->setShortcut(QKeySequence(Qt::Key_F1));
    connect(help, &QAction::triggered, this, &TFormMain::RealButton2Click);

    // A shortcut works only once its action is added to a widget; having the window as parent is
    // not enough. The parent does own the help action, which therefore needs no member.
    addActions({ m_actionAddFiles, m_actionClearList, m_actionEncode, help });
    buildKeyboardHints();
}

// What each button does and the keys that do it too, and the order in
// which Tab visits the controls: the list, its buttons from left to right,
// the profile, the report and Help.
void TFormMain::buildKeyboardHints()
{
    // These texts replace those given when the controls were made. They repeat keys defined
    // elsewhere, such as Ctrl+O in buildActions and Alt+A by the & in the caption, so a changed
    // key must be changed here too.
    m_realButton1->setToolTip(u"Select files to convert (Ctrl+O, Alt+A)"_s);
    m_realButton3->setToolTip(u"Remove current file from list (Delete, Alt+R)"_s);
    m_actionClearList->setToolTip(u"Remove all entries from the list (Ctrl+Del, Alt+C)"_s);
    m_realButton4->setToolTip(u"Convert the files of the list (Alt+G)"_s);
    m_realButton5->setToolTip(u"Stop converting (Alt+S)"_s);
    m_realButton2->setToolTip(u"Open the help (F1)"_s);

    const QList<QWidget *> chain { m_tntListFiles, m_realButton1, m_realButton3, m_realButton8, m_realButton4,
        m_realButton5, m_frameFileinfo->ListBox_Names(), m_frameFileinfo->Memo(), m_realButton2 };
    // Each call puts the second widget after the first, so the pairs are joined from the front:
    // nine widgets give eight calls.
    for (qsizetype i = 0; i + 1 < chain.size(); ++i)
        setTabOrder(chain.at(i), chain.at(i + 1));
}
