/*
 * Runs the log viewer dialog against a real Log.txt in a fresh temporary folder and checks what it
 * shows, what it writes back and how it closes. Every test begins with init(), which points the
 * program directory at that folder, sets up the scripted dialogs and empties the global ErrorLog.
 * A test then puts the file in place, through SaveErrorLog() or by hand, before it builds a
 * viewer, because the constructor already loads the log and reports a failure to read it. Later
 * checks compare the memo, the file's bytes and the recorded dialogs.
 */
#include "base/programdir.h"
#include "core/logs/errorlog.h"
#include "support/scripteddialogs.h"
#include "widgets/logs/viewlogs.h"
#include "widgets/ui/realbutton.h"
#include "widgets/ui/realmemo.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
// Replaces the whole file, as WriteOnly truncates. It returns nothing because QVERIFY and QCOMPARE
// leave on failure with a plain return, which needs a void function.
void writeAll(const QString &fileName, const QByteArray &content)
{
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

// Gives a marker text when the file cannot be opened, so that a missing file never compares equal
// to an empty one.
QByteArray readAll(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}
} // namespace

class TestViewLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void showsTheFileLineByLine();
    void eachEntryIsOneLine();
    void missingFileGivesErrorThenEmptyViewer();
    void clearEmptiesMemoAndFile();
    void clearThatCannotWriteReportsAndStaysOpen();
    void closing_data();
    void closing();
    void escapeDoesNotClose();
    void showLogViewerRunsModally();
    void layout_data();
    void layout();
    void looks();
    void onlyTheBandsStretch();

private:
    QString logFile() const { return m_dir->filePath(u"Log.txt"_s); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedDialogs> m_dialogs;
};

// Also runs before each data row. ErrorLog outlives a single test, so without the clear() the
// entries of one test would be saved into the next one's file.
void TestViewLog::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    SetProgramDirectory(m_dir->path() + u'/');
    m_dialogs = std::make_unique<ScriptedDialogs>();
    ErrorLog.clear();
}

// Undoes init() backwards: the program directory is reset before the temporary folder it names is
// deleted.
void TestViewLog::cleanup()
{
    m_dialogs.reset();
    SetProgramDirectory(QString());
    m_dir.reset();
}

void TestViewLog::showsTheFileLineByLine()
{
    ErrorLog.add(u"one.wmv"_s);
    ErrorLog.add(u"two.avi"_s);
    ErrorLog.add(u"three.mpg"_s);
    SaveErrorLog();
    TFrm_ViewLog viewer;
    QCOMPARE(viewer.MemoLog()->Lines(), ErrorLog.lines());
    QVERIFY(m_dialogs->shown().isEmpty());

    // ErrorLog still holds three names here, so the two lines expected below can only come from
    // the file.
    writeAll(logFile(), "edited\nby hand\n");
    TFrm_ViewLog again;
    QCOMPARE(again.MemoLog()->Lines(), (QStringList { u"edited"_s, u"by hand"_s }));
}

// File names may hold line breaks and other control characters; each
// failed file still takes exactly one line on screen.
void TestViewLog::eachEntryIsOneLine()
{
    // In the fifth entry the hex escape ends at 1b, since the m after it is no hex digit.
    const QStringList entries { u"/v/a\nb.wmv"_s, u"/v/c\r\nd.avi"_s, u"/v/e\rf\tg.mpg"_s,
        u"/v/h\u2028i\u2029j.wmv"_s, u"/v/k\u0085l\x1bm.wmv"_s, u"/v/plain.wmv"_s };
    const QStringList shown { u"/v/a\\nb.wmv"_s, u"/v/c\\r\\nd.avi"_s, u"/v/e\\rf\\tg.mpg"_s,
        u"/v/h\\u2028i\\u2029j.wmv"_s, u"/v/k\\x85l\\x1Bm.wmv"_s, u"/v/plain.wmv"_s };
    for (const QString &entry : entries)
        ErrorLog.add(entry);
    SaveErrorLog();
    TFrm_ViewLog viewer;
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    QCOMPARE(viewer.MemoLog()->Lines(), shown);
    const QTextDocument *document = viewer.MemoLog()->document();
    // Six entries must make six blocks. The loop then looks inside each block, because a long line
    // that wraps, or a U+2028 kept as it is, would add a second line without adding a block.
    QCOMPARE(document->blockCount(), entries.size());
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        QCOMPARE(block.layout()->lineCount(), 1);
    QVERIFY(m_dialogs->shown().isEmpty());
}

