/*
 * Sends mouse, key and accessibility input to two button classes and checks the clicks, states and
 * pixels that result. A fresh host window is made before each test function and data row, the add
 * helpers put buttons on it, and showHost() has to run before anything that needs focus, hover or
 * an active window. Pixels are read from a grab of the parent, so transparent parts of a button
 * show what lies behind. The dialog tests act from a timer, because exec() does not return until
 * the dialog closes.
 */
#include "widgets/ui/realbutton.h"
#include "widgets/ui/realbuttonex.h"

#include <memory>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <tuple>

namespace {
// Unlike the grey and white fills below, so a pixel of this colour means that the host shows
// through.
const QColor background(0x33, 0x66, 0x99);
const QColor normalFill(0xE8, 0xE9, 0xEA);
const QColor activeFill(0xFF, 0xFF, 0xFF);
const QColor pressedHighlight(0xD3, 0xD3, 0xD3); // LightenColor(#808080, 65)
const QColor disabledFill(0xCE, 0xD0, 0xD1);

void fillBackground(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// The control as it shows on screen: its parent's pixels under it included.
QImage shot(const QWidget *control)
{
    // The area is the button's geometry in its parent, so a button without a parent cannot be used
    // here.
    return control->parentWidget()->grab(control->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
}

QColor pixel(const QWidget *control, int x, int y)
{
    // Renders the parent anew on each call. Tests that read many pixels take one shot() and look
    // into that.
    return shot(control).pixelColor(x, y);
}

using ButtonGroupMembers = QList<TRealButtonEx *>;

// A held key repeats as release and press pairs marked as repeats.
void holdSpace(QWidget *button)
{
    // The caller has pressed the key already, so each pair starts with the release, and after the
    // last pair the key is still down. The final true marks the events as repeats.
    for (int i = 0; i < 3; ++i) {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
        QApplication::sendEvent(button, &release);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
        QApplication::sendEvent(button, &press);
    }
}

// A filled widget that counts its paint events.
class PaintCounter final : public QWidget
{
public:
    explicit PaintCounter(QWidget *parent)
        : QWidget(parent)
    {
        fillBackground(this, QColor(0x40, 0xA0, 0x60));
    }
    int paints = 0;

protected:
    // Qt fills the background before it calls this, so the colour shows although nothing is
    // painted here.
    void paintEvent(QPaintEvent *) override { ++paints; }
};

enum class ClickTrigger { Mouse, Space, Accelerator, Code };

// Clicks a button whose caption has the accelerator D.
void clickBy(ClickTrigger trigger, TRealButtonBase *button, QWidget *window)
{
    switch (trigger) {
    case ClickTrigger::Mouse:
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        break;
    case ClickTrigger::Space:
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        break;
    case ClickTrigger::Accelerator:
        // Accelerators work in the active window only.
        window->activateWindow();
        std::ignore = QTest::qWaitForWindowActive(window);
        // The key goes to the window and not to the button, so the click comes about only if the
        // accelerator finds its button.
        QTest::keyClick(window, Qt::Key_D, Qt::AltModifier);
        break;
    case ClickTrigger::Code:
        // The pointer's type decides which click() runs. This is the one of TRealButtonBase;
        // baseClassClickClosesDialogLater() covers Qt's.
        button->click();
        break;
    }
}

// A click as a user gives it: the pointer moves onto the button first.
void clickWithMouse(QWidget *button)
{
    // With the pointer on the button, its state after the release is the hover state. The checks
    // for Active in exGroupsReleaseEachOther() depend on this.
    QTest::mouseMove(button, button->rect().center());
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}
} // namespace

Q_DECLARE_METATYPE(ClickTrigger)

class TestRealButtons : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void mouseSequence_data();
    void mouseSequence();
    void rightButtonGivesNothing_data();
    void rightButtonGivesNothing();
    void spaceClicksOnceOnRelease();
    void focusLossWhileSpaceHeldCancels();
    void keysThatClick_data();
    void keysThatClick();
    void disabledButtonIgnoresInput();
    void doubleClickGivesTwoClicks();
    void linkedAction();
    void modalResultReachesDialog_data();
    void modalResultReachesDialog();
    void baseClassClickClosesDialogLater();

    void exStates_data();
    void exStates();
    void exSpaceClicksAndReleasesDown();
    void exGroupsReleaseEachOther();
    void exGlyphClippedToInnerArea();
    void exGlyphPlacement_data();
    void exGlyphPlacement();
    void exHoverShapeCorners_data();
    void exHoverShapeCorners();
    void exWithoutShapeShowsOnlyBackground();
    void exGreyPicturesWhileDisabled();
    void exTransStateImage_data();
    void exTransStateImage();

    void accessibleRole_data();
    void accessibleRole();
    void parentPaintedOncePerRepaint_data();
    void parentPaintedOncePerRepaint();

private:
    TRealButton *addButton(const QString &caption = QStringLiteral("Go"));
    TRealButtonEx *addButtonEx(QWidget *parent = nullptr);
    void showHost();

    // Owns the host and, through it, the buttons made on it. Pointers from the add helpers are
    // valid until cleanup().
    std::unique_ptr<QWidget> m_host;
};

void TestRealButtons::init()
{
    m_host = std::make_unique<QWidget>();
    m_host->resize(320, 200);
    fillBackground(m_host.get(), background);
}

void TestRealButtons::cleanup()
{
    // Runs after a failed check too, so no window is left over to take focus or pointer from the
    // next row.
    m_host.reset();
}

TRealButton *TestRealButtons::addButton(const QString &caption)
{
    auto *button = new TRealButton(m_host.get());
    button->setCaption(caption);
    // Buttons start at the same place, so a test with several has to move the others away.
    button->move(50, 50);
    return button;
}

TRealButtonEx *TestRealButtons::addButtonEx(QWidget *parent)
{
    // Without a parent given, the button goes onto the host. A button added once the host is
    // visible also needs its own show().
    auto *button = new TRealButtonEx(parent ? parent : m_host.get());
    button->move(50, 50);
    return button;
}

void TestRealButtons::showHost()
{
    // The window appears away from the pointer, which a test moves onto a
    // button only when it means to.
    const QRect first(QPoint(50, 50), m_host->size());
    // At (50, 50) the 320 x 200 host covers x 50 to 369 and y 50 to 249. With the pointer in there
    // it goes to (420, 350), which is past both ends.
    m_host->move(first.contains(QCursor::pos()) ? QPoint(420, 350) : first.topLeft());
    m_host->show();
    m_host->activateWindow();
    // Focus changes and accelerators need the active window, so the test must not go on before
    // that.
    QVERIFY(QTest::qWaitForWindowActive(m_host.get()));
}

void TestRealButtons::mouseSequence_data()
{
    QTest::addColumn<QList<QPoint>>("moves");
    QTest::addColumn<QPoint>("releaseAt");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QColor>("fillAfter");

    const QPoint inside(47, 12);
    const QPoint outside(-30, -30);
    // The pointer is still over the button after the release, which leaves the active fill and not
    // the normal one.
    QTest::newRow("press and release") << QList<QPoint> {} << inside << 1 << activeFill;
    QTest::newRow("drag off, release outside") << QList<QPoint> { outside } << outside << 0 << normalFill;
    // Leaving with the mouse button held does not give up the click for good: coming back before
    // the release arms it again.
    QTest::newRow("drag off and back") << QList<QPoint> { outside, inside } << inside << 1 << activeFill;
    // No move comes before this release, so its own position has to decide. x = 94 is the first
    // column outside the button.
    QTest::newRow("release just past the edge") << QList<QPoint> {} << QPoint(94, 12) << 0 << normalFill;
}

void TestRealButtons::mouseSequence()
{
    QFETCH(QList<QPoint>, moves);
    QFETCH(QPoint, releaseAt);
    QFETCH(int, clicks);
    QFETCH(QColor, fillAfter);

    TRealButton *button = addButton();
    showHost();
    QSignalSpy clicked(button, &TRealButton::clicked);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(47, 12));
    QVERIFY(button->mousePressed());
    QVERIFY(button->hasFocus());
    // Row 3 has the highlight while the button is pressed, and row 6, read at the end, has the
    // fill, which tells hover from normal.
    QCOMPARE(pixel(button, 10, 3), pressedHighlight);
    for (const QPoint &at : moves)
        QTest::mouseMove(button, at);
    QTest::mouseRelease(button, Qt::LeftButton, {}, releaseAt);

