#pragma once

#include "core/media/mediastreams.h"

#include <optional>
#include <QString>

// Whether an encoder's output holds what its input promised. An encoder can
// end with success and still leave a short or partial file: a damaged input
// whose header claims more than its data holds is converted up to where the
// data ends, and an encoder killed by someone else leaves a file without its
// index. The batch counts such an output as failed.

// What is wrong with an output; None when nothing is.
enum class TOutputFault {
    None,
    // No video stream (this also covers a file MediaInfo does not recognise).
    NoVideo,
    // The input has audio, the output none.
    NoAudio,
    // The input's duration is known, the output's is not.
    NoDuration,
    // The durations differ by more than DurationTolerance.
    WrongDuration,
};

// How far an output's duration may be from its input's: 1 s or 5 % of the
// input's, whichever is larger.
double DurationTolerance(double inputSeconds);

// The output must hold a video stream, an audio stream when the input has
// one, and a duration within DurationTolerance of the input's. An input that
// could not be read (nothing) asks only for the video stream, and an input
// of unknown duration asks nothing of the output's duration.
TOutputFault OutputFault(const std::optional<TMediaStreams> &input, const TMediaStreams &output);

// Reads the output at `outputPath` with MediaStreamInfo and judges it;
// nothing when it cannot be read at all (no verdict either way). Blocks for
// the reading (a few milliseconds); never throws.
std::optional<TOutputFault> CheckOutputFile(
    const std::optional<TMediaStreams> &input, const QString &outputPath);
