/*
 * Holds the pixel work for button pictures: the switch between colour and grey, and colour-keyed
 * transparency. Both first convert to a fixed pixel format that their loops depend on.
 */
#include "bitmapex.h"

namespace {
QImage greyCopy(const QImage &image)
{
    // RGB888 gives the three bytes per pixel that the loop steps by; scanLine() is asked for each
    // row because rows may be padded.
    QImage grey = image.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < grey.height(); ++y) {
        uchar *pixel = grey.scanLine(y);
        for (int x = 0; x < grey.width(); ++x, pixel += 3) {
            // The sum is an int and cannot overflow a byte: 200, 100 and 50 give 350 / 3 = 116.
            const auto mean = static_cast<uchar>((pixel[0] + pixel[1] + pixel[2]) / 3);
            pixel[0] = pixel[1] = pixel[2] = mean;
        }
    }
    return grey;
}
} // namespace

void TBitmapEx::setImage(const QImage &image)
{
    m_image = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_RGB888);
    m_setAside = QImage();
}

void TBitmapEx::switchGrey()
{
    if (m_image.isNull())
        return;
    if (m_setAside.isNull()) {
        m_setAside = m_image;
        m_image = greyCopy(m_image);
    } else {
        m_image.swap(m_setAside);
    }
}

QImage TransparentByBottomLeft(const QImage &image)
{
    if (image.isNull())
        return image;
    QImage keyed = image.convertToFormat(QImage::Format_ARGB32);
    // Read before the loop, which clears this pixel too. The comparison includes alpha.
    const QRgb key = keyed.pixel(0, keyed.height() - 1);
    for (int y = 0; y < keyed.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x) {
            if (line[x] == key)
                line[x] = qRgba(0, 0, 0, 0);
        }
    }
    return keyed;
}
