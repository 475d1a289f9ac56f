/*
 * Drives the main window as a user would, through clicks, keys, drops and settings files, and
 * checks its layout, its messages, its file list, its report panel and its batch conversion. The
 * sample clips are made once and shared by the tests, while a fresh program folder is built before
 * each test and dropped after it. A typical test creates a ScriptedDialogs first, then the window,
 * acts on it, and compares the recorded boxes with the state that the window exposes. Adding
 * files, reading reports and encoding go on after the call that starts them, so results are read
 * only after a wait that keeps events running.
 */
#include "app/filefilter.h"
#include "app/formmain.h"
#include "app/hittest.h"
#include "app/startup.h"
#include "base/orventoerror.h"
#include "base/programdir.h"
#include "core/conversion/batchdriver.h"
#include "core/media/mediaquery.h"
#include "core/media/playability.h"
#include "core/process/redirect.h"
#include "core/profiles/encodercommandline.h"
#include "core/recompress/recompressor.h"
#include "settings/globals.h"
#include "settings/inifile.h"
#include "settings/settings.h"
#include "support/childprocesses.h"
#include "support/mediaclips.h"
#include "support/programfolder.h"
#include "support/scripteddialogs.h"
#include "support/testform.h"
#include "support/workfiles.h"
#include "widgets/fileinfo/framfileinfo.h"
#include "widgets/filelist/filelistview.h"
#include "widgets/notify/desktopnotifier.h"
#include "widgets/ui/realbutton.h"
#include "widgets/ui/realbuttonex.h"
#include "widgets/ui/realcombobox.h"

#include <memory>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <signal.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {
// Compared to the letter with what the window shows whenever adding, removing or moving rows is
// refused during an encode, so the wording here and in the window must change together.
const QString BusyText = u"Can't add or delete file during extracting process!"_s;
// The space after the line break belongs to the expected text, because whole strings are compared.
const QString UnsupportedText
    = u"The File format is unsupported by your system!\r\n Please make sure you can play it back."_s;

// Reads the Window role, which is the colour Qt paints behind a widget only when
// autoFillBackground is set. That flag is therefore checked separately in layout().
QColor fillOf(const QWidget *widget)
{
    return widget->palette().color(QPalette::Window);
}

// Opening with WriteOnly truncates, so earlier content is replaced as a whole. The QFile closes at
// the end of the function, which flushes the bytes before a window or a helper process reads them.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(content);
}

// Waits until the panel's report (read in a helper process) has arrived.
bool reportArrived(const TFrameFileinfo *panel)
{
    // qWaitFor runs the event loop while it polls, which the report needs in order to arrive. The
    // result is false when the panel is still reading after 30 seconds.
    return QTest::qWaitFor([panel] { return !panel->IsReadingReport(); }, 30000);
}

// Keeps order and repeats, so one comparison with an expected list checks the number of boxes,
// their order and their wording together.
QStringList texts(const QList<ScriptedDialogs::Shown> &shown)
{
    QStringList result;
    for (const ScriptedDialogs::Shown &entry : shown)
        result.append(entry.text);
    return result;
}
} // namespace

// Qt Test calls the private slots in the order of their declaration, with init() and cleanup()
// around each data row as well as around each plain test. A slot whose name ends in _data fills
// the table for the slot of the same name. The helpers sit outside the slots section so that they
// are not run as tests.
class TestFormMain : public QObject
{
    Q_OBJECT

private:
    // A program folder with the shipped catalogue and the data file.
    void makeProgramFolder(bool withDataFile = true)
    {
        // Assigning a new directory deletes the previous one, so a test may call this again after
        // init() to swap the standard folder for another. That has to happen before the window is
        // made, since the window reads the folder while it starts.
        m_program = std::make_unique<QTemporaryDir>();
        QVERIFY(MakeProgramFolder(*m_program, withDataFile));
    }

    // The window is given the address of m_opened, so what it asks the desktop to open is recorded
    // there. The list is a member and outlives the windows that the tests create.
    std::unique_ptr<TFormMain> makeForm() { return MakeTestForm(&m_opened); }

    // Only joins the path and does not require the file to exist: addingFiles() passes "x.wav",
    // which is never created.
    QString clip(const QString &name) const { return m_clips.filePath(name); }

    // Adds the files and waits until every one has been tested.
    bool addAndWait(TFormMain &form, const QStringList &paths)
    {
        // AddFiles() returns while the files are still being tested, so the list is not complete
        // at this point.
        form.AddFiles(paths);
        QElapsedTimer waited;
        waited.start();
        // qWait() handles events in slices of 10 ms, which lets the tests of the files advance.
        // After 60 seconds the loop gives up and the return value turns false, so callers wrap the
        // call in QVERIFY.
        while (form.IsAddingFiles() && waited.elapsed() < 60000)
            QTest::qWait(10);
        return !form.IsAddingFiles();
    }

    // Runs a child that does not end, so that the window is encoding.
    void startEncoder(TFormMain &form)
    {
        // Any running child makes the window count as encoding, so a plain sleep replaces a real
        // encoder and needs neither a profile nor an input file. Thirty seconds leave time for the
        // checks in between, and stopEncoder() ends it early.
        form.Redirector().SetCommandLine(u"sleep 30"_s);
        form.Redirector().Execute();
        QVERIFY(form.IsEncoding());
    }
    void stopEncoder(TFormMain &form)
    {
        // The state is polled with events running rather than read once, because the end of the
        // child may be noticed only after Terminate() has returned.
        form.Redirector().Terminate(0);
        QTRY_VERIFY(!form.IsEncoding());
    }

    // Shared by the whole run. Some tests add their own files here, such as "text.avi",
    // "garbage.avi" and "pipe.avi", so a new test needs a name that is not yet taken, or a
    // directory of its own.
    QTemporaryDir m_clips;
    // Lives as long as the test object, not one test, so what a window remembers is still there
    // for the next window.
    QTemporaryDir m_userData;
    // Replaced by init() and released by cleanup(), so settings or catalogues written by one test
    // do not reach the next.
    std::unique_ptr<QTemporaryDir> m_program;
    // Filled by the windows from makeForm() and emptied in init().
    QStringList m_opened;

private Q_SLOTS:
    void initTestCase()
    {
        PrepareApplication();
        // Reports are read in a separate helper process, so its path is set before the first
        // window asks for one.
        SetMediaInfoHelperPath(QStringLiteral(ORVENTO_MEDIAINFO_HELPER));
        QVERIFY(m_clips.isValid());
        // What the window remembers goes to a folder of the test's own.
        QVERIFY(m_userData.isValid());
        // Set before any window exists, because the data folder is looked up through the
        // environment. encodeName() gives the bytes in the encoding used for file names.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_userData.path()));
        QString error;
        // One short clip for each of three formats, which later tests tell apart by extension and
        // type text. When making one fails, the run stops here with the reason instead of failing
        // in every test that needs it.
        QVERIFY2(MediaClips::make(clip(u"a.avi"_s), MediaClips::Kind::Avi, 1, &error), qPrintable(error));
        QVERIFY2(MediaClips::make(clip(u"b.wmv"_s), MediaClips::Kind::Wmv, 1, &error), qPrintable(error));
        QVERIFY2(MediaClips::make(clip(u"c.mpg"_s), MediaClips::Kind::Mpeg, 1, &error), qPrintable(error));
    }

    void init()
    {
        m_opened.clear();
        // The data file is included here. A test of its absence builds another folder or deletes
        // the file before it makes the window.
        makeProgramFolder();
    }

    void cleanup()
    {
        // The program directory is cleared before the folder is deleted, so it does not go on
        // naming a path that has gone.
        SetProgramDirectory(QString());
        m_program.reset();
    }