    QCOMPARE(clicked.count(), clicks);
    QVERIFY(!button->mousePressed());
    QCOMPARE(pixel(button, 10, 6), fillAfter);
}

void TestRealButtons::rightButtonGivesNothing_data()
{
    QTest::addColumn<bool>("ex");
    QTest::newRow("TRealButton") << false;
    QTest::newRow("TRealButtonEx") << true;
}

void TestRealButtons::rightButtonGivesNothing()
{
    QFETCH(bool, ex);
    // Both arms of the conditional need one common type, hence the cast to the base class.
    TRealButtonBase *button = ex ? static_cast<TRealButtonBase *>(addButtonEx()) : addButton();
    showHost();
    QSignalSpy clicked(button, &TRealButtonBase::clicked);
    const QPoint centre = button->rect().center();

    QTest::mousePress(button, Qt::RightButton, {}, centre);
    QVERIFY(!button->mousePressed());
    // TRealButtonEx can be asked for its state; for TRealButton the test looks for the missing
    // highlight instead.
    if (ex)
        QVERIFY(static_cast<TRealButtonEx *>(button)->visualState() != TButtonVisualState::Down);
    else
        QVERIFY(pixel(button, 10, 3) != pressedHighlight);
    QTest::mouseRelease(button, Qt::RightButton, {}, centre);
    QCOMPARE(clicked.count(), 0);
}

void TestRealButtons::spaceClicksOnceOnRelease()
{
    TRealButton *button = addButton();
    showHost();
    button->setFocus();
    QSignalSpy clicked(button, &TRealButton::clicked);

    QTest::keyPress(button, Qt::Key_Space);
    // Repeats must neither click nor let the button up, otherwise a held key would give a series
    // of clicks.
    holdSpace(button);
    QVERIFY(button->keyPressed());
    QCOMPARE(pixel(button, 10, 3), pressedHighlight);
    QCOMPARE(clicked.count(), 0);

    QTest::keyRelease(button, Qt::Key_Space);
    QCOMPARE(clicked.count(), 1);
    QVERIFY(!button->keyPressed());
    QVERIFY(pixel(button, 10, 3) != pressedHighlight);
}