void TestViewLog::missingFileGivesErrorThenEmptyViewer()
{
    TFrm_ViewLog viewer;
    QCOMPARE(m_dialogs->shown().size(), 1);
    QCOMPARE(m_dialogs->shown().first().kind, ScriptedDialogs::Kind::Error);
    QVERIFY2(
        m_dialogs->shown().first().text.contains(logFile()), qPrintable(m_dialogs->shown().first().text));
    QVERIFY(viewer.MemoLog()->Lines().isEmpty());

    // Clearing works without a file and creates an empty one. The dialog count staying at 1 shows
    // that the click reported nothing new.
    QTest::mouseClick(viewer.RealButton1(), Qt::LeftButton, {}, QPoint(40, 12));
    QCOMPARE(m_dialogs->shown().size(), 1);
    QVERIFY(QFile::exists(logFile()));
    QCOMPARE(QFileInfo(logFile()).size(), 0);
}

void TestViewLog::clearEmptiesMemoAndFile()
{
    ErrorLog.add(u"a.wmv"_s);
    SaveErrorLog();
    TFrm_ViewLog viewer;
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));

    QTest::mouseClick(viewer.RealButton1(), Qt::LeftButton, {}, QPoint(40, 12));
    QVERIFY(viewer.MemoLog()->Lines().isEmpty());
    QVERIFY(QFile::exists(logFile()));
    QCOMPARE(QFileInfo(logFile()).size(), 0);
    QVERIFY(viewer.isVisible());
    // Clearing touches the memo and the file; the list in memory keeps its entry.
    QCOMPARE(ErrorLog.count(), 1);
    QVERIFY(m_dialogs->shown().isEmpty());
}

// Log.txt as a folder: neither readable nor replaceable, even by the superuser.
void TestViewLog::clearThatCannotWriteReportsAndStaysOpen()
{
    QVERIFY(QDir(m_dir->path()).mkdir(u"Log.txt"_s));
    TFrm_ViewLog viewer;
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    QCOMPARE(m_dialogs->shown().size(), 1);
    // Drops the error from loading, so that the count after the click covers the click alone.
    m_dialogs->clear();

    QTest::mouseClick(viewer.RealButton1(), Qt::LeftButton, {}, QPoint(40, 12));
    QCOMPARE(m_dialogs->shown().size(), 1);
    QCOMPARE(m_dialogs->shown().first().kind, ScriptedDialogs::Kind::Error);
    QVERIFY2(
        m_dialogs->shown().first().text.contains(logFile()), qPrintable(m_dialogs->shown().first().text));
    QVERIFY(viewer.isVisible());
    QVERIFY(QFileInfo(logFile()).isDir());
}

// The results are what exec() returns: 1 is the OK button's ModalResult, and the close box gives
// 2, not the 0 of QDialog::Rejected.
void TestViewLog::closing_data()
{
    QTest::addColumn<bool>("withOk");
    QTest::addColumn<int>("result");
    QTest::newRow("OK") << true << 1;
    QTest::newRow("close box") << false << 2;
}

void TestViewLog::closing()
{
    QFETCH(bool, withOk);
    QFETCH(int, result);
    writeAll(logFile(), "a.wmv\r\n");
    TFrm_ViewLog viewer;
    // Queued beforehand because exec() blocks; the zero timer fires once its event loop runs.
    QTimer::singleShot(0, &viewer, [&viewer, withOk] {
        if (withOk)
            QTest::mouseClick(viewer.RealButton3(), Qt::LeftButton, {}, QPoint(40, 12));
        else
            viewer.close();
    });
    QCOMPARE(viewer.exec(), result);
    // Byte for byte, so closing may not even rewrite the line ending.
    QCOMPARE(readAll(logFile()), QByteArray("a.wmv\r\n"));
}

// QDialog by default rejects on Escape, so this guards a deliberate difference.
void TestViewLog::escapeDoesNotClose()
{
    writeAll(logFile(), QByteArray());
    TFrm_ViewLog viewer;
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    QTest::keyClick(&viewer, Qt::Key_Escape);
    QVERIFY(viewer.isVisible());
}

