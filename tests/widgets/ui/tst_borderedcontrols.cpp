/*
 * Draws a combo box and a memo on a filled host window and compares their pixels with plain Qt
 * widgets holding the same content, so that what differs is the border. Pixels are read through
 * shot(), which grabs the parent, because the corners have to show what lies behind the control.
 * The last test calls the two parent background functions directly on bare widgets, once for a
 * returned image and once for painting onto a surface. Hosts live on the stack and delete the
 * controls made under them.
 */
#include "widgets/ui/paintparent.h"
#include "widgets/ui/realcombobox.h"
#include "widgets/ui/realmemo.h"

#include <memory>
#include <QPainter>
#include <QTest>

namespace {
const QColor background(0x20, 0x90, 0x40);
const QColor border(0x70, 0x70, 0x70);
// The border colour moved 95 percent of the way to white: 112 + 143 * 95 / 100 = 247.85, rounded
// to 248. light60 follows in the same way from 112 + 143 * 60 / 100 = 197.8, rounded to 198.
const QColor light95(0xF8, 0xF8, 0xF8);
const QColor light60(0xC6, 0xC6, 0xC6);

QWidget *filled(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    // A child widget leaves its Window colour unpainted unless this is on, so a sibling would
    // otherwise not show at all.
    widget->setAutoFillBackground(true);
    return widget;
}

QImage shot(const QWidget *control)
{
    // The control needs a parent, as its geometry is the area cut from the parent's picture. The
    // fixed format drops alpha, so raw pixel values of two shots can be compared.
    return control->parentWidget()->grab(control->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
}

bool inEdgeBand(int x, int y, const QSize &size)
{
    // The band is two pixels deep on all four sides: at a width of 160 it holds x = 0, 1, 158 and
    // 159.
    return x < 2 || y < 2 || x >= size.width() - 2 || y >= size.height() - 2;
}

const QStringList sampleLines { QStringLiteral("First line of the log"), QStringLiteral("Second line") };

enum class Control { Combo, Memo };
} // namespace

// The macro specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Control)

class TestBorderedControls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void frameOnlyTouchesEdgeBands_data();
    void frameOnlyTouchesEdgeBands();
    void borderColorRepaints();
    void memoLines();
    void parentBackground_data();
    void parentBackground();

private:
    // The control and the plain widget it is built on, set up alike.
    static std::pair<QWidget *, QWidget *> makePair(Control kind, QWidget *host);
};

// The host owns both widgets. The control comes first in the pair and the plain one second, which
// callers rely on when they unpack it.
std::pair<QWidget *, QWidget *> TestBorderedControls::makePair(Control kind, QWidget *host)
{
    if (kind == Control::Combo) {
        auto *combo = new TRealComBoBox(host);
        auto *plain = new QComboBox(host);
        plain->setFrame(false);
        for (QComboBox *box : { static_cast<QComboBox *>(combo), plain }) {
            box->addItems(sampleLines);
            box->setCurrentIndex(1);
        }
        return { combo, plain };
    }
    auto *memo = new TRealMemo(host);
    auto *plain = new QPlainTextEdit(host);
    // A box frame of two pixels insets the text as far as the memo's border does. The frame's own
    // pixels fall into the edge band, where differences are allowed.
    plain->setFrameStyle(QFrame::Box | QFrame::Plain);
    plain->setLineWidth(2);
    plain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    plain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setLines(sampleLines);
    plain->setPlainText(sampleLines.join(QLatin1Char('\n')));
    memo->setReadOnly(true);
    plain->setReadOnly(true);
    return { memo, plain };
}

void TestBorderedControls::frameOnlyTouchesEdgeBands_data()
{
    QTest::addColumn<Control>("kind");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("dropDown");
    QTest::newRow("combo box") << Control::Combo << true << false;
    QTest::newRow("combo box disabled") << Control::Combo << false << false;
    QTest::newRow("combo box after its list") << Control::Combo << true << true;
    QTest::newRow("memo") << Control::Memo << true << false;
    QTest::newRow("memo disabled") << Control::Memo << false << false;
}