void TestRealButtons::focusLossWhileSpaceHeldCancels()
{
    TRealButton *button = addButton();
    TRealButton *other = addButton(QStringLiteral("Other"));
    other->move(50, 100);
    showHost();
    button->setFocus();
    QSignalSpy clicked(button, &TRealButton::clicked);

    QTest::keyPress(button, Qt::Key_Space);
    // Losing the focus drops the held key. The release below is still sent to the first button and
    // must find nothing left to click.
    other->setFocus();
    QVERIFY(!button->hasFocus());
    QVERIFY(!button->keyPressed());
    QTest::keyRelease(button, Qt::Key_Space);
    QCOMPARE(clicked.count(), 0);
    QVERIFY(pixel(button, 10, 3) != pressedHighlight);
}

void TestRealButtons::keysThatClick_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("accelerator");
    QTest::newRow("Enter") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << false;
    // The keypad's Enter comes with KeypadModifier set, so a button that accepted Enter only
    // without modifiers would fail here.
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << false;
    QTest::newRow("accelerator") << int(Qt::Key_C) << Qt::KeyboardModifiers(Qt::AltModifier) << true;
}

// Enter clicks at once; the accelerator, typed anywhere in the window,
// focuses the button and shows it pressed for a moment before the click.
void TestRealButtons::keysThatClick()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, accelerator);

    TRealButton *button = addButton(QStringLiteral("&Clear"));
    TRealButton *other = addButton(QStringLiteral("Other"));
    other->move(50, 100);
    showHost();
    (accelerator ? other : button)->setFocus();
    QSignalSpy clicked(button, &TRealButton::clicked);

    // The accelerator is sent to the other button, which has the focus, to show that it works from
    // elsewhere in the window.
    QTest::keyClick(accelerator ? static_cast<QWidget *>(other) : button, Qt::Key(key), modifiers);
    QVERIFY(button->hasFocus());
    if (accelerator) {
        // The key has pressed the button but not clicked it yet. The click comes later from the
        // event loop, so the test waits for it, while for Enter the count has to be right at once.
        QVERIFY(button->keyPressed());
        QCOMPARE(pixel(button, 10, 3), pressedHighlight);
        QCOMPARE(clicked.count(), 0);
        QTRY_COMPARE(clicked.count(), 1);
        QVERIFY(!button->isDown());
    }
    QCOMPARE(clicked.count(), 1);
}

void TestRealButtons::disabledButtonIgnoresInput()
{
    TRealButton *button = addButton(QStringLiteral("&Clear"));
    showHost();
    button->setEnabled(false);
    QSignalSpy clicked(button, &TRealButton::clicked);

    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(47, 12));
    // An accelerator reaches its button through the window and not by a mouse event, so the
    // disabled state has to stop it separately.
    QTest::keyClick(m_host.get(), Qt::Key_C, Qt::AltModifier);
    QVERIFY(!button->isDown());
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(pixel(button, 10, 6), disabledFill);
}

void TestRealButtons::doubleClickGivesTwoClicks()
{
    TRealButton *button = addButton();
    showHost();
    QSignalSpy clicked(button, &TRealButton::clicked);
    // Through the window, as the window system delivers it: press, release,
    // press (with the double-click event), release.
    QWindow *window = m_host->windowHandle();
    // The event goes to the window, so the point is mapped to the host: (47, 12) in a button at
    // (50, 50) is (97, 62).
    QTest::mouseDClick(window, Qt::LeftButton, {}, button->mapTo(m_host.get(), QPoint(47, 12)));
    QCOMPARE(clicked.count(), 2);
}

void TestRealButtons::linkedAction()
{
    TRealButton *button = addButton();
    // Destroyed at the end of this function, before the button, which lives until cleanup().
    QAction action(QStringLiteral("&Add Files"));
    // Disabled before it is linked, so the button has to take over the state it finds, and later
    // follow the change to enabled.
    action.setEnabled(false);
    action.setToolTip(QStringLiteral("Add video files to the list"));
    button->setAction(&action);
    QCOMPARE(button->Caption(), QStringLiteral("&Add Files"));
    QVERIFY(!button->isEnabled());
    QCOMPARE(button->toolTip(), QStringLiteral("Add video files to the list"));

    action.setEnabled(true);
    QVERIFY(button->isEnabled());
    showHost();
    QSignalSpy triggered(&action, &QAction::triggered);
    QSignalSpy clicked(button, &TRealButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(47, 12));
    // One click triggers the action once and is reported by the button once; neither may cause a
    // second round of the other.
    QCOMPARE(triggered.count(), 1);
    QCOMPARE(clicked.count(), 1);
}