    // The title band: caption except on the close button; the rows between
    // the band and the lower panel are client.
    void hitTest_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<bool>("caption");
        QTest::newRow("top left") << QPoint(5, 5) << true;
        // The band spans x 0 to 687 and y 0 to 59 for a width of 688, so this is its last corner
        // pixel, and y 60 in the next row is already outside.
        QTest::newRow("band's last pixel") << QPoint(687, 59) << true;
        QTest::newRow("below the band") << QPoint(100, 60) << false;
        QTest::newRow("above the lower panel") << QPoint(100, 62) << false;
        // The button starts at (660, 8) and measures 21 by 20, so it covers x 660 to 680 and y 8
        // to 27. The four rows from here on take its first and last pixel and then one step beyond
        // it in each direction.
        QTest::newRow("close button's first pixel") << QPoint(660, 8) << false;
        QTest::newRow("close button's last pixel") << QPoint(680, 27) << false;
        QTest::newRow("right of the close button") << QPoint(681, 8) << true;
        QTest::newRow("below the close button") << QPoint(670, 28) << true;
        // x 688 equals the width and is therefore the first column outside the window.
        QTest::newRow("right of the window") << QPoint(688, 5) << false;
        QTest::newRow("left of the window") << QPoint(-1, 5) << false;
    }
    void hitTest()
    {
        QFETCH(QPoint, point);
        QFETCH(bool, caption);
        const QRect closeButton(660, 8, 21, 20);
        // Only the caption result is told apart. Client area, close button and points outside the
        // window all count as false here.
        QCOMPARE(TitleBandHitTest(point, 688, closeButton) == THitTest::Caption, caption);
    }

    // Every element of the layout where it belongs, as it looks.
    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QColor>("fill");
        // Geometry is relative to the parent. Panel4 starts at x 1 and is 686 wide, which leaves
        // one pixel on each side of the 688 wide window, and 64 + 393 = 457 leaves three rows
        // below it of 460.
        QTest::newRow("Panel4") << u"Panel4"_s << u"FormMain"_s << QRect(1, 64, 686, 393)
                                << QColor(Qt::white);
        QTest::newRow("Panel1") << u"Panel1"_s << u"Panel4"_s << QRect(0, 0, 686, 40)
                                << QColor(0x39, 0x7D, 0xBC);
        QTest::newRow("Panel3") << u"Panel3"_s << u"Panel4"_s << QRect(0, 40, 686, 24)
                                << QColor(0x77, 0xB8, 0xE0);
        QTest::newRow("Shape2") << u"Shape2"_s << u"Panel3"_s << QRect(137, 1, 2, 24) << QColor(Qt::white);
        QTest::newRow("Panel5") << u"Panel5"_s << u"Panel4"_s << QRect(11, 76, 373, 230) << QColor(Qt::white);
        QTest::newRow("Panel2") << u"Panel2"_s << u"Panel4"_s << QRect(386, 75, 303, 274)
                                << QColor(Qt::white);
        // A default QColor is invalid, which tells layout() to skip the fill checks for this
        // element.
        QTest::newRow("list") << u"TntListFiles"_s << u"Panel5"_s << QRect(1, 21, 370, 207) << QColor();
        QTest::newRow("heading") << u"ListHeading"_s << u"Panel5"_s << QRect(0, 0, 373, 21)
                                 << QColor(0xC0, 0xC0, 0xC0);
        QTest::newRow("Btn_Close") << u"Btn_Close"_s << u"FormMain"_s << QRect(660, 8, 21, 20) << QColor();
        QTest::newRow("RealButtonEx1")
            << u"RealButtonEx1"_s << u"FormMain"_s << QRect(635, 8, 21, 20) << QColor();
        QTest::newRow("Help") << u"RealButton2"_s << u"Panel1"_s << QRect(528, 8, 62, 25) << QColor();
        QTest::newRow("Add Files") << u"RealButton1"_s << u"Panel4"_s << QRect(30, 314, 70, 25) << QColor();
        QTest::newRow("Remove") << u"RealButton3"_s << u"Panel4"_s << QRect(98, 314, 70, 25) << QColor();
        QTest::newRow("Clear List") << u"RealButton8"_s << u"Panel4"_s << QRect(166, 314, 62, 25) << QColor();
        QTest::newRow("Go") << u"RealButton4"_s << u"Panel4"_s << QRect(233, 314, 62, 25) << QColor();
        QTest::newRow("Stop") << u"RealButton5"_s << u"Panel4"_s << QRect(293, 314, 62, 25) << QColor();
        QTest::newRow("Shape_Process")
            << u"Shape_Process"_s << u"Panel4"_s << QRect(32, 354, 625, 17) << QColor(Qt::black);
        // The bar starts with width 0 because no work has been done. It lies two pixels inside the
        // left and top edges of Shape_Process, 34 against 32 and 356 against 354.
        QTest::newRow("Panel_Process")
            << u"Panel_Process"_s << u"Panel4"_s << QRect(34, 356, 0, 14) << QColor(0xE4, 0xEE, 0xFA);
        QTest::newRow("panel") << u"FrameFileinfo1"_s << u"Panel2"_s << QRect(0, 0, 303, 274)
                               << QColor(Qt::white);
        QTest::newRow("Memo") << u"Memo"_s << u"FrameFileinfo1"_s << QRect(1, 1, 289, 216) << QColor();
        QTest::newRow("ListBox_Names")
            << u"ListBox_Names"_s << u"FrameFileinfo1"_s << QRect(8, 223, 278, 21) << QColor();
    }
    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        QFETCH(QColor, fill);
        // Created before the window so that boxes shown while it starts are recorded too, and
        // destroyed after it because locals go in reverse order. The other tests keep the same
        // order.
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        // Searches the whole tree by object name, so the names in the table must match those set
        // on the widgets. The parent is then compared separately, because a find alone would
        // accept the element at any depth.
        const QWidget *element = form->findChild<QWidget *>(name);
        QVERIFY2(element, qPrintable(name));
        QCOMPARE(element->parentWidget()->objectName(), parent);
        QCOMPARE(element->geometry(), geometry);
        if (fill.isValid()) {
            // Without this flag the palette colour would be set but not painted, and the
            // comparison below would pass for a panel that looks different.
            QVERIFY(element->autoFillBackground());
            QCOMPARE(fillOf(element), fill);
        }
    }

    void windowAndTexts()
    {
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        QVERIFY(form->isWindow());
        QVERIFY(form->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(form->size(), QSize(688, 460));
        QCOMPARE(fillOf(form.get()), QColor(Qt::white));
        // family() returns the name that was asked for, not the font that was matched, so this
        // also holds on a machine without the font.
        QCOMPARE(form->font().family(), u"MS Sans Serif"_s);
        QCOMPARE(form->font().pixelSize(), 11);

        // The lookup goes by object name and its result is used at once, so a label renamed in the
        // window has to be renamed here too.
        const auto label = [&](const QString &name) { return form->findChild<QLabel *>(name); };
        QCOMPARE(label(u"Label_FormCaption"_s)->text(), u"Tarsel Soft Inc"_s);
        QCOMPARE(label(u"Label_FormCaption"_s)->pos(), QPoint(8, 16));
        QCOMPARE(label(u"Label_FormCaption"_s)->palette().color(QPalette::WindowText), QColor(0xFF, 0, 0));
        QCOMPARE(label(u"Label_FormCaption"_s)->font().family(), u"Monotype Corsiva"_s);
        QCOMPARE(label(u"Label_FormCaption"_s)->font().pixelSize(), 29);
        QVERIFY(label(u"Label_FormCaption"_s)->font().italic());
        QCOMPARE(label(u"Label_ProgName"_s)->text(), u"Tarsel Orvento"_s);
        QCOMPARE(label(u"Label_ProgName"_s)->pos(), QPoint(16, 12));
        QCOMPARE(label(u"Label_ProgName"_s)->font().family(), u"Times New Roman"_s);
        QCOMPARE(label(u"Label_Caption"_s)->text(), u"Current Working File"_s);
        QCOMPARE(label(u"Label_Caption"_s)->pos(), QPoint(33, 4));
        QCOMPARE(label(u"Label_FileName"_s)->pos(), QPoint(144, 4));
        // Empty until a batch works on a file, and emptied again when the batch ends.
        QCOMPARE(form->Label_FileName()->text(), QString());
        QCOMPARE(form->Label_TotalRemaining()->pos(), QPoint(126, 377));
        QCOMPARE(form->Panel_Process()->text(), u"0%"_s);

        // The numbers are the ones RealButton() takes and do not follow the order on screen. An
        // ampersand marks the access key, and the trailing space in the Remove caption is part of
        // the expected text.
        const std::pair<int, QString> buttons[] = { { 1, u"&Add Files"_s }, { 3, u"&Remove "_s },
            { 8, u"&Clear List"_s }, { 4, u"&Go"_s }, { 5, u"&Stop"_s }, { 2, u"Help"_s } };
        for (const auto &[number, caption] : buttons) {
            QCOMPARE(form->RealButton(number)->Caption(), caption);
            // Help is left out of the font and colour checks, so only its caption is fixed by this
            // test.
            if (number != 2) {
                QCOMPARE(form->RealButton(number)->font().bold(), true);
                QCOMPARE(form->RealButton(number)->palette().color(QPalette::ButtonText), QColor(0, 0, 0x80));
            }
        }
        // The hints, each followed by the keys that do the same.
        QVERIFY(form->RealButton(1)->toolTip().startsWith(u"Select files to convert ("_s));
        // Only the text up to the opening bracket is compared. The key names after it may be
        // written differently from one platform to another.
        QVERIFY(form->RealButton(3)->toolTip().startsWith(u"Remove current file from list ("_s));
        QVERIFY(form->RealButton(8)->toolTip().startsWith(u"Remove all entries from the list ("_s));
        QCOMPARE(form->ActionAddFiles()->shortcut(), QKeySequence(u"Ctrl+O"_s));
        QCOMPARE(form->ActionAddFiles()->toolTip(), u"Add files to the list"_s);
        QCOMPARE(form->ActionClearList()->shortcut(), QKeySequence(u"Ctrl+Del"_s));
        QCOMPARE(form->ActionEncode()->shortcut(), QKeySequence(u"Ctrl+E"_s));
        QCOMPARE(form->Btn_Close()->MarginOfGlyph(), -4);
        QCOMPARE(form->Btn_Close()->MarginOfCaption(), -23);
        QVERIFY(!form->Btn_Close()->ShowBorderColorAtDisabled());
        // The glyph image is larger than the button that shows it, 24 by 24 against the 21 by 20
        // listed in layout_data().
        QCOMPARE(form->Btn_Close()->Glyph().image().size(), QSize(24, 24));
        QCOMPARE(form->RealButtonEx1()->Glyph().image().size(), QSize(24, 24));
    }

    // The maker's name takes the mouse itself; the band around it does not.
    void makersNameTakesTheMouse()
    {
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
            Qt::LeftButton, Qt::NoModifier);
        // An event is created as accepted. Clearing the flag first means that an accepted event
        // afterwards is the work of a handler and not the initial state.
        press.setAccepted(false);
        QApplication::sendEvent(form->findChild<QLabel *>(u"Label_FormCaption"_s), &press);
        QVERIFY(press.isAccepted());
        // sendEvent() goes straight to the label and bypasses the search for the widget under the
        // mouse. With this attribute set, real presses would pass through to the band although the
        // check above succeeds, so it is tested as well.
        QCOMPARE(form->findChild<QLabel *>(u"Label_FormCaption"_s)
                     ->testAttribute(Qt::WA_TransparentForMouseEvents),
            false);
    }

    void helpOpensThePageBesideTheProgram()
    {
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        form->RealButton(2)->click();
        // Comparing the whole list also shows that the page was opened exactly once. The file name
        // is appended directly because ProgramDirectory() ends in a separator.
        QCOMPARE(m_opened, QStringList { ProgramDirectory() + u"Orvento.html"_s });
        QVERIFY(dialogs.shown().isEmpty());
    }

    void barGlyphMinimises()
    {
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        form->show();
        // The window has to be on screen before it can be minimised in a meaningful way.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->RealButtonEx1()->click();
        // Polled, because the window system may confirm the new state only after the click has
        // returned.
        QTRY_VERIFY(form->isMinimized());
    }

    void closeIsRefusedWhileEncoding()
    {
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        form->show();
        startEncoder(*form);
        form->Btn_Close()->click();
        QVERIFY(form->isVisible());
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().constFirst().text, u"Please Stop the extract process first!"_s);
        QCOMPARE(dialogs.shown().constFirst().title, u"Information"_s);
        QCOMPARE(dialogs.shown().constFirst().type, TMsgDlgType::mtInformation);
        stopEncoder(*form);
        // The same click now closes the window, and the count below stays at 1, so no second box
        // is shown once nothing is running.
        form->Btn_Close()->click();
        QVERIFY(!form->isVisible());
        QCOMPARE(dialogs.shown().size(), 1);
    }

    // First start: the settings file is written, then the missing data file
    // ends the program; its name is the executable's, lowered.
    void missingDataFileEndsTheProgram()
    {
        ScriptedDialogs dialogs;
        // Replaces the folder that init() made with one that lacks the data file, before the
        // window starts and looks for it.
        makeProgramFolder(false);
        const auto form = makeForm();
        QVERIFY(QFileInfo::exists(SettingsFileName()));
        // The window is still constructed and returned. The wish to end is only a flag that the
        // caller has to query.
        QVERIFY(form->EndRequested());
        QCOMPARE(dialogs.shown().size(), 1);
        const ScriptedDialogs::Shown &shown = dialogs.shown().constFirst();
        QCOMPARE(shown.kind, ScriptedDialogs::Kind::MessageBox);
        QCOMPARE(shown.text,
            u"Cannot find \""_s + ProgramDirectory()
                + u"tst_formmain.dat\".\r\n\r\nPlease re-install me and try again."_s);
        QCOMPARE(shown.title, u"Error"_s);
        // Nothing but the icon is set, so a button flag added to the call would fail this
        // comparison.
        QCOMPARE(shown.flags, unsigned(MB_ICONWARNING));
    }

    void startWithEmptyDataFile()
    {
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        QVERIFY(!form->EndRequested());
        QVERIFY(dialogs.shown().isEmpty());
        // No file is selected, so the panel is disabled, yet its profile list already stands on
        // the first entry. Compare failingStepEndsTheSequence(), where the start stops before
        // either happens.
        QVERIFY(!form->FrameFileinfo()->isEnabled());
        QCOMPARE(form->FrameFileinfo()->ListBox_Names()->currentIndex(), 0);
        QCOMPARE(form->FrameFileinfo()->ListBox_Names()->toolTip(),
            form->FrameFileinfo()->ListBox_Names()->itemText(0));
        // A lower bound, so the shipped catalogue may grow without a change here.
        QVERIFY(form->FrameFileinfo()->ListBox_Names()->count() >= 6);
        // The new program folder holds no settings of its own, so the path comes from the default.
        QCOMPARE(GlobalVars.EncoderPath, DefaultEncoderPath());
        QVERIFY(!form->IsEncoding());
    }

    // A step that fails shows its error and the sequence ends there: no
    // data-file test, no placement, the panel enabled without a profile.
    void failingStepEndsTheSequence()
    {
        ScriptedDialogs dialogs;
        // With the data file gone too, a start that carried on after the first error would show a
        // second box. The count of 1 below is what proves that it stopped.
        QFile::remove(ProgramFileName(u".dat"_s));
        // "abc" is no number, so reading this setting is the step that fails. The error text has
        // to name the key so that a user can find the entry.
        writeFile(SettingsFileName(), "[Audio]\r\nHighpassFreq=abc\r\n[Form]\r\nwidth=300\r\n");
        const auto form = makeForm();
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().constFirst().kind, ScriptedDialogs::Kind::Error);
        QVERIFY2(dialogs.shown().constFirst().text.contains(u"HighpassFreq"_s),
            qPrintable(dialogs.shown().constFirst().text));
        QVERIFY(!form->EndRequested());
        QCOMPARE(form->size(), QSize(688, 460));
        QVERIFY(form->FrameFileinfo()->isEnabled());
        // -1 means that no profile was chosen, whereas a normal start selects entry 0.
        QCOMPARE(form->FrameFileinfo()->ListBox_Names()->currentIndex(), -1);
    }

    void placement_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("maximized");
        // 700 by 500 is larger than the designed 688 by 460 and is taken as it stands. The rows
        // with less, down to negative values, all end at 688 by 460.
        QTest::newRow("width and height") << "[Form]\nwidth=700\nheight=500\n"_ba << QSize(700, 500) << false;
        // Below the designed size: the window would be unusable, or with no
        // height never shown at all.
        QTest::newRow("no size") << "[Form]\nwidth=0\nheight=0\n"_ba << QSize(688, 460) << false;
        QTest::newRow("negative size") << "[Form]\nwidth=-5\nheight=-1\n"_ba << QSize(688, 460) << false;
        QTest::newRow("smaller than designed")
            << "[Form]\nwidth=500\nheight=400\n"_ba << QSize(688, 460) << false;
        // The size is left invalid because a maximised window takes its size from the screen, so
        // only the state is compared.
        QTest::newRow("maximised") << "[Form]\nmaximized=1\n"_ba << QSize() << true;
    }
    void placement()
    {
        QFETCH(QByteArray, section);
        QFETCH(QSize, size);
        QFETCH(bool, maximized);
        ScriptedDialogs dialogs;
        // Written before the window is made, since the placement is read during its start.
        writeFile(SettingsFileName(), section);
        const auto form = makeForm();
        QVERIFY(dialogs.shown().isEmpty());
        QCOMPARE(form->windowState().testFlag(Qt::WindowMaximized), maximized);
        if (size.isValid())
            QCOMPARE(form->size(), size);
    }

    void catalogueThatCannotBeLoaded()
    {
        ScriptedDialogs dialogs;
        // Well-formed XML with the wrong root element, so the file can be parsed but is not
        // accepted as a catalogue.
        writeFile(ProfilesDefPathForTest(), "<NotProfiles/>");
        QString message;
        try {
            // The constructor is expected to throw. If it did not, the message would stay empty
            // and the check after the catch would fail.
            TFormMain form;
        } catch (const OrventoError &error) {
            message = error.message();
        }
        QVERIFY2(message.contains(u"ProfilesDef"_s), qPrintable(message));
        QVERIFY(QApplication::topLevelWidgets().isEmpty()
            || std::none_of(QApplication::topLevelWidgets().cbegin(), QApplication::topLevelWidgets().cend(),
                [](QWidget *w) { return qobject_cast<TFormMain *>(w); }));
    }

    // Picks in order: a ".wav" is skipped without a word, an unplayable file
    // is refused with a message, and the files after either are still added.
    void addingFiles()
    {
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        const QString text = m_clips.filePath(u"text.avi"_s);
        // Carries the extension of a supported format, so it gets past the name filter and is
        // refused only when its content is tested.
        writeFile(text, "this is no video\n");
        // "x.wav" does not exist, yet brings no message, while a vanished ".avi" does in
        // badInputs(). The name alone therefore decides the skip, before any test of the content.
        QVERIFY(addAndWait(
            *form, { clip(u"a.avi"_s), text, clip(u"b.wmv"_s), clip(u"x.wav"_s), clip(u"c.mpg"_s) }));
        TFileListView *list = form->TntListFiles();
        QCOMPARE(list->Count(), 3);
        QCOMPARE(list->Item(0).FullPath(), clip(u"a.avi"_s));
        QCOMPARE(list->Item(1).FullPath(), clip(u"b.wmv"_s));
        QCOMPARE(list->Item(2).FullPath(), clip(u"c.mpg"_s));
        QCOMPARE(texts(dialogs.shown()), QStringList { UnsupportedText });
        QCOMPARE(dialogs.shown().constFirst().title, u"Unsupported Media Type"_s);
        QCOMPARE(dialogs.shown().constFirst().type, TMsgDlgType::mtError);
        QCOMPARE(dialogs.shown().constFirst().buttons, TMsgDlgButtons(TMsgDlgBtn::mbOK));

        QCOMPARE(list->RowText(1, TFileListView::Caption), u"b.wmv"_s);
        QCOMPARE(list->RowText(1, TFileListView::Folder), m_clips.path() + u'/');
        // The expected text comes from the program's own formatting function, so this checks that
        // the right size is shown, not how sizes are written.
        QCOMPARE(list->RowText(1, TFileListView::SizeText), FileSizeText(QFileInfo(clip(u"b.wmv"_s)).size()));
        QCOMPARE(list->RowText(1, TFileListView::TypeText), u"WMV file"_s);
        // Adding selects nothing and leaves the panel as it was.
        QCOMPARE(list->SelectedRow(), -1);
        // Still disabled as after the start, because the panel follows the selection and not the
        // content of the list.
        QVERIFY(!form->FrameFileinfo()->isEnabled());

        // The same file again gives a second row.
        QVERIFY(addAndWait(*form, { clip(u"a.avi"_s) }));
        QCOMPARE(list->Count(), 4);
    }

    // Files handed over by another start ("Open with", a file manager's
    // thousands): up to five that cannot be played get the box each, more
    // get one box that names five and how many more; the open dialog's
    // picks keep a box each.
    void handOverOfUnplayableFiles_data()
    {
        QTest::addColumn<int>("unplayable");
        QTest::addColumn<bool>("handedOver");
        QTest::addColumn<int>("boxes");
        // Three is within the limit of five, so each file gets its box. Twelve exceeds it and
        // gives one box, while the seven picked files exceed it as well but keep seven boxes,
        // because the limit counts only for files handed over.
        QTest::newRow("handed over, three") << 3 << true << 3;
        QTest::newRow("handed over, twelve") << 12 << true << 1;
        QTest::newRow("picked, seven") << 7 << false << 7;
    }
    void handOverOfUnplayableFiles()
    {
        QFETCH(int, unplayable);
        QFETCH(bool, handedOver);
        QFETCH(int, boxes);
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        QTemporaryDir dir;
        // One playable clip comes first and another last, so a count of 2 at the end shows that
        // the refusals in between did not stop the run.
        QStringList paths { clip(u"a.avi"_s) };
        for (int i = 1; i <= unplayable; ++i) {
            // Two digits keep the names of equal length. Without the zero, "text 1.avi" and "text
            // 10.avi" would no longer line up with "text 05" and "text 06", which the checks below
            // search for.
            paths << dir.filePath(u"text %1.avi"_s.arg(QString::number(i).rightJustified(2, u'0')));
            writeFile(paths.last(), "this is no video\n");
        }
        paths << clip(u"b.wmv"_s);
        if (handedOver)
            form->AddHandedOver(paths);
        else
            form->AddFiles(paths);
        QVERIFY(QTest::qWaitFor([&form] { return !form->IsAddingFiles(); }, 60000));
        QCOMPARE(form->TntListFiles()->Count(), 2);
        QCOMPARE(dialogs.shown().size(), boxes);
        // True for three of three and for seven of seven, where each file has its own box. The row
        // with 12 files and 1 box goes on to the checks of the summary.
        if (boxes == unplayable) {
            QCOMPARE(texts(dialogs.shown()), QStringList(boxes, UnsupportedText));
            return;
        }
        const ScriptedDialogs::Shown &box = dialogs.shown().constFirst();
        QCOMPARE(box.title, u"Unsupported Media Type"_s);
        // The summary counts all 12 files, names "text 01" to "text 05" and leaves 12 - 5 = 7 for
        // the closing phrase.
        QVERIFY2(box.text.startsWith(u"12 files are unsupported by your system"_s), qPrintable(box.text));
        QVERIFY(box.text.contains(dir.filePath(u"text 05.avi"_s)));
        QVERIFY(!box.text.contains(dir.filePath(u"text 06.avi"_s)));
        QVERIFY2(box.text.contains(u"and 7 more"_s), qPrintable(box.text));
    }

    // Inputs that are no media, or that go away, are refused with the
    // message; odd names are added with the name intact.
    void badInputs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("playable");
        QTest::newRow("empty file") << u"empty.avi"_s << QByteArray() << false;
        QTest::newRow("text named avi") << u"text.avi"_s << "hello\n"_ba << false;
        // The content "-" is a marker for this test and is not written: the file is left out, so
        // the path does not exist when it is added.
        QTest::newRow("vanished") << u"gone.avi"_s << QByteArray("-") << false;
        // Were the name ever passed through a shell, the substitution would create a file called
        // "pwned", which the end of badInputs() looks for. The content column stays empty in the
        // playable rows because a real clip is copied under the name.
        QTest::newRow("quotes and substitution")
            << u"say \"hi\" $(touch pwned).avi"_s << QByteArray() << true;
        // A tool that is given the bare name could take it for an option.
        QTest::newRow("leading minus") << u"-y.avi"_s << QByteArray() << true;
        QTest::newRow("newline") << u"two\nlines.avi"_s << QByteArray() << true;
        QTest::newRow("non-ASCII") << u"\u89C6\u9891 \u00E9t\u00E9.avi"_s << QByteArray() << true;
    }
    void badInputs()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, playable);
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (playable)
            QVERIFY(QFile::copy(clip(u"a.avi"_s), path));
        else if (content != "-")
            writeFile(path, content);
        QVERIFY(addAndWait(*form, { path }));
        QCOMPARE(form->TntListFiles()->Count(), playable ? 1 : 0);
        if (playable) {
            QCOMPARE(form->TntListFiles()->Item(0).FullPath(), path);
            QCOMPARE(form->TntListFiles()->RowText(0, TFileListView::Caption), name);
            QVERIFY(dialogs.shown().isEmpty());
        } else {
            QCOMPARE(texts(dialogs.shown()), QStringList { UnsupportedText });
        }
        // Checked in the working directory and beside the clip, the two places where a command
        // started from the name could have left the file.
        QVERIFY(!QFileInfo::exists(u"pwned"_s));
        QVERIFY(!QFileInfo::exists(dir.filePath(u"pwned"_s)));
    }

    // Adding is refused while encoding, by the button and by Ctrl+O alike,
    // and no dialog opens.
    void addingIsRefusedWhileEncoding()
    {
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        form->show();
        // The key press below has to reach a window that is on screen for its shortcut to be
        // matched.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        startEncoder(*form);
        form->RealButton(1)->click();
        QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier);
        // The third way in, a direct call, is refused like the button and the shortcut, which
        // gives the three equal boxes compared next.
        form->AddFiles({ clip(u"a.avi"_s) });
        QCOMPARE(texts(dialogs.shown()), QStringList(3, BusyText));
        QCOMPARE(dialogs.shown().constFirst().title, u"Sorry"_s);
        QCOMPARE(dialogs.shown().constFirst().type, TMsgDlgType::mtWarning);
        // Each refusal has to come before the open dialog is created, not after the user has
        // picked files.
        QVERIFY(form->findChildren<QFileDialog *>().isEmpty());
        QCOMPARE(form->TntListFiles()->Count(), 0);
        stopEncoder(*form);
    }

    void removeAndClear()
    {
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        QVERIFY(addAndWait(*form, { clip(u"a.avi"_s), clip(u"b.wmv"_s), clip(u"c.mpg"_s) }));
        TFileListView *list = form->TntListFiles();

        // Remove with nothing selected does nothing.
        form->RealButton(3)->click();
        QCOMPARE(list->Count(), 3);
        QVERIFY(dialogs.shown().isEmpty());

        // A click selects a row and shows its report; Remove deletes it.
        const QRect second = list->visualItemRect(list->topLevelItem(1));
        // visualItemRect() gives viewport coordinates, so the click is sent to the viewport and
        // not to the list widget around it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(list->SelectedRow(), 1);
        QVERIFY(form->FrameFileinfo()->isEnabled());
        QCOMPARE(form->FrameFileinfo()->GetFileName(), clip(u"b.wmv"_s));
        // The file name is set at once but the text comes from the helper process, so the memo is
        // read only after this wait.
        QVERIFY(reportArrived(form->FrameFileinfo()));
        const QString report = form->FrameFileinfo()->Memo()->toPlainText();
        QVERIFY2(report.contains(u"b.wmv"_s), qPrintable(report.left(200)));
        form->RealButton(3)->click();
        QCOMPARE(list->Count(), 2);
        QCOMPARE(list->SelectedRow(), -1);
        QVERIFY(!form->FrameFileinfo()->isEnabled());
        // Remove disables the panel but leaves the last report readable. Clearing the list,
        // further down, empties it.
        QCOMPARE(form->FrameFileinfo()->Memo()->toPlainText(), report);

        // Remove is refused while encoding, also with a row selected.
        list->SelectRow(0);
        // A row is selected first, so the refusal cannot be confused with Remove having nothing to
        // do, which shows no box.
        startEncoder(*form);
        form->RealButton(3)->click();
        QCOMPARE(list->Count(), 2);
        QCOMPARE(texts(dialogs.shown()), QStringList { BusyText });
        // Clearing is not refused, and the report of a file no longer in the
        // list goes with it, also one still being read.
        form->ActionClearList()->trigger();
        QCOMPARE(list->Count(), 0);
        QVERIFY(!form->FrameFileinfo()->isEnabled());
        QCOMPARE(form->FrameFileinfo()->Memo()->toPlainText(), QString());
        QVERIFY(!form->FrameFileinfo()->IsReadingReport());
        // Time for a late report to turn up. The memo is compared again afterwards, because an
        // abandoned reading must not fill it after the clear.
        QTest::qWait(300);
        QCOMPARE(form->FrameFileinfo()->Memo()->toPlainText(), QString());
        stopEncoder(*form);

        // Clear on an empty list still disables the panel.
        form->FrameFileinfo()->setEnabled(true);
        // The earlier clear has already disabled the panel, so it was enabled by hand; otherwise
        // the check would pass even if the button did nothing.
        form->RealButton(8)->click();
        QVERIFY(!form->FrameFileinfo()->isEnabled());
    }

    // The panel follows the selection, whether a click or a key moves it.
    void keyboardSelectionShowsTheFile()
    {
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        QVERIFY(addAndWait(*form, { clip(u"a.avi"_s), clip(u"b.wmv"_s), clip(u"c.mpg"_s) }));
        TFileListView *list = form->TntListFiles();
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(0)).center());
        QCOMPARE(form->FrameFileinfo()->GetFileName(), clip(u"a.avi"_s));
        // Each move starts where the one before ended: a, Down to b, End to c, Home to a, Page
        // Down to c, Up to b, Page Up to a. The page keys reach the ends because three rows fit on
        // one page.
        const std::pair<Qt::Key, QString> moves[] = { { Qt::Key_Down, u"b.wmv"_s },
            { Qt::Key_End, u"c.mpg"_s }, { Qt::Key_Home, u"a.avi"_s }, { Qt::Key_PageDown, u"c.mpg"_s },
            { Qt::Key_Up, u"b.wmv"_s }, { Qt::Key_PageUp, u"a.avi"_s } };
        for (const auto &[key, name] : moves) {
            QTest::keyClick(list, key);
            QCOMPARE(form->FrameFileinfo()->GetFileName(), clip(name));
            QVERIFY(form->FrameFileinfo()->isEnabled());
        }
        // A key that moves nothing changes nothing.
        form->FrameFileinfo()->ShowFileInfo(clip(u"c.mpg"_s));
        // Row 0 is current, so Up cannot move. The panel was pointed at another file beforehand,
        // and a needless refresh would show as a return to "a.avi".
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(form->FrameFileinfo()->GetFileName(), clip(u"c.mpg"_s));
    }

    // Rows dragged to another place keep their records; Delete removes the
    // selected row as Remove does; while encoding both are refused.
    void reorderAndDeleteKey()
    {
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        QVERIFY(addAndWait(*form, { clip(u"a.avi"_s), clip(u"b.wmv"_s), clip(u"c.mpg"_s) }));
        TFileListView *list = form->TntListFiles();
        // Joins the name from the record with the type text from the row, so a move that carried
        // only one of the two would be noticed.
        const auto order = [list] {
            QStringList names;
            for (int row = 0; row < list->Count(); ++row)
                names.append(list->Item(row).Name + u'|' + list->RowText(row, TFileListView::TypeText));
            return names.join(u' ');
        };
        // The second argument is a position between rows, counted before the move. With three
        // rows, 3 means behind the last one, so the first row ends up at index 2, and the
        // selection goes with it.
        QVERIFY(list->MoveRow(0, 3));
        QCOMPARE(order(), u"b.wmv|WMV file c.mpg|MPG file a.avi|AVI file"_s);
        QCOMPARE(list->SelectedRow(), 2);
        QVERIFY(list->MoveRow(2, 0));
        QCOMPARE(order(), u"a.avi|AVI file b.wmv|WMV file c.mpg|MPG file"_s);
        // Moving a row to its own place succeeds and changes nothing.
        QVERIFY(list->MoveRow(1, 1));
        QCOMPARE(order(), u"a.avi|AVI file b.wmv|WMV file c.mpg|MPG file"_s);
        // Source rows run from 0 to 2 and target positions from 0 to 3, so 3 as a source and 4 as
        // a target are the first values refused.
        QVERIFY(!list->MoveRow(3, 0));
        QVERIFY(!list->MoveRow(0, 4));

        list->SelectRow(1);
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(order(), u"a.avi|AVI file c.mpg|MPG file"_s);
        QCOMPARE(list->SelectedRow(), -1);
        QVERIFY(!form->FrameFileinfo()->isEnabled());
        QVERIFY(dialogs.shown().isEmpty());

        list->SelectRow(0);
        startEncoder(*form);
        // The move reports failure and also shows the busy box. Together with the Delete key this
        // makes the two boxes compared below.
        QVERIFY(!list->MoveRow(0, 2));
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(order(), u"a.avi|AVI file c.mpg|MPG file"_s);
        QCOMPARE(texts(dialogs.shown()), QStringList(2, BusyText));
        stopEncoder(*form);
    }

    // A dropped folder adds the files in it, one level deep, by name.
    void droppedFolder()
    {
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        QTemporaryDir dir;
        // The files are created in the reverse of their name order, so the order in the list has
        // to come from sorting by name and not from the order of creation.
        QVERIFY(QFile::copy(clip(u"b.wmv"_s), dir.filePath(u"2.wmv"_s)));
        QVERIFY(QFile::copy(clip(u"a.avi"_s), dir.filePath(u"1.avi"_s)));
        QVERIFY(QDir(dir.path()).mkdir(u"deeper"_s));
        // One level too deep to be added. The expected count of 3 is made up of the two files
        // directly in the folder and the clip dropped beside it.
        QVERIFY(QFile::copy(clip(u"c.mpg"_s), dir.filePath(u"deeper/3.mpg"_s)));
        QMimeData data;
        data.setUrls({ QUrl::fromLocalFile(dir.path()), QUrl::fromLocalFile(clip(u"c.mpg"_s)) });
        // In a real drag the enter event comes first and a drop follows only where it was
        // accepted, so both are sent in that order and both are checked.
        QDragEnterEvent enter(QPoint(100, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(100, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &drop);
        QVERIFY(drop.isAccepted());
        QElapsedTimer waited;
        waited.start();
        while (form->IsAddingFiles() && waited.elapsed() < 60000)
            QTest::qWait(10);
        TFileListView *list = form->TntListFiles();
        QCOMPARE(list->Count(), 3);
        QCOMPARE(list->Item(0).FullPath(), dir.filePath(u"1.avi"_s));
        QCOMPARE(list->Item(1).FullPath(), dir.filePath(u"2.wmv"_s));
        QCOMPARE(list->Item(2).FullPath(), clip(u"c.mpg"_s));
    }

    // The window keeps handling events while a selection is tested.
    void addingKeepsTheWindowAnswering()
    {
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        QStringList many;
        for (int i = 0; i < 6; ++i)
            many << clip(u"a.avi"_s) << clip(u"b.wmv"_s);
        // Declared before the timer, so the counter that the lambda refers to is still alive when
        // the timer is destroyed.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(5);
        form->AddFiles(many);
        // Still true right after the call, which shows that AddFiles() returned before the 12
        // files had been tested.
        QVERIFY(form->IsAddingFiles());
        QTRY_VERIFY_WITH_TIMEOUT(!form->IsAddingFiles(), 60000);
        QCOMPARE(form->TntListFiles()->Count(), 12);
        // The ticker can only count when events are handled, so a single tick is enough to show
        // that the loop ran during the tests.
        QVERIFY2(ticks > 0, "the event loop never ran while the files were tested");
    }

    // The batch through the window: every row in turn, a valid output
    // beside each input, the report, and the display emptied at the end.
    void convertThroughTheWindow()
    {
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        QTemporaryDir dir;
        QStringList inputs;
        for (const QString &name : { u"a.avi"_s, u"b.wmv"_s, u"c.mpg"_s }) {
            inputs.append(dir.filePath(name));
            // Works on copies, because the outputs are written beside the inputs and would
            // otherwise end up in the shared clips folder.
            QVERIFY(QFile::copy(clip(name), inputs.last()));
        }
        QVERIFY(addAndWait(*form, inputs));
        QStringList selected;
        QTimer watch;
        // Samples the label every millisecond and adds a name only when it differs from the last
        // one recorded. Empty text between two files is passed over, so the result is the sequence
        // of files worked on.
        connect(&watch, &QTimer::timeout, this, [&] {
            const QString name = form->Label_FileName()->text();
            if (!name.isEmpty() && (selected.isEmpty() || selected.last() != name))
                selected.append(name);
        });
        watch.start(1);
        // The window is not the active one: the desktop hears of the end.
        QSignalSpy notified(&form->Notifier(), &TDesktopNotifier::notified);
        // The spy is connected before Go is pressed, so a notification cannot be sent before
        // anyone listens.
        form->RealButton(4)->click();
        QTRY_VERIFY2_WITH_TIMEOUT(texts(dialogs.shown()).contains(u"All work has been done!"_s),
            qPrintable(texts(dialogs.shown()).join(u"|"_s)), 60000);
        QCOMPARE(texts(dialogs.shown()), QStringList { u"All work has been done!"_s });
        // The index has moved past the last row, which is 2 for three inputs.
        QCOMPARE(form->BatchDriver().BatchIndex(), 3);
        QCOMPARE(selected, inputs);
        QCOMPARE(form->Label_FileName()->text(), QString());
        QCOMPARE(form->Panel_Process()->width(), 0);
        // The batch leaves its last row selected, although the label and the progress bar are
        // emptied.
        QCOMPARE(form->TntListFiles()->SelectedRow(), 2);
        // Polled on its own, because the notification may be sent after the box has been recorded.
        QTRY_COMPARE(notified.size(), 1);
        for (const QString &input : inputs) {
            const QFileInfo output(OutputPathFor(input));
            QVERIFY2(output.size() > 0, qPrintable(output.filePath()));
        }
        // Each row shows its result.
        for (int row = 0; row < inputs.size(); ++row)
            QCOMPARE(form->TntListFiles()->RowState(row), TJobState::Converted);

        // Go with an empty list reports at once.
        form->ActionClearList()->trigger();
        // Removes the box of the first batch, so the comparison below sees only what the second Go
        // shows.
        dialogs.clear();
        form->RealButton(4)->click();
        QCOMPARE(texts(dialogs.shown()), QStringList { u"All work has been done!"_s });
    }

    // How many encoders a batch runs at once, from [System] Jobs as the
    // window hands it to the batch at Go: a clear fallback for anything odd.
    void jobsSetting_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<int>("jobs");
        // Mirrors the limits of the setting: at least 1, at most 16. A machine with 8 cores gives
        // 8, one with 32 gives 16, and an unknown count gives 1.
        const int cores = std::min(std::max(QThread::idealThreadCount(), 1), 16);
        QTest::newRow("absent") << QByteArray("[System]\nPriority=1\n") << 1;
        QTest::newRow("two") << QByteArray("[System]\nJobs=2\n") << 2;
        QTest::newRow("one per core") << QByteArray("[System]\nJobs=0\n") << cores;
        QTest::newRow("not a number") << QByteArray("[System]\nJobs=abc\n") << 1;
        QTest::newRow("negative") << QByteArray("[System]\nJobs=-1\n") << 1;
        // Too large a number is cut to 16, whereas text or a negative number falls back to 1 like
        // an absent entry.
        QTest::newRow("too many") << QByteArray("[System]\nJobs=999\n") << 16;
    }
    void jobsSetting()
    {
        QFETCH(QByteArray, settings);
        QFETCH(int, jobs);
        writeFile(SettingsFileName(), settings);
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        QVERIFY(dialogs.shown().isEmpty());
        // The list is empty, so the batch takes over the setting and ends at once without starting
        // an encoder.
        form->RealButton(4)->click();
        QCOMPARE(texts(dialogs.shown()), QStringList { u"All work has been done!"_s });
        QCOMPARE(form->BatchDriver().Jobs(), jobs);
    }

    // A signal to end the program mid-batch ends it as closing does, without
    // a question: the encoder stopped, its unfinished output deleted,
    // re-compressions finished, the settings file as it was.
    void shutDownMidBatch()
    {
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        form->show();
        QTemporaryDir dir;
        const QString input = dir.filePath(u"long.avi"_s);
        QString error;
        // Made far longer than the shared clips, 120 against 1, so that the encoder is still at
        // work when the window is shut down.
        QVERIFY2(MediaClips::make(input, MediaClips::Kind::Avi, 120, &error), qPrintable(error));
        const QString waiting = dir.filePath(u"b.wmv"_s);
        QVERIFY(QFile::copy(clip(u"b.wmv"_s), waiting));
        // The second file waits behind the long one, which shows later that the batch does not go
        // on to the next row once it is shut down.
        QVERIFY(addAndWait(*form, { input, waiting }));
        // Taken after the start, which may write the file itself, so only a change made by the
        // shutdown shows in the comparison at the end.
        const QByteArray settings = [] {
            QFile file(SettingsFileName());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        QVERIFY(!settings.isEmpty());
        // Gives the shutdown a running re-compression to deal with as well as the batch.
        form->Recompressor().StartRecompression(clip(u"c.mpg"_s));
        dialogs.clear();
        form->RealButton(4)->click();
        // The output grows under a work name first. Waiting until it holds some bytes makes sure
        // that there is an unfinished file to delete.
        QVERIFY(QTest::qWaitFor([&] { return WorkFileSize(OutputPathFor(input)) > 0; }, 60000));
        QVERIFY(form->IsEncoding());
        // Noted while the encoder runs, so that the system can be asked about this process after
        // the shutdown.
        const qint64 encoder = form->Redirector().ProcessId();

        form->ShutDown();
        // Read without waiting: by the time ShutDown() returns, the window is hidden, the output
        // and its work files are gone and no re-compression is running.
        QVERIFY(!form->isVisible());
        QVERIFY(!QFileInfo::exists(OutputPathFor(input)));
        QCOMPARE(WorkFilesOf(OutputPathFor(input)), QStringList());
        QCOMPARE(form->Recompressor().RunningCount(), 0);
        QTRY_VERIFY(!form->IsEncoding());
        QTest::qWait(200);
        // Signal 0 is not delivered and only asks whether the process exists. A child that has
        // ended but has not been reaped still exists in this sense, so the check covers its
        // reaping too.
        QVERIFY(::kill(pid_t(encoder), 0) != 0);
        QVERIFY(!QFileInfo::exists(OutputPathFor(waiting)));
        QVERIFY(dialogs.shown().isEmpty());
        QFile file(SettingsFileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), settings);
        // The result of the re-compression lies in the shared clips folder and is removed so that
        // later tests do not find it.
        QFile::remove(clip(u"c.avi"_s));
    }

    void openDialog()
    {
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        // The caller owns the dialog. It is declared after the window and so destroyed before it,
        // which keeps it from being deleted twice if the window is its parent.
        std::unique_ptr<QFileDialog> dialog(form->OpenDialog2());
        const QStringList filters = dialog->nameFilters();
        QCOMPARE(filters.mid(0, 4),
            QStringList({ u"All supported Files (*.avi *.wmv *.wma *.mpg *.mpeg)"_s,
                u"Windows Media Files (*.wmv *.wma)"_s, u"AVI Files (*.avi)"_s,
                u"Mpeg Files (*.mpeg *.mpg *.dat)"_s }));
        QCOMPARE(filters.size(), 6);
        // Only the start is compared, because the list of extensions in this entry is long and not
        // fixed by this test.
        QVERIFY(filters.at(4).startsWith(u"Video files (*."_s));
        QCOMPARE(filters.at(5), u"All files (*)"_s);
        QCOMPARE(dialog->selectedNameFilter(), dialog->nameFilters().constFirst());
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        // Qt's own dialog is needed by pickInTheDialog(), which finds it as a child object and
        // types into its name field.
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
    }

    // The real dialog: pick two files, add them, and open in their folder
    // the next time.
    void pickInTheDialog()
    {
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        form->show();
        // Armed before the click, so it is already pending when the dialog opens and takes over
        // the event handling.
        QTimer::singleShot(200, form.get(), [&] {
            auto *dialog = form->findChild<QFileDialog *>(u"OpenDialog2"_s);
            QVERIFY(dialog);
            dialog->setDirectory(m_clips.path());
            auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
            QVERIFY(name);
            // Qt's file dialog accepts several names in one line when each is put in quotes.
            name->setText(u"\"a.avi\" \"c.mpg\""_s);
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the file dialog's own version still runs.
            static_cast<QDialog *>(dialog)->accept();
        });
        form->RealButton(1)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form->IsAddingFiles(), 60000);
        QCOMPARE(form->TntListFiles()->Count(), 2);
        std::unique_ptr<QFileDialog> again(form->OpenDialog2());
        // Both sides go through absolutePath(), so a difference in notation does not count as a
        // different folder.
        QCOMPARE(again->directory().absolutePath(), QDir(m_clips.path()).absolutePath());
        // And in the next run.
        const auto next = makeForm();
        // A second window stands for the next run. It was created after the pick, so it has to
        // find the folder in what was saved.
        std::unique_ptr<QFileDialog> nextDialog(next->OpenDialog2());
        QCOMPARE(nextDialog->directory().absolutePath(), QDir(m_clips.path()).absolutePath());
    }

    void dialogFilterText_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        // The input is made of description and pattern list in turn, separated by bars. Patterns
        // separated by semicolons come out separated by spaces inside the brackets.
        QTest::newRow("one") << u"AVI Files|*.avi"_s << QStringList { u"AVI Files (*.avi)"_s };
        QTest::newRow("two patterns") << u"A|*.a;*.b"_s << QStringList { u"A (*.a *.b)"_s };
        // The trailing "B" has no patterns and is dropped, so one filter remains.
        QTest::newRow("description without patterns") << u"A|*.a|B"_s << QStringList { u"A (*.a)"_s };
        QTest::newRow("empty") << QString() << QStringList();
    }
    void dialogFilterText()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QCOMPARE(DialogNameFilters(filter), expected);
    }

    // The report of a file with a non-ASCII name is that of the same file
    // under a plain name (the file name lines aside).
    void nonAsciiNameGivesTheSameReport()
    {
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        QTemporaryDir dir;
        const QString plain = dir.filePath(u"plain.avi"_s);
        const QString wide = dir.filePath(u"\u89C6\u9891.avi"_s);
        QVERIFY(QFile::copy(clip(u"a.avi"_s), plain));
        QVERIFY(QFile::copy(clip(u"a.avi"_s), wide));
        const auto reportOf = [&](const QString &path) {
            form->FrameFileinfo()->ShowFileInfo(path);
            // An empty list stands for a report that did not come in time, and the size check
            // below turns that into a failure.
            if (!reportArrived(form->FrameFileinfo()))
                return QStringList();
            QStringList lines = form->FrameFileinfo()->Memo()->toPlainText().split(u'\n');
            // Drops the lines that must differ between the two copies, those with either name, and
            // the lines that begin with "File ".
            lines.removeIf([](const QString &line) {
                return line.contains(u"plain"_s) || line.contains(u"\u89C6\u9891"_s)
                    || line.startsWith(u"File "_s);
            });
            return lines;
        };
        const QStringList plainReport = reportOf(plain);
        // Without a minimum length, two empty reports would compare as equal and the test would
        // prove nothing.
        QVERIFY(plainReport.size() > 10);
        QCOMPARE(reportOf(wide), plainReport);
    }

    // A file that is not media shows what MediaInfo gives, and a path that
    // does not exist leaves the memo as it was but is the file from now on.
    void panelEdges()
    {
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        TFrameFileinfo *panel = form->FrameFileinfo();
        panel->ShowFileInfo(clip(u"a.avi"_s));
        QVERIFY(reportArrived(panel));
        const QString report = panel->Memo()->toPlainText();
        panel->ShowFileInfo(u"/no/such/file.avi"_s);
        QCOMPARE(panel->Memo()->toPlainText(), report);
        QCOMPARE(panel->GetFileName(), u"/no/such/file.avi"_s);
        // The command line follows the new name although the file does not exist. The output keeps
        // the folder and base name and takes the extension "3gp".
        QVERIFY(panel->GetCommandLine().contains(u"/no/such/file.3gp"_s));
        const QString garbage = m_clips.filePath(u"garbage.avi"_s);
        writeFile(garbage, QByteArray(4096, '\x7f'));
        panel->ShowFileInfo(garbage);
        QCOMPARE(panel->GetFileName(), garbage);
        // Only the end of the reading is required, not a certain text, since this content is no
        // media.
        QVERIFY(reportArrived(panel));
        // A named pipe would block the report: it is not read.
        const QString fifo = m_clips.filePath(u"pipe.avi"_s);
        // Opening a pipe for reading blocks until someone opens it for writing, and nobody does so
        // here.
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        panel->ShowFileInfo(fifo);
        QCOMPARE(panel->GetFileName(), fifo);
        // Checked at once after the call: the name is taken over but no reading may have been
        // started.
        QVERIFY(!panel->IsReadingReport());
        panel->ShowFileInfo(QString());
        // With no input file there is nothing to build a command line from.
        QCOMPARE(panel->GetCommandLine(), QString());
    }

    // MediaInfo takes minutes over this damaged clip. The window answers
    // all along: the panel says that it reads, gives up at its limit with a
    // note, and a click on another file gives the slow reading up at once.
    void slowReportNeverHoldsTheWindow()
    {
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        TFrameFileinfo *panel = form->FrameFileinfo();
        const QString slow = QStringLiteral(ORVENTO_SOURCE_DIR "/tests/data/damaged-slow-mediainfo.3gp");
        // Short enough to run out on the damaged clip, so the first half of the test sees the
        // panel give up by itself.
        panel->SetReportTimeLimit(std::chrono::milliseconds(1500));
        panel->ShowFileInfo(clip(u"a.avi"_s));
        QVERIFY(reportArrived(panel));
        panel->ShowFileInfo(slow);
        QVERIFY(panel->IsReadingReport());
        // The notice may appear a little after the reading has begun, so it is polled. It has to
        // come before the limit of 1.5 seconds replaces it with the note.
        QTRY_VERIFY(panel->Memo()->toPlainText().startsWith(u"Reading \""_s + slow));
        QVERIFY(reportArrived(panel));
        QCOMPARE(panel->Memo()->toPlainText(),
            u"MediaInfo could not read \"%1\" in time: the file may be damaged."_s.arg(slow));

        // Far longer than the test waits, so the end of the second reading can only come from the
        // click on another file and not from the limit.
        panel->SetReportTimeLimit(std::chrono::minutes(5));
        panel->ShowFileInfo(slow);
        // Lets the helper get to work on the slow file, so that there is a busy reading to give
        // up.
        QTest::qWait(200);
        panel->ShowFileInfo(clip(u"b.wmv"_s));
        QVERIFY(reportArrived(panel));
        QVERIFY(panel->Memo()->toPlainText().contains(u"b.wmv"_s));
        // The slow reading's helper was ended, not left working.
        CloseIdleMediaHelpers();
        // Helpers that merely wait for work have just been closed, so a child still listed after
        // 10 seconds would be the one left on the slow file.
        QTRY_VERIFY_WITH_TIMEOUT(UnreapedChildren().isEmpty(), 10000);
    }

    // A catalogue without a profile of the kind "3GP": Go says so and names
    // the catalogue, rather than the runner's "No commandline to run".
    void catalogueWithout3gpProfile()
    {
        // Replaces the shipped catalogue before the window loads it. It is valid and has a kind,
        // so the start succeeds and the lack of a profile shows only at Go.
        writeFile(ProgramDirectory() + u"ConvertProfiles.xml"_s,
            "<?xml version=\"1.0\"?>\n<ProfilesDef version=\"1.0\"><Kinds "
            "KindName=\"MP4\"/></ProfilesDef>\n");
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        QCOMPARE(form->FrameFileinfo()->ProfileCount(), 0);
        // A file is needed here, because with an empty list Go reports that all work is done.
        QVERIFY(addAndWait(*form, { clip(u"a.avi"_s) }));
        dialogs.clear();
        form->RealButton(4)->click();
        QVERIFY(!form->IsEncoding());
        // Comparing the full list also rules out a closing message or the runner's own error after
        // this one.
        QCOMPARE(texts(dialogs.shown()),
            QStringList {
                u"The profile catalogue \"%1\" offers no 3GP profile, so there is nothing to convert "
                u"with.\r\nPlease add a profile of the kind \"3GP\" to it, or install the program's "
                u"own catalogue again."_s.arg(ProgramDirectory() + u"ConvertProfiles.xml"_s) });
        QCOMPARE(dialogs.shown().constFirst().kind, ScriptedDialogs::Kind::Error);
    }

private:
    // Computed at each call, because the program directory changes with every test. It is
    // meaningful only between init() and cleanup().
    static QString ProfilesDefPathForTest() { return ProgramDirectory() + u"ConvertProfiles.xml"_s; }
};

// Provides main() with an application object for the widgets. The class is declared in a source
// file and not in a header, so the code that moc generates for it has to be included below.
QTEST_MAIN(TestFormMain)
#include "tst_formmain.moc"
