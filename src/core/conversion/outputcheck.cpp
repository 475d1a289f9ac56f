#include "core/conversion/outputcheck.h"

#include <algorithm>
#include <cmath>

double DurationTolerance(double inputSeconds)
{
    return std::max(1.0, 0.05 * inputSeconds);
}

TOutputFault OutputFault(const std::optional<TMediaStreams> &input, const TMediaStreams &output)
{
    if (output.VideoStreams <= 0)
        return TOutputFault::NoVideo;
    if (!input)
        return TOutputFault::None;
    if (input->AudioStreams > 0 && output.AudioStreams <= 0)
        return TOutputFault::NoAudio;
    if (!input->DurationSeconds)
        return TOutputFault::None;
    if (!output.DurationSeconds)
        return TOutputFault::NoDuration;
    const double difference = std::abs(*output.DurationSeconds - *input->DurationSeconds);
    if (!(difference <= DurationTolerance(*input->DurationSeconds)))
        return TOutputFault::WrongDuration;
    return TOutputFault::None;
}

bool VerdictNeedsReadings(const TOutputFacts &facts)
{
    return !facts.Stalled && !facts.StoppedByUser && facts.Exists && facts.Readable && facts.Size > 0;
}

TVerdict OutputVerdict(const TOutputFacts &facts)
{
    if (facts.Stalled)
        return TVerdict::Failed;
    if (facts.StoppedByUser)
        return TVerdict::Unfinished;
    if (!facts.Exists)
        return TVerdict::Failed;
    if (!facts.Readable)
        return TVerdict::NoVerdict;
    if (facts.Size <= 0)
        return TVerdict::Failed;
    if (!facts.Input.Completed || !facts.Output.Completed || !facts.Output.Streams)
        return TVerdict::NoVerdict;
    return OutputFault(facts.Input.Streams, *facts.Output.Streams) == TOutputFault::None ? TVerdict::Converted
                                                                                         : TVerdict::Failed;
}
