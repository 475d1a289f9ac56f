#include "sizeestimate.h"

#include "base/sizetext.h"
#include "core/estimate/sizefit.h"
#include "core/profiles/codeclevel.h"

#include <algorithm>
#include <cmath>
#include <iterator>

using namespace Qt::StringLiterals;

namespace {
// The encoder's video rate on moving pictures at its default target.
constexpr double VideoBitsPerSecond = 225000;
// The bytes the rate control spends above that rate while it settles,
// reached at the pace of a time constant, by frame size in pixels: the
// shipped sizes as measured, others in between or in proportion.
constexpr double SettlingSeconds = 5;
struct TSettling
{
    double Pixels;
    double Bytes;
};
constexpr TSettling Settling[] = {
    { 128 * 96, 2500 },
    { 176 * 144, 85000 },
    { 320 * 240, 145000 },
    { 352 * 288, 175000 },
};
// AAC at the encoder's default rate: bits per sample and channel, and the
// most it gives for a stream.
constexpr double AudioBitsPerSample = 4.4;
constexpr double AudioMostBitsPerSecond = 110000;
constexpr int AudioSamplesPerPacket = 1024;
// The container: its headers, and an index entry per sample.
constexpr double ContainerBytes = 1000;
constexpr double IndexBytesPerSample = 16;

// Under a codec level: the video's bits over the rate asked (measured on
// moving pictures at H.263 level 10 and MPEG-4 level 3).
constexpr double LevelOvershoot = 1.12;

// AMR-NB sound: made apart, one frame each 20 ms.
const QString AmrFormat = u"amr_nb"_s;
constexpr double AmrFramesPerSecond = 50;

constexpr double LeastFactor = 0.2;
constexpr double MostFactor = 5;

// The size the fitting aims under for `input` at `rates`: the limit, or
// less when the level allows the picture less.
TFitRules RulesFor(const TOutputRates &rates, const TInputFacts &input)
{
    TFitRules rules = FitRulesOf(rates, rates.MaxFileSize);
    if (rules.SoundApart && !input.HasAudio)
        rules.FixedAudioRate = 0;
    return rules;
}

// A clip too long for its limit: what becomes of it.
TSizeEstimate TooLongEstimate(const TFitRules &rules, double seconds, TTooLong tooLong)
{
    TSizeEstimate estimate;
    estimate.AtMost = true;
    estimate.Limit = rules.Limit;
    estimate.Bytes = rules.Limit;
    switch (tooLong) {
    case TTooLong::Split:
        if (const int parts = rules.PartsFor(seconds); parts > 0) {
            estimate.Parts = parts;
            estimate.Bytes = rules.Limit * parts;
            return estimate;
        }
        break;
    case TTooLong::Trim:
        if (const double kept = rules.LongestStart(seconds); kept >= 1) {
            estimate.KeptSeconds = kept;
            return estimate;
        }
        break;
    case TTooLong::Fail:
        break;
    }
    // As the fitting says when it fails.
    estimate.TooLongFits = FitLongestAtLowest(rules.InputFor(seconds));
    estimate.Bytes = 0;
    return estimate;
}

double settlingBytes(double pixels)
{
    const TSettling *first = std::begin(Settling);
    const TSettling *last = std::end(Settling) - 1;
    if (pixels <= first->Pixels)
        return first->Bytes * pixels / first->Pixels;
    if (pixels >= last->Pixels)
        return last->Bytes * pixels / last->Pixels;
    const TSettling *above = first + 1;
    while (above->Pixels < pixels)
        ++above;
    const TSettling *below = above - 1;
    return below->Bytes
        + (above->Bytes - below->Bytes) * (pixels - below->Pixels) / (above->Pixels - below->Pixels);
}
} // namespace

TFitRules FitRulesOf(const TOutputRates &rates, qint64 limit)
{
    TFitRules rules;
    rules.Limit = limit;
    rules.LowestVideoRate = FitLowestVideoRate(rates.Width, rates.Height, rates.FrameRate);
    // A part is never given less than the floor, whatever the profile asks.
    rules.WatchableVideoRate = rates.MinVideoBitRate > 0
        ? std::max(double(rates.MinVideoBitRate), rules.LowestVideoRate)
        : rules.LowestVideoRate * WatchableOverLowest;
    rules.LevelVideoRate = rates.LevelVideoRate;
    rules.HighestVideoRate = rates.LevelHighestRate;
    rules.SoundApart = rates.AudioFormat == AmrFormat;
    rules.FixedAudioRate = rules.SoundApart ? AmrFileRate(rates.AudioBitRate) : 0;
    rules.Frequency = rates.Frequency;
    rules.Channels = rates.Channels;
    return rules;
}

TFitRules FitRulesOf(const TXMLProfileType &profile, qint64 limit)
{
    return FitRulesOf(OutputRatesOf(profile), limit);
}

TOutputRates OutputRatesOf(const TXMLProfileType &profile)
{
    TOutputRates rates;
    rates.VideoFormat = profile.VideoFormat();
    const QSize picture = profile.PictureSize();
    rates.Width = picture.width();
    rates.Height = picture.height();
    rates.FrameRate = profile.FrameRate();
    rates.AudioFormat = profile.AudioFormat();
    rates.Frequency = profile.Frequency();
    rates.Channels = profile.Channel();
    rates.AudioBitRate = profile.AudioBitRate();
    rates.MinVideoBitRate = profile.MinVideoBitRate();
    rates.MaxFileSize = profile.MaxFileSize();
    if (const QString name = profile.Level(); !name.isEmpty()) {
        if (const std::optional<TCodecLevel> level = FindCodecLevel(rates.VideoFormat, name)) {
            rates.LevelVideoRate = LevelVideoRate(*level);
            rates.LevelHighestRate = LevelMostRate(*level);
            rates.Level = LevelText(*level);
        }
    }
    return rates;
}

