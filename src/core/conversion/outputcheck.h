#pragma once

#include "core/media/mediafacts.h"

#include <chrono>
#include <optional>
#include <QString>
#include <QtGlobal>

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

// What is known of one file's output once its encoder has ended: how the
// encoder ended, what the file system shows at the output's name, and what
// MediaInfo read in the input and the output.
struct TOutputFacts
{
    // The user stopped the encoder.
    bool StoppedByUser = false;
    // The stall guard ended the encoder.
    bool Stalled = false;
    // Something is at the output's name (a link counts, even a dangling one).
    bool Exists = false;
    // It could be opened for reading.
    bool Readable = false;
    qint64 Size = 0;
    TMediaReading Input;
    TMediaReading Output;
    // The stall guard's limit, for the reason of a stalled encoder.
    std::chrono::milliseconds StallLimit { 60000 };
    // The size the output may have at most; 0: no limit.
    qint64 SizeLimit = 0;
    // Why the file's plan made no output (it could not be fitted under
    // SizeLimit, a pass could not start); empty when it made one.
    QString PlanFailure;
    // How the output breaks the codec level it declares (its picture, its
    // frame rate, its bit rate over any two seconds); empty when it keeps to
    // it or its profile names none.
    QString LevelBreach;
};

enum class TVerdict {
    // The output holds what the input promised; it stays.
    Converted,
    // A failure: the output (if any) goes, the file is logged and its audio
    // re-compressed.
    Failed,
    // The user stopped the encoder: the output is unfinished (the encoder
    // writes its index last) and goes; nothing is logged.
    Unfinished,
    // The output could not be examined: it stays, nothing is logged.
    NoVerdict,
};

// Whether the verdict depends on what MediaInfo reads (Input and Output);
// when it does not, OutputVerdict needs only the other facts.
bool VerdictNeedsReadings(const TOutputFacts &facts);

// A verdict and its reason, a short phrase for the user ("the output has no
// audio stream"); empty for an output that holds what its input promised.
struct TJudgement
{
    TVerdict Verdict = TVerdict::NoVerdict;
    QString Reason;
    // The failure says nothing against the input (the output's size limit,
    // its place): the log gives the reason, and the input's audio is not
    // worth re-compressing.
    bool NotTheInput = false;
};

// The verdict on one output. A stalled encoder fails; a stopped one leaves an
// unfinished output; a fitting that found no way under its limit fails, and
// so does an output over its limit or one that breaks its codec level; then
// a missing or empty output fails, one that cannot
// be opened or read is no verdict, and a readable one fails when OutputFault
// finds a fault. A reading of the input or the output that did not finish is
// no verdict either: the verdict depends on the files alone, never on how
// long a reading took, and a missing reading never loosens the check.
TJudgement JudgeOutput(const TOutputFacts &facts);
inline TVerdict OutputVerdict(const TOutputFacts &facts)
{
    return JudgeOutput(facts).Verdict;
}
