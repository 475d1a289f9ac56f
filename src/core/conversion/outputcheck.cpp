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

std::optional<TOutputFault> CheckOutputFile(
    const std::optional<TMediaStreams> &input, const QString &outputPath)
{
    const std::optional<TMediaStreams> output = MediaStreamInfo(outputPath);
    if (!output)
        return std::nullopt;
    return OutputFault(input, *output);
}