void TestViewLog::showLogViewerRunsModally()
{
    writeAll(logFile(), "x.wmv\r\ny.wmv\r\n");
    QPointer<QWidget> seen;
    QStringList shownLines;
    QTimer::singleShot(0, this, [&] {
        auto *viewer = qobject_cast<TFrm_ViewLog *>(QApplication::activeModalWidget());
        QVERIFY(viewer);
        seen = viewer;
        // Copied while the viewer lives; by the time ShowLogViewer() returns it has been
        // destroyed, which the null QPointer proves.
        shownLines = viewer->MemoLog()->Lines();
        QVERIFY(!viewer->parentWidget());
        QTest::mouseClick(viewer->RealButton3(), Qt::LeftButton, {}, QPoint(40, 12));
    });
    ShowLogViewer();
    QVERIFY(seen.isNull());
    QCOMPARE(shownLines, (QStringList { u"x.wmv"_s, u"y.wmv"_s }));
}

// Positions count from each widget's own parent. The memo's right edge, -1 + 513 = 512, meets that
// of RealButton3, 429 + 83 = 512.
void TestViewLog::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("Panel1") << u"Panel1"_s << QRect(0, 0, 515, 40);
    QTest::newRow("Panel3") << u"Panel3"_s << QRect(0, 40, 515, 24);
    QTest::newRow("Shape2") << u"Shape2"_s << QRect(137, 1, 2, 24);
    QTest::newRow("MemoLog") << u"MemoLog"_s << QRect(-1, 66, 513, 153);
    QTest::newRow("RealButton1") << u"RealButton1"_s << QRect(344, 227, 83, 25);
    QTest::newRow("RealButton3") << u"RealButton3"_s << QRect(429, 227, 83, 25);
}

void TestViewLog::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    writeAll(logFile(), QByteArray());
    TFrm_ViewLog viewer;
    QCOMPARE(viewer.width(), 515);
    auto *widget = viewer.findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), geometry);
}

void TestViewLog::looks()
{
    writeAll(logFile(), QByteArray());
    TFrm_ViewLog viewer;
    QCOMPARE(viewer.windowTitle(), u"System Logs"_s);
    QCOMPARE(viewer.RealButton1()->Caption(), u"Clear"_s);
    QCOMPARE(viewer.RealButton3()->Caption(), u"OK"_s);
    // A ModalResult of 0 leaves the dialog open on a click, as clearing needs; 1 ends it.
    QCOMPARE(viewer.RealButton1()->ModalResult(), 0);
    QCOMPARE(viewer.RealButton3()->ModalResult(), 1);
    QVERIFY(viewer.MemoLog()->isReadOnly());
    QCOMPARE(viewer.font().pixelSize(), 11);

    const auto labels = viewer.findChildren<QLabel *>();
    QCOMPARE(labels.size(), 2);
    for (const QLabel *label : labels) {
        const bool title = label->text() == u"Orvento 1.0"_s;
        QVERIFY(title || label->text() == u"System Logs"_s);
        // Only the position is exact. The designed size is a minimum, so a label may grow where
        // the font in use needs more room for its text.
        const QRect designed = title ? QRect(8, 12, 120, 23) : QRect(33, 4, 64, 17);
        QCOMPARE(label->pos(), designed.topLeft());
        QVERIFY(label->width() >= designed.width() && label->height() >= designed.height());
        QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));
        QCOMPARE(label->font().pixelSize(), title ? 16 : 11);
        QCOMPARE(label->font().bold(), title);
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::white));
    }

    // Row 5 lies in Panel1 (rows 0 to 39) and row 50 in Panel3 (rows 40 to 63). Column 138 is the
    // second of Shape2's two columns, 137 and 138.
    const QImage image = viewer.grab().toImage();
    QCOMPARE(image.pixelColor(300, 5), QColor(0x39, 0x7D, 0xBC));
    QCOMPARE(image.pixelColor(300, 50), QColor(0x77, 0xB8, 0xE0));
    QCOMPARE(image.pixelColor(138, 50), QColor(Qt::white));
}

// From 515 to 700 wide, both panels take the new width but keep their heights, while the memo and
// the OK button keep the geometry listed in layout_data().
void TestViewLog::onlyTheBandsStretch()
{
    writeAll(logFile(), QByteArray());
    TFrm_ViewLog viewer;
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    viewer.resize(700, 400);
    QCOMPARE(viewer.findChild<QWidget *>(u"Panel1"_s)->geometry(), QRect(0, 0, 700, 40));
    QCOMPARE(viewer.findChild<QWidget *>(u"Panel3"_s)->geometry(), QRect(0, 40, 700, 24));
    QCOMPARE(viewer.MemoLog()->geometry(), QRect(-1, 66, 513, 153));
    QCOMPARE(viewer.RealButton3()->geometry(), QRect(429, 227, 83, 25));
}

QTEST_MAIN(TestViewLog)
#include "tst_viewlogs.moc"
