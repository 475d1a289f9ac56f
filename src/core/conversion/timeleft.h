#pragma once

#include "core/conversion/encoderprogress.h"

#include <optional>
#include <QList>
#include <QString>

// The time-left line under the progress bar, e.g.
// "File 2 of 5 · 0:42 left · batch about 3:10 left", and the encoding speed it
// rests on. Pure functions over small records: the clock is passed in (in
// milliseconds of any steady clock), so nothing here sleeps or reads a
// clock, and nothing throws.

// How fast the encoder gets through its input: seconds of input per second
// of wall-clock time, exponentially smoothed with SpeedTimeConstantMs so that
// a single slow or fast report moves the figure only a little.
//
// A sample is taken when the encoder reports a new position at least
// MinSpeedSampleMs after the last sample (earlier reports wait and are
// folded into the next sample, so a burst of reports weighs as much as the
// time it covers). The first sample is taken as it is. The speed is kept
// from file to file of a batch: it is "the speed seen so far".
struct TEncodingSpeed
{
    // Nothing until the first sample.
    std::optional<double> Speed;
    // The last sample's clock reading and position; none before the first
    // report after a restart.
    std::optional<qint64> ReferenceMs;
    double ReferenceSeconds = 0;
};

inline constexpr qint64 MinSpeedSampleMs = 250;
inline constexpr double SpeedTimeConstantMs = 5000;

// A file starts at `nowMs`, at position 0: its first report is measured from
// here, so the encoder's start-up counts against its speed. The speed
// itself is kept.
void RestartEncodingSpeed(TEncodingSpeed &speed, qint64 nowMs);

// Forgets everything: a new batch starts without a speed.
void ResetEncodingSpeed(TEncodingSpeed &speed);

// The encoder reports position `doneSeconds` at `nowMs`. Returns true when
// this took a sample (the speed may have changed). A position behind the
// reference (a new file without a restart) or a clock that went backwards
// only moves the reference. A speed that would not be finite and above 0 is
// not taken.
bool UpdateEncodingSpeed(TEncodingSpeed &speed, qint64 nowMs, double doneSeconds);

// What the line is made of.
struct TTimeLeftInput
{
    // The file's place in the list (from 1) and the list's length.
    int Position = 0;
    int Count = 0;
    // The encoder's report on this file (TEncoderProgress): 0 while unknown.
    double DoneSeconds = 0;
    double TotalSeconds = 0;
    // Seconds of input per second (TEncodingSpeed); nothing while unknown.
    std::optional<double> Speed;
    // The durations of the files after this one, in list order; nothing for
    // one whose duration is unknown.
    QList<std::optional<double>> WaitingSeconds;
};

// The line: "File P of N"; then, once the speed and this file's duration are
// known, " · m:ss left" for this file; then, when files wait after it,
// " · batch about m:ss left" for this file and all the waiting ones. The
// separator is a middle dot (U+00B7) with a blank on each side.
//
// A waiting file whose duration is unknown counts as the mean of the known
// durations (the waiting ones and this file's): one unreadable file should
// not hide the estimate of the whole batch, and "about" says that it is one.
// The last file has no batch part (it would repeat the file's).
//
// A file past its reported duration has 0:00 left. Times are rounded up to
// whole seconds (a countdown never says less than it means); see
// FormatClockTime.
QString TimeLeftText(const TTimeLeftInput &input);

// A batch that runs several files at once, as its bar and time-left line
// show it: the files that convert now, the durations of those still waiting
// (nothing for one unknown), and the seconds of input of the files that have
// ended.
struct TRunningFile
{
    int Position = 0;
    double DoneSeconds = 0;
    double TotalSeconds = 0;
    std::optional<double> Speed;
};
struct TBatchTimeInput
{
    int Count = 0;
    QList<TRunningFile> Running;
    QList<std::optional<double>> WaitingSeconds;
    double EndedSeconds = 0;
};

// "Files 2, 3 of 6"; then, once a speed is known for every file that
// converts (and their durations), " · batch about m:ss left": what is left
// of the converting files and all of the waiting ones (unknown durations as
// the mean of the known ones) over the sum of the encoders' speeds.
QString BatchTimeLeftText(const TBatchTimeInput &input);

// The batch's bar: the seconds done (ended files whole, converting ones as
// far as they got) over the seconds of all files, as EncoderProgressShare
// shows a file's; nothing while no duration is known.
std::optional<TProgressShare> BatchProgressShare(const TBatchTimeInput &input);

// "m:ss" below an hour ("0:42", "59:59"), "h:mm:ss" from an hour on
// ("1:00:00"); seconds rounded up. Negative or not finite is "0:00"; beyond
// 9999:59:59 it says that.
QString FormatClockTime(double seconds);