void TestRealButtons::modalResultReachesDialog_data()
{
    QTest::addColumn<bool>("ex");
    QTest::addColumn<ClickTrigger>("trigger");
    QTest::addColumn<int>("modalResult");
    QTest::addColumn<bool>("handlerResetsResult");
    QTest::addColumn<bool>("closes");
    // In each row the result differs from 42, with which the test itself closes a dialog that
    // stayed open.
    QTest::newRow("OK closes") << false << ClickTrigger::Mouse << 1 << false << true;
    QTest::newRow("0 leaves it open") << false << ClickTrigger::Mouse << 0 << false << false;
    QTest::newRow("handler sets 0") << false << ClickTrigger::Mouse << 2 << true << false;
    QTest::newRow("TRealButtonEx closes") << true << ClickTrigger::Mouse << 7 << false << true;
    QTest::newRow("Space closes") << false << ClickTrigger::Space << 4 << false << true;
    QTest::newRow("accelerator closes") << false << ClickTrigger::Accelerator << 3 << false << true;
    QTest::newRow("accelerator, handler sets 0") << true << ClickTrigger::Accelerator << 3 << true << false;
    QTest::newRow("click() closes") << true << ClickTrigger::Code << 5 << false << true;
}

// The result reaches the dialog before the handlers run, and the dialog
// closes only after them, even when a handler lets events through.
void TestRealButtons::modalResultReachesDialog()
{
    QFETCH(bool, ex);
    QFETCH(ClickTrigger, trigger);
    QFETCH(int, modalResult);
    QFETCH(bool, handlerResetsResult);
    QFETCH(bool, closes);

    QDialog dialog;
    dialog.resize(200, 100);
    TRealButtonBase *button
        = ex ? static_cast<TRealButtonBase *>(new TRealButtonEx(&dialog)) : new TRealButton(&dialog);
    button->setCaption(QStringLiteral("&Done"));
    button->setModalResult(modalResult);
    int resultInHandler = -1;
    bool openInHandler = false;
    connect(button, &TRealButtonBase::clicked, &dialog, [&] {
        resultInHandler = dialog.result();
        // A close that was merely queued before the handlers would be carried out here, and the
        // next line would find the dialog gone.
        QCoreApplication::processEvents();
        openInHandler = dialog.isVisible();
        // Setting the result to 0 in a handler takes the close back, although the button had
        // already stored its own value.
        if (handlerResetsResult)
            dialog.setResult(0);
    });
    // Connected after the handler, and slots run in the order of connection, so a count of 1 means
    // that the handler is through.
    QSignalSpy clicked(button, &TRealButtonBase::clicked);

    bool openAfterClick = false;
    int resultAfterClick = -1;
    // Fires once exec() runs its event loop; a click made before that would have no open dialog to
    // close.
    QTimer::singleShot(0, &dialog, [&] {
        clickBy(trigger, button, &dialog);
        // A click that never comes shows in the checks after exec().
        std::ignore = QTest::qWaitFor([&] { return !clicked.isEmpty(); });
        openAfterClick = dialog.isVisible();
        resultAfterClick = dialog.result();
        // A dialog that stays open has to be closed here, or exec() would never return.
        if (openAfterClick)
            dialog.done(42);
    });
    const int result = dialog.exec();

    QCOMPARE(clicked.count(), 1);
    QCOMPARE(resultInHandler, modalResult);
    QVERIFY(openInHandler);
    QCOMPARE(openAfterClick, !closes);
    if (closes) {
        QCOMPARE(result, modalResult);
    } else {
        // For these rows the button has to leave 0 behind; the 42 from exec() then shows that the
        // test closed the dialog.
        QCOMPARE(resultAfterClick, 0);
        QCOMPARE(result, 42);
    }
}

// Called through QAbstractButton, click() is Qt's: the dialog closes once
// its event loop runs again.
void TestRealButtons::baseClassClickClosesDialogLater()
{
    QDialog dialog;
    auto *button = new TRealButton(&dialog);
    button->setModalResult(6);
    bool openAfterClick = false;
    QTimer::singleShot(0, &dialog, [&] {
        // click() is not virtual, so the cast selects Qt's version. The dialog is still visible
        // right after the call, and exec() returns 6 later.
        static_cast<QAbstractButton *>(button)->click();
        openAfterClick = dialog.isVisible();
    });
    QCOMPARE(dialog.exec(), 6);
    QVERIFY(openAfterClick);
}

void TestRealButtons::exStates_data()
{
    QTest::addColumn<bool>("activeOnHover");
    QTest::addColumn<TButtonVisualState>("hoverState");
    QTest::newRow("active on hover") << true << TButtonVisualState::Active;
    QTest::newRow("stays normal") << false << TButtonVisualState::Normal;
}