// Both widgets get the same size and enabled state, then are compared pixel by pixel. Inside the
// edge band a difference is expected, anywhere else it fails the test; the colours of the band are
// checked afterwards.
void TestBorderedControls::frameOnlyTouchesEdgeBands()
{
    QFETCH(Control, kind);
    QFETCH(bool, enabled);
    QFETCH(bool, dropDown);

    QWidget host;
    host.resize(300, 200);
    filled(&host, background);
    auto [control, plain] = makePair(kind, &host);
    control->setGeometry(20, 20, 160, 60);
    plain->setGeometry(20, 110, 160, 60);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    control->setEnabled(enabled);
    plain->setEnabled(enabled);
    if (dropDown) {
        // The cast holds because the one row with dropDown set makes a combo box.
        static_cast<QComboBox *>(control)->showPopup();
        static_cast<QComboBox *>(control)->hidePopup();
    }

    const QImage framed = shot(control);
    const QImage unframed = shot(plain);
    const QSize size = framed.size();
    int differing = 0;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            if (framed.pixel(x, y) == unframed.pixel(x, y))
                continue;
            ++differing;
            if (!inEdgeBand(x, y, size))
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) inside the frame changed").arg(x).arg(y)));
        }
    }
    // No difference at all would mean that the border was never drawn.
    QVERIFY(differing > 0);

    const int w = size.width();
    const int h = size.height();
    // Three pixels at either end are left to the corners, so a width of 160 checks x = 3 to 156.
    // Top and left have the border colour on both lines; bottom and right have light60 inside and
    // light95 outside.
    for (int x = 3; x < w - 3; ++x) {
        QCOMPARE(framed.pixelColor(x, 0), border);
        QCOMPARE(framed.pixelColor(x, 1), border);
        QCOMPARE(framed.pixelColor(x, h - 2), light60);
        QCOMPARE(framed.pixelColor(x, h - 1), light95);
    }
    for (int y = 3; y < h - 3; ++y) {
        QCOMPARE(framed.pixelColor(0, y), border);
        QCOMPARE(framed.pixelColor(1, y), border);
        QCOMPARE(framed.pixelColor(w - 2, y), light60);
        QCOMPARE(framed.pixelColor(w - 1, y), light95);
    }
    // The corner pixels stay unpainted by the border, so the host's colour has to appear there.
    for (const QPoint corner : { QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1) })
        QCOMPARE(framed.pixelColor(corner), background);
}

void TestBorderedControls::borderColorRepaints()
{
    QWidget host;
    host.resize(200, 100);
    filled(&host, background);
    auto *memo = new TRealMemo(&host);
    memo->setGeometry(10, 10, 100, 50);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(memo->BorderColor(), border);
    memo->setBorderColor(QColor(0x80, 0x00, 0x00));
    QCOMPARE(shot(memo).pixelColor(10, 0), QColor(0x80, 0x00, 0x00));
    // The right edge has the new colour lightened by 95 percent: 128 + 127 * 95 / 100 = 248.65
    // gives 249, and 255 * 95 / 100 = 242.25 gives 242.
    QCOMPARE(shot(memo).pixelColor(memo->width() - 1, 20), QColor(249, 242, 242));
}

void TestBorderedControls::memoLines()
{
    TRealMemo memo;
    QVERIFY(memo.Lines().isEmpty());
    memo.setLines({ QStringLiteral("a"), QString(), QStringLiteral("c") });
    QCOMPARE(memo.Lines(), (QStringList { QStringLiteral("a"), QString(), QStringLiteral("c") }));
    // Splitting an empty text at line breaks would give one empty string, yet a cleared memo has
    // to answer with an empty list, as a new one does.
    memo.setLines({});
    QVERIFY(memo.Lines().isEmpty());
    QCOMPARE(memo.lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(memo.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

void TestBorderedControls::parentBackground_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QColor>("expected");
    const QColor sibling(0xC0, 0x10, 0x10);
    QTest::newRow("parent's background") << QStringLiteral("plain") << background;
    QTest::newRow("sibling below shows") << QStringLiteral("below") << sibling;
    QTest::newRow("sibling above does not") << QStringLiteral("above") << background;
    QTest::newRow("through a transparent container") << QStringLiteral("container") << background;
    QTest::newRow("no parent") << QStringLiteral("orphan") << QColor(Qt::transparent);
}

void TestBorderedControls::parentBackground()
{
    QFETCH(QString, setup);
    QFETCH(QColor, expected);
    const QColor sibling(0xC0, 0x10, 0x10);

    QWidget host;
    host.resize(200, 100);
    filled(&host, background);
    QWidget *parent = &host;
    if (setup == QLatin1String("container")) {
        parent = new QWidget(&host);
        parent->setGeometry(10, 10, 150, 80);
    }
    // Siblings stack in the order of their creation, so this one is made before the control to lie
    // below it, and the one for "above" is made after it.
    if (setup == QLatin1String("below"))
        filled(new QWidget(&host), sibling)->setGeometry(30, 30, 20, 20);
    auto *control = new QWidget(setup == QLatin1String("orphan") ? nullptr : parent);
    // Holds the control only when it has no parent. Otherwise the host deletes it, and a second
    // owner would delete it twice.
    std::unique_ptr<QWidget> orphan(control->parentWidget() ? nullptr : control);
    control->setGeometry(30, 30, 50, 20);
    if (setup == QLatin1String("above"))
        filled(new QWidget(&host), sibling)->setGeometry(30, 30, 20, 20);

    // The rectangle is in the control's coordinates: (2, 3) is (32, 33) in the parent, well inside
    // the sibling's area from (30, 30) to (49, 49).
    const QImage behind = ParentBackground(control, QRect(2, 3, 10, 10));
    QCOMPARE(behind.size(), QSize(10, 10));
    QCOMPARE(behind.pixelColor(0, 0), expected);

    QImage surface(10, 10, QImage::Format_ARGB32_Premultiplied);
    surface.fill(Qt::black);
    QPainter painter(&surface);
    PaintParentBackground(control, painter, QRect(2, 3, 10, 10));
    painter.end();
    // Without a parent there is nothing to paint, so the black fill has to stay as it was.
    QCOMPARE(surface.pixelColor(5, 5), expected.alpha() == 0 ? QColor(Qt::black) : expected);
}

QTEST_MAIN(TestBorderedControls)
#include "tst_borderedcontrols.moc"
