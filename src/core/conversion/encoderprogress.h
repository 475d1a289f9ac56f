#pragma once

#include <optional>
#include <QByteArray>
#include <QString>

// Reading the encoder's console report into the progress of the file being
// converted. Pure functions over a small record: no widget, no I/O, no locale.
//
// The main window keeps one TEncoderProgress, hands every chunk of either
// pipe to ParseEncoderChunk (the shape of a TDataEvent: buffer and byte
// count), then shows EncoderProgressDisplay, if there is one, on the bar.
// When a file starts it calls ResetEncoderProgress and shows what that gives.
//
// What is read, from whole lines only (a line ends at CR or LF; ffmpeg ends
// its running progress line with a lone CR):
// - the duration: a line that begins, after blanks, with "Duration:"; the
//   text up to the next comma, trimmed, is an encoder time (below). Each
//   such line that converts replaces TotalSeconds. Only the line start
//   counts, so a file name or tag that contains the word cannot pose as it.
// - the progress: every "time" in a line, skipping the one character after
//   it (the "="), up to the next "bitrate" of that line, trimmed, is an
//   encoder time (a text longer than 64 characters is none). The last one
//   that converts, across lines, is DoneSeconds. Reading a chunk costs time
//   in proportion to its length, whatever its text.
// Text that does not convert ("N/A", a negative time, anything else) leaves
// the value as it was.
//
// Encoder times are plain seconds ("12.34", optional sign and exponent) or
// [[H:]M:]S[.frac] ("00:01:23.45" is 83.45 s); hours are not limited, minutes
// and seconds after a higher part are below 60; a time too large for a double
// is none. "." is the decimal separator
// whatever the user's locale: the encoder writes it so in every locale, and
// nothing here consults the locale.
//
// The text of a chunk ends at its first zero byte; the bytes after it are
// ignored. Bytes are taken as they come, whatever their encoding. The text
// after the last line break is kept for the next chunk, so a line split
// between two reads is read whole; the result does not depend on where the
// reads split the report. Of a line longer than MaxPendingBytes only its last
// MaxPendingBytes are kept (no line of interest is near that long), so an
// encoder that never ends a line cannot make the record grow.
struct TEncoderProgress
{
    // Duration of the input being converted, in seconds; 0 until read.
    double TotalSeconds = 0;
    // How far the encoder has got in the input, in seconds; 0 until read.
    double DoneSeconds = 0;
    // The unfinished last line of the report so far.
    QByteArray Pending;
    // Pending lost its beginning to the length limit.
    bool PendingCut = false;
};

// The longest unfinished line kept between chunks.
inline constexpr qsizetype MaxPendingBytes = 4096;

// What the bar shows: the share of it that is filled (0 to 1) and its
// caption.
struct TProgressShare
{
    double Fraction = 0;
    QString Caption;

    friend bool operator==(const TProgressShare &, const TProgressShare &) = default;
};

// What a bar of a given width shows: the filled part in pixels and its
// caption.
struct TProgressDisplay
{
    int BarWidth = 0;
    QString Caption;

    friend bool operator==(const TProgressDisplay &, const TProgressDisplay &) = default;
};

// Reads one chunk of encoder output into `progress`. `buffer` may be null
// when `size` is 0; a negative size counts as 0. Never throws.
void ParseEncoderChunk(TEncoderProgress &progress, const char *buffer, int size);

// Forgets everything of the previous file (both values and the unfinished
// line) and returns what the bar shows for a file that has not begun:
// nothing filled and "0%".
TProgressShare ResetEncoderProgress(TEncoderProgress &progress);

// The bar's filled share, DoneSeconds / TotalSeconds, and its caption,
// DoneSeconds x 100 / TotalSeconds rounded to the nearest integer (halves to
// the even one) followed by "%". The share never passes 1 nor goes below
// 0; the caption never passes "100%". Nothing (the bar keeps what it shows)
// while either value is not above 0.
std::optional<TProgressShare> EncoderProgressShare(const TEncoderProgress &progress);

// The filled part of a bar whose frame is `frameWidth` pixels wide and
// whose filling starts 2 pixels inside it: `fraction` x (frameWidth - 2),
// rounded to the nearest integer, halves to the even one (a half on a
// 625-pixel frame: 311.5 gives 312). It never passes frameWidth - 2 (its
// right edge then meets the frame's) nor goes below 0.
int ProgressBarWidth(double fraction, int frameWidth);

// The bar for a frame `frameWidth` pixels wide: EncoderProgressShare drawn
// by ProgressBarWidth.
std::optional<TProgressDisplay> EncoderProgressDisplay(const TEncoderProgress &progress, int frameWidth);

// An encoder time (see above) in seconds, or nothing when `text` is not one
// or is negative. Blanks around the text are allowed.
std::optional<double> EncoderTimeToSeconds(QByteArrayView text);