void TestRealButtons::exStates()
{
    QFETCH(bool, activeOnHover);
    QFETCH(TButtonVisualState, hoverState);

    TRealButtonEx *button = addButtonEx();
    // With this off, the pointer over the button changes nothing, so hoverState is Normal in that
    // row. Down must work in both rows.
    button->setMouseEnterDoActiveState(activeOnHover);
    showHost();
    QSignalSpy clicked(button, &TRealButtonEx::clicked);
    const QPoint centre = button->rect().center();
    const QPoint outside(-30, -30);

    QTest::mouseMove(button, centre);
    QCOMPARE(button->visualState(), hoverState);
    QTest::mouseMove(button, outside);
    QCOMPARE(button->visualState(), TButtonVisualState::Normal);

    QTest::mouseMove(button, centre);
    QTest::mousePress(button, Qt::LeftButton, {}, centre);
    QCOMPARE(button->visualState(), TButtonVisualState::Down);
    // Dragged off with the mouse button held, it looks released, and dragged back it looks pressed
    // again. No click has happened so far.
    QTest::mouseMove(button, outside);
    QCOMPARE(button->visualState(), TButtonVisualState::Normal);
    QTest::mouseMove(button, centre);
    QCOMPARE(button->visualState(), TButtonVisualState::Down);
    QTest::mouseRelease(button, Qt::LeftButton, {}, centre);
    QCOMPARE(button->visualState(), hoverState);
    QCOMPARE(clicked.count(), 1);

    QTest::mousePress(button, Qt::LeftButton, {}, centre);
    QTest::mouseMove(button, outside);
    // The release outside ends the press without a click, so the count stays at the 1 from before.
    QTest::mouseRelease(button, Qt::LeftButton, {}, outside);
    QCOMPARE(button->visualState(), TButtonVisualState::Normal);
    QCOMPARE(clicked.count(), 1);

    button->setEnabled(false);
    QCOMPARE(button->visualState(), TButtonVisualState::Disabled);
    // The pointer was last outside, so enabling gives Normal even in the row where hover counts.
    button->setEnabled(true);
    QCOMPARE(button->visualState(), TButtonVisualState::Normal);
}

void TestRealButtons::exSpaceClicksAndReleasesDown()
{
    TRealButtonEx *button = addButtonEx();
    button->setTabStop(true);
    showHost();
    button->setFocus();
    QSignalSpy clicked(button, &TRealButtonEx::clicked);

    QTest::keyPress(button, Qt::Key_Space);
    holdSpace(button);
    QCOMPARE(button->visualState(), TButtonVisualState::Down);
    QCOMPARE(clicked.count(), 0);
    QTest::keyRelease(button, Qt::Key_Space);
    // showHost() kept the pointer off the button, so the end of the key press leads to Normal and
    // not to Active.
    QCOMPARE(button->visualState(), TButtonVisualState::Normal);
    QCOMPARE(clicked.count(), 1);

    QTest::keyClick(button, Qt::Key_Return);
    QCOMPARE(clicked.count(), 2);
}

void TestRealButtons::exGroupsReleaseEachOther()
{
    TRealButtonEx *a = addButtonEx();
    TRealButtonEx *b = addButtonEx();
    TRealButtonEx *otherGroup = addButtonEx();
    // A second parent inside the host. Its button has the same index as a and b but must not count
    // as one of their group.
    auto *elsewhere = new QWidget(m_host.get());
    elsewhere->setGeometry(0, 150, 320, 50);
    TRealButtonEx *otherParent = addButtonEx(elsewhere);
    b->move(160, 50);
    otherGroup->move(50, 100);
    otherParent->move(0, 0);
    for (TRealButtonEx *button : ButtonGroupMembers { a, b, otherParent })
        button->setGroupIndex(1);
    otherGroup->setGroupIndex(2);
    showHost();

    clickWithMouse(a);
    QVERIFY(a->Down());
    QCOMPARE(a->visualState(), TButtonVisualState::Down);

    clickWithMouse(b);
    QVERIFY(b->Down());
    QVERIFY(!a->Down());
    // The pointer has moved on to b, so a falls back to Normal and not to Active.
    QCOMPARE(a->visualState(), TButtonVisualState::Normal);

    clickWithMouse(otherGroup);
    clickWithMouse(otherParent);
    QVERIFY(otherGroup->Down());
    QVERIFY(otherParent->Down());
    // Neither the button with index 2 nor the one under the other parent may release b.
    QVERIFY(b->Down());

    // Setting a button down from code has to release its neighbour just as a click does.
    a->setDown(true);
    QVERIFY(!b->Down());
    QCOMPARE(a->visualState(), TButtonVisualState::Down);

    // The down button clicked again is still a click, and stays down; only
    // setDown(false) releases it.
    QSignalSpy clicked(a, &TRealButtonEx::clicked);
    clickWithMouse(a);
    QCOMPARE(clicked.count(), 1);
    QVERIFY(a->Down());
    a->setDown(false);
    QVERIFY(!a->Down());
    // Releasing a leaves the group with no button down; the one that was down before does not come
    // back.
    QVERIFY(!b->Down());
    QCOMPARE(a->visualState(), TButtonVisualState::Active);

    // Without a GroupIndex a button can be set down; a click releases it and
    // leaves the groups alone.
    TRealButtonEx *single = addButtonEx();
    single->move(160, 100);
    // Children made after their parent was shown stay hidden until they are shown themselves.
    single->show();
    single->setDown(true);
    QVERIFY(single->Down());
    QCOMPARE(single->visualState(), TButtonVisualState::Down);
    clickWithMouse(single);
    QVERIFY(!single->Down());
    // Setting it down must not turn it into a checkable button for good, or its next click would
    // put it down again.
    QVERIFY(!single->isCheckable());
    QCOMPARE(single->visualState(), TButtonVisualState::Active);
    QVERIFY(otherGroup->Down());
}

