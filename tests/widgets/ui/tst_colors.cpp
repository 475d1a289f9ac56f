/*
 * Checks two colour functions against worked values, and a bitmap class that switches between a
 * picture and its grey copy. Lightening rounds to the nearest channel value with ties going to the
 * even one, while darkening works in whole numbers and drops the remainder, so the two need
 * different expectations. For the bitmap the order of calls matters: switchGrey() is a toggle, and
 * setImage() starts it afresh with the new picture.
 */
#include "widgets/ui/bitmapex.h"
#include "widgets/ui/colors.h"

#include <cstdlib>
#include <QTest>

using namespace Qt::StringLiterals;

class TestColors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lighten_data();
    void lighten();
    void lightenEveryChannelAndPercent();
    void darken_data();
    void darken();
    void greyGlyphSwitchesBackAndForth();
    void newPictureDropsTheSetAsideCopy();
    void transparentByBottomLeft();
};

void TestColors::lighten_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("frame 95") << QColor(0x70, 0x70, 0x70) << 95 << QColor(0xF8, 0xF8, 0xF8);
    QTest::newRow("frame 60") << QColor(0x70, 0x70, 0x70) << 60 << QColor(0xC6, 0xC6, 0xC6);
    // 128 + 127 * 65 / 100 = 210.55 rounds to 211, which is 0xD3.
    QTest::newRow("button highlight") << QColor(0x80, 0x80, 0x80) << 65 << QColor(0xD3, 0xD3, 0xD3);
    // 255 * 50 / 100 = 127.5 rounds up to 128, 253 * 50 / 100 = 126.5 down to 126.
    QTest::newRow("half to even") << QColor(0, 2, 1) << 50 << QColor(128, 128, 128);
    // 5 + 250 * 10 / 100 = 30 exactly; 15 + 240 * 10 / 100 = 39; 25 + 230 * 10 / 100 = 48.
    QTest::newRow("channels apart") << QColor(5, 15, 25) << 10 << QColor(30, 39, 48);
    // 1 + 254 * 75 / 100 = 191.5 goes to 192, though the step 190.5 would go to 190.
    QTest::newRow("odd channel, half") << QColor(1, 1, 1) << 75 << QColor(0xC0, 0xC0, 0xC0);
    // 5 + 2.5 = 7.5 goes to 8; 1 + 63.5 = 64.5 goes to 64.
    QTest::newRow("odd channel, small step") << QColor(5, 5, 5) << 1 << QColor(8, 8, 8);
    // 1 + 254 * 25 / 100 = 64.5 is a tie and goes to the even 64.
    QTest::newRow("odd channel, quarter") << QColor(1, 1, 1) << 25 << QColor(64, 64, 64);
    QTest::newRow("capped at 100") << QColor(0x12, 0x34, 0x56) << 250 << QColor(0xFF, 0xFF, 0xFF);
    QTest::newRow("negative is 0") << QColor(0x12, 0x34, 0x56) << -40 << QColor(0x12, 0x34, 0x56);
    QTest::newRow("zero") << QColor(0x12, 0x34, 0x56) << 0 << QColor(0x12, 0x34, 0x56);
}

void TestColors::lighten()
{
    QFETCH(QColor, color);
    QFETCH(int, percent);
    QFETCH(QColor, expected);
    QCOMPARE(LightenColor(color, percent), expected);
}

namespace {
// The channel value nearest to c + (255 - c) * percent / 100, found by trying
// every channel value, with a tie going to the even one.
int nearestLightened(int c, int percent)
{
    // Scaling by 100 keeps the sum in whole numbers, so ties are exact: c = 1 at 75 percent gives
    // 100 + 19050 = 19150, halfway between 191 and 192.
    const int hundredths = 100 * c + (255 - c) * percent;
    int best = 0;
    for (int n = 1; n <= 255; ++n) {
        const int distance = std::abs(100 * n - hundredths);
        const int bestDistance = std::abs(100 * best - hundredths);
        // The search goes upwards, so in a tie the later value wins only if it is even: 192
        // replaces 191, but 65 does not replace 64.
        if (distance < bestDistance || (distance == bestDistance && n % 2 == 0))
            best = n;
    }
    return best;
}
} // namespace

