/*
 * Checks how saved settings are applied to a window: its placement, read from a settings file that
 * the test writes itself, and the replacement of one font by another in a tree of widgets. Before
 * each row init creates a new temporary directory and makes it the program directory, so rows do
 * not share a file. The tests then build a window in a known state, make one call and compare the
 * widgets with the row's expected values. The font rows depend on what the machine has installed,
 * so they choose a family at run time.
 */
#include "base/programdir.h"
#include "settings/globals.h"
#include "settings/settings.h"
#include "widgets/dialogs/widgetsettings.h"

#include <memory>
#include <QDialog>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// An installed family other than "MS Sans Serif", for the font rules.
QString installedFamily()
{
    const QStringList families = QFontDatabase::families();
    // Two common families are tried first, so the choice does not hang on the order of the list
    // where one of them exists.
    for (const QString &wanted : { u"DejaVu Sans"_s, u"Liberation Sans"_s }) {
        if (families.contains(wanted))
            return wanted;
    }
    // Gives an empty string when there are no fonts at all, which replaceFontName checks for.
    return families.value(0);
}
} // namespace

// The settings that start-up applies to the window: placement and font.
class TestWidgetSettings : public QObject
{
    Q_OBJECT

private:
    QString settingsFile() const { return SettingsFileName(); }

    std::unique_ptr<QTemporaryDir> m_dir;

private Q_SLOTS:
    void init()
    {
        // Replacing the pointer deletes the previous row's directory together with its settings
        // file.
        m_dir = std::make_unique<QTemporaryDir>();
        SetProgramDirectory(m_dir->path());
        SetDefaultSettings();
    }
    // Runs after failed rows too. The directory itself lasts until the next init replaces it.
    void cleanup() { SetProgramDirectory(QString()); }

    // Each window starts at 30,20 with its design size of 688 by 460, on a screen given as 1024 by
    // 768. A saved size counts from the design size upwards and is cut to the screen, and the
    // window then moves only as far as it must to fit.
    void loadWindowPlacement_data()
    {
        QTest::addColumn<QByteArray>("form");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<bool>("maximized");
        QTest::newRow("no section keeps the window")
            << QByteArray() << QSize(688, 460) << QPoint(30, 20) << false;
        // The width is cut to 1024, which fits only at x 0. The height still fits, as 20 + 460 is
        // 480, so y stays.
        QTest::newRow("wider than the screen")
            << QByteArray("width=5000\n") << QSize(1024, 460) << QPoint(0, 20) << false;
        QTest::newRow("maximised") << QByteArray("maximized=1\nwidth=800\nheight=480\n") << QSize(800, 480)
                                   << QPoint(30, 20) << true;
        QTest::newRow("position and size")
            << QByteArray("x=5\ny=6\nwidth=700\nheight=500\n") << QSize(700, 500) << QPoint(5, 6) << false;
        // A saved size below the window's design is not applied.
        QTest::newRow("zero") << QByteArray("width=0\nheight=0\n") << QSize(688, 460) << QPoint(30, 20)
                              << false;
        QTest::newRow("negative") << QByteArray("width=-688\nheight=-1\n") << QSize(688, 460)
                                  << QPoint(30, 20) << false;
        QTest::newRow("one") << QByteArray("width=1\nheight=1\n") << QSize(688, 460) << QPoint(30, 20)
                             << false;
        QTest::newRow("one below the design")
            << QByteArray("width=687\nheight=459\n") << QSize(688, 460) << QPoint(30, 20) << false;
        QTest::newRow("the design") << QByteArray("width=688\nheight=460\n") << QSize(688, 460)
                                    << QPoint(30, 20) << false;
        // Width and height are judged separately: 700 is taken, while 0 leaves the 460.
        QTest::newRow("only the height too small")
            << QByteArray("width=700\nheight=0\n") << QSize(700, 460) << QPoint(30, 20) << false;
        QTest::newRow("larger than the screen")
            << QByteArray("width=5000\nheight=5000\n") << QSize(1024, 768) << QPoint(0, 0) << false;
        // The largest 32-bit int. Adding the window's x to it would overflow, yet the outcome has
        // to be the same as for 5000.
        QTest::newRow("huge") << QByteArray("width=2147483647\nheight=2147483647\n") << QSize(1024, 768)
                              << QPoint(0, 0) << false;
        QTest::newRow("not a number")
            << QByteArray("width=wide\nheight=\n") << QSize(688, 460) << QPoint(30, 20) << false;
        // The maximised state is applied even though both sizes are refused.
        QTest::newRow("maximised with no size")
            << QByteArray("maximized=1\nwidth=0\nheight=0\n") << QSize(688, 460) << QPoint(30, 20) << true;
    }
    void loadWindowPlacement()
    {
        QFETCH(QByteArray, form);
        QFETCH(QSize, size);
        QFETCH(QPoint, position);
        QFETCH(bool, maximized);
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // An empty form leaves the [Form] heading without any keys, so there is nothing to change
        // the window with.
        file.write("[System]\nFont=x\n[Form]\n" + form);
        file.close();

        QWidget window;
        // Starts minimised so that the last check proves that loading clears this state.
        window.setWindowState(Qt::WindowMinimized);
        window.move(30, 20);
        window.resize(688, 460);
        // The screen size is passed in, and the window is never shown, so neither the real screen
        // nor a window manager affects the numbers.
        QVERIFY(LoadWindowPlacement(u"Form"_s, &window, QString(), QSize(1024, 768)));
        QCOMPARE(window.pos(), position);
        QCOMPARE(window.size(), size);
        QCOMPARE(window.windowState().testFlag(Qt::WindowMaximized), maximized);
        QVERIFY(!window.windowState().testFlag(Qt::WindowMinimized));
    }