void TestRealButtons::exGlyphClippedToInnerArea()
{
    TRealButtonEx *button = addButtonEx();
    button->resize(21, 20);
    // The inner area leaves two pixels free on each side: 21 - 4 = 17 and 20 - 4 = 16.
    QCOMPARE(button->innerRect(), QRect(2, 2, 17, 16));
    QImage glyph(24, 24, QImage::Format_RGB888);
    // Each glyph pixel gets a colour of its own, with 10 * 23 = 230 as the highest value, so a
    // shift by a single pixel is noticed.
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 24; ++x)
            glyph.setPixelColor(x, y, QColor(10 * x, 10 * y, 200));
    }
    button->setGlyph(glyph);
    // Both the margin of -4 and the centring, (16 - 24) / 2 = -4, cut four pixels off the start of
    // the glyph. Inner pixel (0, 0) thus shows glyph pixel (4, 4), and (16, 15) shows (20, 19).
    button->setMarginOfGlyph(-4);
    showHost();

    const QImage image = shot(button);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 17; ++x)
            QCOMPARE(image.pixelColor(2 + x, 2 + y), glyph.pixelColor(4 + x, 4 + y));
    }
    // Rows 1 and 18 lie directly above and below the inner area, rows 2 to 17. A glyph that was
    // not clipped would spill into them.
    for (int i = 0; i < 21; ++i) {
        QCOMPARE(image.pixelColor(i, 1), background);
        QCOMPARE(image.pixelColor(i, 18), background);
    }
}

void TestRealButtons::exGlyphPlacement_data()
{
    QTest::addColumn<TGlyphOrientation>("orientation");
    QTest::addColumn<bool>("down");
    // Given in the button's coordinates. Beside the caption, x is the margin and y is centred, (26
    // - 4) / 2 = 11; above it, y is the margin and x is centred, (36 - 6) / 2 = 15.
    QTest::addColumn<QPoint>("expected");
    // Inner area 36 x 26 at (2, 2); glyph 6 x 4; MarginOfGlyph 3.
    QTest::newRow("beside the caption") << TGlyphOrientation::goHorizontal << false << QPoint(2 + 3, 2 + 11);
    // While down, the glyph moves one pixel to the right and one pixel down.
    QTest::newRow("beside, down") << TGlyphOrientation::goHorizontal << true << QPoint(2 + 3 + 1, 2 + 11 + 1);
    QTest::newRow("above the caption") << TGlyphOrientation::goVertical << false << QPoint(2 + 15, 2 + 3);
    QTest::newRow("above, down") << TGlyphOrientation::goVertical << true << QPoint(2 + 15 + 1, 2 + 3 + 1);
}

void TestRealButtons::exGlyphPlacement()
{
    QFETCH(TGlyphOrientation, orientation);
    QFETCH(bool, down);
    QFETCH(QPoint, expected);

    TRealButtonEx *button = addButtonEx();
    button->resize(40, 30);
    QImage glyph(6, 4, QImage::Format_RGB888);
    glyph.fill(Qt::red);
    // The bottom-left pixel is the glyph's transparency key. It is white while the rest is red, so
    // the last check can tell that it was left out.
    glyph.setPixelColor(0, 3, Qt::white);
    button->setGlyph(glyph);
    button->setMarginOfGlyph(3);
    button->setGlyphOrientataion(orientation);
    if (down) {
        button->setGroupIndex(1);
        button->setDown(true);
    }
    showHost();
    QCOMPARE(button->visualState(), down ? TButtonVisualState::Down : TButtonVisualState::Normal);

    const QImage image = shot(button);
    // An x of -1 stands for not found yet and keeps both loops running. The search goes row by
    // row, so the first red pixel is the glyph's top-left one.
    QPoint first(-1, -1);
    for (int y = 0; y < image.height() && first.x() < 0; ++y) {
        for (int x = 0; x < image.width() && first.x() < 0; ++x) {
            if (image.pixelColor(x, y) == QColor(Qt::red))
                first = QPoint(x, y);
        }
    }
    QCOMPARE(first, expected);
    QVERIFY(image.pixelColor(expected + QPoint(0, 3)) != QColor(Qt::white));
}

void TestRealButtons::exHoverShapeCorners_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QColor>("topEdgeAtThree");
    // Three pixels along the top edge a corner of 5 has already reached the outline, while a
    // corner of 13 is still curving and leaves the background. This one point tells the two apart.
    QTest::newRow("small: corners of 5") << QSize(21, 20) << QColor(0x9E, 0x9E, 0x9E);
    QTest::newRow("24 and more: corners of 13") << QSize(40, 40) << background;
}