void TestColors::lightenEveryChannelAndPercent()
{
    for (int c = 0; c <= 255; ++c) {
        for (int percent = 0; percent <= 100; ++percent) {
            const int expected = nearestLightened(c, percent);
            // Green runs against red and blue, so a function that mixed up the channels or used
            // one result for all three would be caught.
            const QColor lightened = LightenColor(QColor(c, 255 - c, c), percent);
            if (lightened.red() != expected || lightened.blue() != expected
                || lightened.green() != nearestLightened(255 - c, percent)) {
                QFAIL(qPrintable(u"channel %1 at %2%: got %3, expected %4"_s.arg(c)
                                     .arg(percent)
                                     .arg(lightened.red())
                                     .arg(expected)));
            }
        }
    }
}

void TestColors::darken_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QColor>("expected");
    // 128 * 65 / 100 = 83 in whole numbers, and 128 - 83 = 45, which is 0x2D.
    QTest::newRow("hover shadow") << QColor(0x80, 0x80, 0x80) << 65 << QColor(0x2D, 0x2D, 0x2D);
    // 255 - 33 * 255 / 100 = 255 - 84; 1 - 33 / 100 = 1; 100 - 33 = 67.
    QTest::newRow("integer division") << QColor(255, 1, 100) << 33 << QColor(171, 1, 67);
    // 400 counts as 100 and takes the whole channel away; in the next row -10 counts as 0 and
    // changes nothing.
    QTest::newRow("clamped above") << QColor(0x80, 0x40, 0x20) << 400 << QColor(0, 0, 0);
    QTest::newRow("clamped below") << QColor(0x80, 0x40, 0x20) << -10 << QColor(0x80, 0x40, 0x20);
}

void TestColors::darken()
{
    QFETCH(QColor, color);
    QFETCH(int, percent);
    QFETCH(QColor, expected);
    QCOMPARE(DarkenColor(color, percent), expected);
}

void TestColors::greyGlyphSwitchesBackAndForth()
{
    QImage colour(2, 1, QImage::Format_RGB888);
    colour.setPixelColor(0, 0, QColor(10, 20, 31));
    colour.setPixelColor(1, 0, QColor(255, 0, 2));
    TBitmapEx bitmap(colour);

    // Grey is the mean of the three channels without its remainder: 61 / 3 = 20 for the first
    // pixel and 257 / 3 = 85 for the second.
    bitmap.switchGrey();
    QCOMPARE(bitmap.image().pixelColor(0, 0), QColor(20, 20, 20));
    QCOMPARE(bitmap.image().pixelColor(1, 0), QColor(85, 85, 85));

    // The colours cannot be worked out from the grey, so the second switch has to bring back a
    // copy set aside by the first.
    bitmap.switchGrey();
    QCOMPARE(bitmap.image().pixelColor(0, 0), QColor(10, 20, 31));
    QCOMPARE(bitmap.image().pixelColor(1, 0), QColor(255, 0, 2));

    bitmap.switchGrey();
    QCOMPARE(bitmap.image().pixelColor(1, 0), QColor(85, 85, 85));
}

void TestColors::newPictureDropsTheSetAsideCopy()
{
    QImage first(1, 1, QImage::Format_RGB888);
    first.fill(QColor(200, 0, 0));
    QImage second(1, 1, QImage::Format_RGB888);
    second.fill(QColor(0, 0, 90));
    TBitmapEx bitmap(first);
    bitmap.switchGrey();
    bitmap.setImage(second);
    QCOMPARE(bitmap.image().pixelColor(0, 0), QColor(0, 0, 90));
    // This has to grey the second picture, 90 / 3 = 30. Had the copy of the first one been kept, a
    // switch would bring its red back.
    bitmap.switchGrey();
    QCOMPARE(bitmap.image().pixelColor(0, 0), QColor(30, 30, 30));
    bitmap.switchGrey();
    QCOMPARE(bitmap.image().pixelColor(0, 0), QColor(0, 0, 90));
}

void TestColors::transparentByBottomLeft()
{
    QImage image(2, 2, QImage::Format_RGB888);
    image.fill(QColor(1, 2, 3));
    image.setPixelColor(1, 0, QColor(9, 9, 9));
    const QImage keyed = TransparentByBottomLeft(image);
    // Row 1 is the bottom row, so (0, 1) supplies the key colour. The pixel above has the same
    // colour and goes too, while (1, 0) differs and has to stay opaque.
    QCOMPARE(qAlpha(keyed.pixel(0, 1)), 0);
    QCOMPARE(qAlpha(keyed.pixel(0, 0)), 0);
    QCOMPARE(keyed.pixelColor(1, 0), QColor(9, 9, 9));
}

QTEST_GUILESS_MAIN(TestColors)
#include "tst_colors.moc"