    void replaceFontName_data()
    {
        QTest::addColumn<QString>("newFace");
        QTest::addColumn<bool>("replaced");
        const QString installed = installedFamily();
        QTest::newRow("installed face") << installed << true;
        // The name must be found whatever its case, and the widgets then carry it as it was given.
        QTest::newRow("installed face in other case") << installed.toUpper() << true;
        QTest::newRow("face not installed") << u"No Such Face Anywhere"_s << false;
        QTest::newRow("same face") << u"MS Sans Serif"_s << false;
    }
    void replaceFontName()
    {
        QFETCH(QString, newFace);
        QFETCH(bool, replaced);
        QVERIFY2(!installedFamily().isEmpty(), "no font installed");

        const QString old = u"MS Sans Serif"_s;
        QWidget window;
        // Fonts are set on each widget by itself. One that merely inherited its font would follow
        // its parent, and the test could not tell whether it had been handled.
        window.setFont(QFont(old));
        auto *panel = new QWidget(&window);
        panel->setFont(QFont(old));
        auto *inner = new QLabel(u"inner"_s, panel);
        inner->setFont(QFont(old));
        auto *other = new QPushButton(u"other"_s, &window);
        other->setFont(QFont(u"Courier"_s));
        // Sits below a button with another font, which shows that the search goes on beneath a
        // widget that does not match.
        auto *deep = new QLabel(u"deep"_s, other);
        deep->setFont(QFont(old));
        // Dialogs and menus parented to the window are windows of their own.
        auto *dialog = new QDialog(&window);
        dialog->setFont(QFont(old));
        auto *inDialog = new QLabel(u"in dialog"_s, dialog);
        inDialog->setFont(QFont(old));
        auto *menu = new QMenu(panel);
        menu->setFont(QFont(old));

        ReplaceFontName(&window, old, newFace);
        const QString expected = replaced ? newFace : old;
        // The window's own font stays and only widgets inside it change. family() returns the name
        // asked for, not a substitute, so the old face need not be installed.
        QCOMPARE(window.font().family(), old);
        QCOMPARE(panel->font().family(), expected);
        QCOMPARE(inner->font().family(), expected);
        QCOMPARE(deep->font().family(), expected);
        QCOMPARE(other->font().family(), u"Courier"_s);
        QCOMPARE(dialog->font().family(), old);
        QCOMPARE(inDialog->font().family(), old);
        QCOMPARE(menu->font().family(), old);
    }
};

QTEST_MAIN(TestWidgetSettings)
#include "tst_widgetsettings.moc"