void TestRealButtons::exHoverShapeCorners()
{
    QFETCH(QSize, size);
    QFETCH(QColor, topEdgeAtThree);

    TRealButtonEx *button = addButtonEx();
    button->resize(size);
    showHost();
    QTest::mouseMove(button, button->rect().center());
    QCOMPARE(button->visualState(), TButtonVisualState::Active);

    const QImage image = shot(button);
    const QPoint inner = button->innerRect().topLeft();
    QCOMPARE(image.pixelColor(inner), background);
    QCOMPARE(image.pixelColor(inner + QPoint(3, 0)), topEdgeAtThree);
    // Far enough in to be plain fill at both sizes; the smaller inner area is 17 x 16.
    QCOMPARE(image.pixelColor(inner + QPoint(8, 8)), QColor(0xE4, 0xE4, 0xE4));
    QCOMPARE(image.pixelColor(0, 0), background);
}

// Nothing of the button shows in the normal state of its default look: the
// pixels are those behind it, a sibling below it included, in place.
void TestRealButtons::exWithoutShapeShowsOnlyBackground()
{
    auto *below = new QWidget(m_host.get());
    // Covers x 40 to 79 and y 40 to 59 of the host. The inner area of the button starts at (52,
    // 52), on this sibling, and ends beyond it on the host, so both kinds of background are
    // checked.
    below->setGeometry(40, 40, 40, 20);
    QPalette palette = below->palette();
    palette.setColor(QPalette::Window, QColor(0xAA, 0x22, 0x88));
    below->setPalette(palette);
    below->setAutoFillBackground(true);
    TRealButtonEx *button = addButtonEx();
    showHost();
    QCOMPARE(button->visualState(), TButtonVisualState::Normal);

    const QImage image = shot(button);
    // Hiding keeps the geometry, so the second shot covers the same area without the button.
    button->hide();
    const QImage behind = shot(button);
    QCOMPARE(image, behind);
    QCOMPARE(image.pixelColor(button->innerRect().topLeft()), QColor(0xAA, 0x22, 0x88));
    QCOMPARE(image.pixelColor(button->innerRect().bottomRight()), background);
}

void TestRealButtons::accessibleRole_data()
{
    QTest::addColumn<bool>("ex");
    QTest::addColumn<int>("groupIndex");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::newRow("TRealButton") << false << 0 << QAccessible::Button;
    QTest::newRow("TRealButtonEx") << true << 0 << QAccessible::Button;
    // A group button can stay down, so it is announced as something that can be checked.
    QTest::newRow("TRealButtonEx in a group") << true << 1 << QAccessible::CheckBox;
}

// Screen readers see a button named by its caption; a press through them is
// a click, and a group button tells whether it is down.
void TestRealButtons::accessibleRole()
{
    QFETCH(bool, ex);
    QFETCH(int, groupIndex);
    QFETCH(QAccessible::Role, role);

    TRealButtonBase *button = ex ? static_cast<TRealButtonBase *>(addButtonEx()) : addButton();
    button->setCaption(QStringLiteral("&Clear"));
    if (groupIndex != 0)
        static_cast<TRealButtonEx *>(button)->setGroupIndex(groupIndex);
    showHost();
    QSignalSpy clicked(button, &TRealButtonBase::clicked);

    // Qt keeps the interface in its own cache, so the test does not delete it.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), role);
    // The ampersand marks the accelerator and must not be read out as part of the name.
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Clear"));
    QVERIFY(!accessible->state().checked);

    if (groupIndex == 0) {
        QAccessibleActionInterface *actions = accessible->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
        // The press shows at once and the click follows from the event loop, as with an
        // accelerator, which is why the next line waits.
        QVERIFY(accessible->state().pressed);
        QTRY_COMPARE(clicked.count(), 1);
    } else {
        clickWithMouse(button);
        QCOMPARE(clicked.count(), 1);
        // The state has to change from unchecked, as tested above, to checked once the click has
        // put the button down.
        QVERIFY(accessible->state().checked);
    }
}

// A repaint of a button paints what lies behind it once, by Qt, unless the
// button must find its transparency key among those pixels.
void TestRealButtons::parentPaintedOncePerRepaint_data()
{
    QTest::addColumn<bool>("ex");
    QTest::addColumn<bool>("transStateImage");
    QTest::addColumn<int>("parentPaints");
    QTest::newRow("TRealButton") << false << false << 1;
    QTest::newRow("TRealButtonEx") << true << false << 1;
    QTest::newRow("TRealButtonEx, TransStateImage") << true << true << 2;
}

void TestRealButtons::parentPaintedOncePerRepaint()
{
    QFETCH(bool, ex);
    QFETCH(bool, transStateImage);
    QFETCH(int, parentPaints);

    // Stands between host and button, so its count tells how often the background directly behind
    // the button was painted.
    auto *counter = new PaintCounter(m_host.get());
    counter->setGeometry(20, 20, 200, 100);
    auto *button = ex ? static_cast<TRealButtonBase *>(new TRealButtonEx(counter)) : new TRealButton(counter);
    button->move(30, 30);
    if (ex)
        static_cast<TRealButtonEx *>(button)->setTransStateImage(transStateImage);
    showHost();
    // Paints still pending from showing the window are delivered here, or they would be added to
    // the count below.
    QCoreApplication::processEvents();

    counter->paints = 0;
    // repaint() paints before it returns, so the count can be read without running the event loop.
    button->repaint();
    QCOMPARE(counter->paints, parentPaints);
    // Has to come after the count, because pixel() grabs the parent and paints it again. (1, 1)
    // lies outside the inner area and shows the parent's fill.
    QCOMPARE(pixel(button, 1, 1), QColor(0x40, 0xA0, 0x60));
}

