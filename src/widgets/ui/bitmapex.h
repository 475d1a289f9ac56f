#pragma once

#include <QImage>

// A 24-bit picture that can hold a second copy of itself: a glyph or
// background picture of a TRealButtonEx, which shows it in colour while the
// button is enabled and in grey while it is disabled.
class TBitmapEx
{
public:
    TBitmapEx() = default;
    explicit TBitmapEx(const QImage &image) { setImage(image); }

    const QImage &image() const { return m_image; }
    // Replaces the picture; a copy set aside for the old one is dropped.
    void setImage(const QImage &image);
    bool isEmpty() const { return m_image.isNull(); }
    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }

    // The first call sets the colour picture aside and makes the visible one
    // grey (each pixel's red, green and blue become their integer mean);
    // every later call swaps the visible picture with the one set aside.
    void switchGrey();

private:
    QImage m_image;
    QImage m_setAside;
};

// The picture with every pixel of the colour of its bottom-left pixel made
// transparent, the way the drawn buttons put glyphs over their background.
QImage TransparentByBottomLeft(const QImage &image);