qint64 ModelOutputSize(const TOutputRates &rates, const TInputFacts &input)
{
    const double seconds = input.DurationSeconds;
    if (!(seconds > 0) || !std::isfinite(seconds))
        return 0;
    double bytes = ContainerBytes;
    if (input.HasVideo && rates.Width > 0 && rates.Height > 0 && rates.LevelVideoRate > 0) {
        bytes += seconds * rates.LevelVideoRate * LevelOvershoot / 8;
        bytes += IndexBytesPerSample * seconds * std::max(rates.FrameRate, 0.0);
    } else if (input.HasVideo && rates.Width > 0 && rates.Height > 0) {
        bytes += seconds * VideoBitsPerSecond / 8
            + settlingBytes(double(rates.Width) * rates.Height) * (1 - std::exp(-seconds / SettlingSeconds));
        bytes += IndexBytesPerSample * seconds * std::max(rates.FrameRate, 0.0);
    }
    if (input.HasAudio && rates.AudioFormat == AmrFormat) {
        bytes += seconds * AmrFileRate(rates.AudioBitRate) / 8;
        bytes += IndexBytesPerSample * seconds * AmrFramesPerSecond;
    } else if (input.HasAudio && rates.Frequency > 0 && rates.Channels > 0) {
        const double bitsPerSecond
            = std::min(AudioBitsPerSample * rates.Frequency * rates.Channels, AudioMostBitsPerSecond);
        bytes += seconds * bitsPerSecond / 8;
        bytes += IndexBytesPerSample * seconds * rates.Frequency / AudioSamplesPerPacket;
    }
    return qint64(std::llround(bytes));
}

TSizeEstimate ExpectedOutputSize(
    const TOutputRates &rates, const TInputFacts &input, double correction, TTooLong tooLong)
{
    const double corrected = double(ModelOutputSize(rates, input)) * correction;
    TSizeEstimate estimate;
    estimate.Bytes = qint64(std::llround(corrected));
    // The batch fits such an output close under its limit, whatever the
    // model says, and a still picture comes out smaller.
    if (rates.MaxFileSize > 0) {
        const TFitRules rules = RulesFor(rates, input);
        if (input.HasVideo && rules.FirstVideoRate(input.DurationSeconds) < rules.LowestVideoRate)
            return TooLongEstimate(rules, input.DurationSeconds, tooLong);
        estimate.AtMost = true;
        estimate.Bytes = rates.MaxFileSize;
        // A clip short enough for the level, not the limit, to cap it.
        const qint64 target = FitTarget(rules.InputFor(input.DurationSeconds));
        if (!rates.Level.isEmpty() && target < rates.MaxFileSize) {
            estimate.Limit = rates.MaxFileSize;
            estimate.CappedBy = rates.Level;
            estimate.Bytes = target;
        }
    }
    return estimate;
}

QString ExpectedSizeText(const TSizeEstimate &estimate)
{
    if (estimate.TooLongFits) {
        return u"too long for %1: at most %2 fits"_s.arg(
            DecimalSizeText(estimate.Limit), DurationText(*estimate.TooLongFits));
    }
    if (estimate.Parts > 0)
        return u"%1 parts of at most %2"_s.arg(estimate.Parts).arg(DecimalSizeText(estimate.Limit));
    if (estimate.KeptSeconds) {
        return u"the first %1, at most %2"_s.arg(
            DurationText(*estimate.KeptSeconds), DecimalSizeText(estimate.Limit));
    }
    // A limit in the thousands it is given in, as the profile names it.
    if (estimate.AtMost && !estimate.CappedBy.isEmpty()) {
        return u"at most %1; %2 caps it at %3"_s.arg(
            DecimalSizeText(estimate.Limit), estimate.CappedBy, DecimalSizeText(estimate.Bytes));
    }
    if (estimate.AtMost)
        return u"at most "_s + DecimalSizeText(estimate.Bytes);
    return u"about "_s + RoundedSizeText(estimate.Bytes);
}

QString RoundedSizeText(qint64 bytes)
{
    if (bytes < 1024)
        return u"%1 bytes"_s.arg(std::max<qint64>(bytes, 0));
    static const char *const units[] = { "KB", "MB", "GB", "TB" };
    double value = double(bytes) / 1024;
    int unit = 0;
    // At most three digits: "1015 KB" reads as "1.0 MB".
    while (unit < 3 && std::round(value) >= 1000) {
        value /= 1024;
        ++unit;
    }
    const QString number
        = value < 9.95 ? QString::number(value, 'f', 1) : QString::number(std::llround(value));
    return number + u' ' + QLatin1StringView(units[unit]);
}

void TSizeCorrection::Record(const QString &profile, qint64 modelled, qint64 real)
{
    if (modelled <= 0 || real <= 0)
        return;
    TSums &sums = m_sums[profile];
    sums.Modelled += double(modelled);
    sums.Real += double(real);
}

double TSizeCorrection::Factor(const QString &profile) const
{
    const auto found = m_sums.constFind(profile);
    if (found == m_sums.cend() || found->Modelled <= 0)
        return 1.0;
    return std::clamp(found->Real / found->Modelled, LeastFactor, MostFactor);
}