// TransStateImage drops the pixels of the bottom-left colour of the state
// as it shows: its picture over the shape over what lies behind.
void TestRealButtons::exTransStateImage_data()
{
    QTest::addColumn<bool>("transStateImage");
    QTest::addColumn<bool>("pictureAlpha");
    QTest::addColumn<QColor>("keyedArea");
    QTest::addColumn<QColor>("otherArea");
    const QColor sibling(0xAA, 0x22, 0x88);
    // An opaque picture: its white (the bottom-left colour) lets the sibling
    // below show through.
    QTest::newRow("opaque picture, keyed") << true << false << sibling << QColor(Qt::red);
    // Without keying the picture covers what lies behind, so its white stays.
    QTest::newRow("opaque picture, plain") << false << false << QColor(Qt::white) << QColor(Qt::red);
    // A picture clear at the bottom-left shows the host's blue there, so its
    // blue pixels go too, and over the sibling the sibling shows.
    QTest::newRow("clear corner, keyed") << true << true << sibling << QColor(Qt::red);
    // The keyed area of this picture is filled with the host's colour, and without keying it is
    // painted as such over the sibling.
    QTest::newRow("clear corner, plain") << false << true << background << QColor(Qt::red);
}

void TestRealButtons::exTransStateImage()
{
    QFETCH(bool, transStateImage);
    QFETCH(bool, pictureAlpha);
    QFETCH(QColor, keyedArea);
    QFETCH(QColor, otherArea);

    // The sibling lies under the inner area from its x = 48 on.
    auto *below = new QWidget(m_host.get());
    fillBackground(below, QColor(0xAA, 0x22, 0x88));
    below->setGeometry(100, 40, 60, 40);
    TRealButtonEx *button = addButtonEx();
    button->resize(104, 30);
    button->setShowColorAtDown(false);
    button->setShowBorderColorAtDown(false);
    // 100 x 26: the inner area, so the picture maps pixel for pixel. The
    // right half is the keyed colour, a band at the top of the left half red.
    QImage picture(100, 26, QImage::Format_ARGB32);
    picture.fill(pictureAlpha ? QColor(Qt::transparent) : QColor(Qt::white));
    for (int y = 0; y < 26; ++y) {
        for (int x = 50; x < 100; ++x)
            picture.setPixelColor(x, y, pictureAlpha ? background : QColor(Qt::white));
    }
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 50; ++x)
            picture.setPixelColor(x, y, Qt::red);
    }
    // The picture belongs to the down state, so the button is put in a group and set down before
    // the shot.
    button->setDownImage(picture);
    button->setTransStateImage(transStateImage);
    button->setGroupIndex(1);
    button->setDown(true);
    showHost();

    const QImage image = shot(button);
    const QPoint inner = button->innerRect().topLeft();
    // x = 20 is in the left half and y = 5 in the red band of rows 0 to 9. Red is never the key
    // colour, so it stays in all rows.
    QCOMPARE(image.pixelColor(inner + QPoint(20, 5)), otherArea);
    // In the right half, which has the key colour, and past x = 48, so the sibling is what can
    // show through.
    QCOMPARE(image.pixelColor(inner + QPoint(80, 20)), keyedArea);
    // Left half below the red band and short of the sibling, so the host lies behind. Only the
    // opaque picture without keying hides it.
    QCOMPARE(image.pixelColor(inner + QPoint(20, 20)),
        pictureAlpha || transStateImage ? background : QColor(Qt::white));
}

void TestRealButtons::exGreyPicturesWhileDisabled()
{
    TRealButtonEx *button = addButtonEx();
    QImage picture(4, 4, QImage::Format_RGB888);
    picture.fill(QColor(240, 30, 0));
    button->setGlyph(picture);
    button->setDefaultImage(picture);

    button->setEnabled(false);
    // Grey is the mean of the channels: (240 + 30 + 0) / 3 = 90. Disabling has to switch the glyph
    // and the default image alike.
    QCOMPARE(button->Glyph().image().pixelColor(1, 1), QColor(90, 90, 90));
    QCOMPARE(button->DefaultImage().image().pixelColor(1, 1), QColor(90, 90, 90));
    button->setEnabled(true);
    QCOMPARE(button->Glyph().image().pixelColor(1, 1), QColor(240, 30, 0));
    QCOMPARE(button->DefaultImage().image().pixelColor(1, 1), QColor(240, 30, 0));

    button->setEnabled(false);
    // A picture set while the button is disabled has to turn grey right away. If it did not, the
    // switch on enabling would go the wrong way and leave an enabled button with a grey glyph.
    button->setGlyph(picture);
    QCOMPARE(button->Glyph().image().pixelColor(1, 1), QColor(90, 90, 90));
    button->setEnabled(true);
    QCOMPARE(button->Glyph().image().pixelColor(1, 1), QColor(240, 30, 0));
}

QTEST_MAIN(TestRealButtons)
#include "tst_realbuttons.moc"
