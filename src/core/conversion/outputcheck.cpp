/*
 * Turns the facts gathered about an encoder's output into a verdict and its reason.
 * VerdictNeedsReadings tells from the cheap facts whether the media readings can still matter;
 * JudgeOutput then decides, leaving the comparison of streams to OutputFault. The two must stay in
 * step: whatever makes the first return false has to be settled in JudgeOutput before it looks at
 * Input or Output, which are not filled in then.
 */
#include "core/conversion/outputcheck.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

// Five per cent of the input, but at least one second: 10 s allows 1 s, 60 s allows 3 s.
double DurationTolerance(double inputSeconds)
{
    return std::max(1.0, 0.05 * inputSeconds);
}

TOutputFault OutputFault(const std::optional<TMediaStreams> &input, const TMediaStreams &output)
{
    if (output.VideoStreams <= 0)
        return TOutputFault::NoVideo;
    // With no streams known for the input, having video is all that can be asked of the output.
    if (!input)
        return TOutputFault::None;
    if (input->AudioStreams > 0 && output.AudioStreams <= 0)
        return TOutputFault::NoAudio;
    if (!input->DurationSeconds)
        return TOutputFault::None;
    if (!output.DurationSeconds)
        return TOutputFault::NoDuration;
    const double difference = std::abs(*output.DurationSeconds - *input->DurationSeconds);
    // Negated so that a difference that is not a number also counts as a wrong duration.
    if (!(difference <= DurationTolerance(*input->DurationSeconds)))
        return TOutputFault::WrongDuration;
    return TOutputFault::None;
}

namespace {
bool OverLimit(const TOutputFacts &facts)
{
    // A limit of 0 means none, and an output of exactly the limit passes.
    return facts.SizeLimit > 0 && facts.Size > facts.SizeLimit;
}
} // namespace

bool VerdictNeedsReadings(const TOutputFacts &facts)
{
    return !facts.Stalled && !facts.StoppedByUser && facts.PlanFailure.isEmpty()
        && facts.LevelBreach.isEmpty() && facts.Exists && facts.Readable && facts.Size > 0
        && !OverLimit(facts);
}

// The order of the tests picks the reason when several facts hold: a stall hides a stop, and both
// hide a plan's failure.
TJudgement JudgeOutput(const TOutputFacts &facts)
{
    if (facts.Stalled) {
        return { TVerdict::Failed,
            u"the encoder reported no progress for %1 s"_s.arg(
                QString::number(facts.StallLimit.count() / 1000.0)) };
    }
    if (facts.StoppedByUser)
        return { TVerdict::Unfinished, u"stopped; the unfinished output was deleted"_s };
    if (!facts.PlanFailure.isEmpty())
        return { TVerdict::Failed, facts.PlanFailure, true };
    if (facts.Exists && facts.Readable && OverLimit(facts)) {
        return { TVerdict::Failed,
            u"over the size limit: %1 bytes, the limit is %2"_s.arg(facts.Size).arg(facts.SizeLimit), true };
    }
    if (facts.Exists && facts.Readable && !facts.LevelBreach.isEmpty())
        return { TVerdict::Failed, facts.LevelBreach, true };
    // TFileJob sets Exists only for a size above 0, so a work file left empty ends here.
    if (!facts.Exists)
        return { TVerdict::Failed, u"the encoder wrote no output"_s };
    if (!facts.Readable)
        return { TVerdict::NoVerdict, u"the output could not be opened; it is kept unchecked"_s };
    if (facts.Size <= 0)
        return { TVerdict::Failed, u"the output is empty"_s };
    if (!facts.Input.Completed)
        return { TVerdict::NoVerdict,
            u"the input could not be read in time; the output is kept unchecked"_s };
    if (!facts.Output.Completed)
        return { TVerdict::NoVerdict, u"the output could not be read in time; it is kept unchecked"_s };
    if (!facts.Output.Streams)
        return { TVerdict::NoVerdict, u"MediaInfo cannot read the output; it is kept unchecked"_s };
    const TMediaStreams &output = *facts.Output.Streams;
    switch (OutputFault(facts.Input.Streams, output)) {
    case TOutputFault::None:
        // The empty reason lets TFileJob::Finish put the plan's note in its place.
        return { TVerdict::Converted, QString() };
    case TOutputFault::NoVideo:
        return { TVerdict::Failed, u"the output has no video stream"_s };
    case TOutputFault::NoAudio:
        return { TVerdict::Failed, u"the output has no audio stream, though the input has"_s };
    case TOutputFault::NoDuration:
        return { TVerdict::Failed, u"the output's duration is unknown"_s };
    case TOutputFault::WrongDuration:
        // Both durations can be dereferenced: OutputFault gives this fault only after finding
        // them.
        return { TVerdict::Failed,
            u"the output lasts %1 s, the input %2 s"_s.arg(QString::number(*output.DurationSeconds, 'f', 1),
                QString::number(*facts.Input.Streams->DurationSeconds, 'f', 1)) };
    }
    return { TVerdict::NoVerdict, QString() };
}
