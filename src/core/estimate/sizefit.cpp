#include "core/estimate/sizefit.h"

#include "base/sizetext.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {
// What the 3GP container adds to the streams before a try shows it:
// measured 2-4 % of a few hundred KB, mostly the index of the frames.
constexpr double ContainerRate = 2000;
constexpr double ContainerBytes = 1000;
// A higher rate that adds less than this share to the size adds nothing.
constexpr double NoGrowth = 0.02;
// A new rate keeps this share of the gap away from each known rate, so
// that every try learns something.
constexpr double GapMargin = 0.1;

double Bits(qint64 bytes)
{
    return double(bytes) * 8;
}

// What a try's output holds besides its video, in bytes: as the encoder
// reported it, else estimated.
double OtherBytes(const TFitInput &input, const TFitTry &fitTry)
{
    if (fitTry.VideoBytes > 0 && fitTry.VideoBytes < fitTry.Size)
        return double(fitTry.Size - fitTry.VideoBytes);
    return (input.AudioRate + ContainerRate) * input.DurationSeconds / 8 + ContainerBytes;
}

TFitStep Encode(double rate)
{
    TFitStep step;
    step.Action = TFitStep::TAction::Encode;
    step.VideoRate = std::round(rate);
    return step;
}

TFitStep Keep(int index)
{
    TFitStep step;
    step.Action = TFitStep::TAction::Keep;
    step.Keep = index;
    return step;
}

TFitStep Fail(const QString &reason)
{
    TFitStep step;
    step.Action = TFitStep::TAction::Fail;
    step.Reason = reason;
    return step;
}

// The rate that should make `fitTry` come out at `aim` bytes, if the video
// grows in proportion to its rate.
double ScaledRate(const TFitInput &input, const TFitTry &fitTry, double aim)
{
    const double other = OtherBytes(input, fitTry);
    const double video = std::max(double(fitTry.Size) - other, 1.0);
    return fitTry.VideoRate * std::max(aim - other, 1.0) / video;
}
} // namespace

namespace {
// The first try: what the limit leaves after the audio and the container,
// unless that is too little for any picture.
TFitStep FirstStep(const TFitInput &input, double aim, double seconds, qint64 named)
{
    const double other = (input.AudioRate + ContainerRate) * seconds / 8 + ContainerBytes;
    const double rate = (aim - other) * 8 / seconds;
    if (rate >= input.LowestVideoRate)
        return Encode(input.HighestVideoRate > 0 ? std::min(rate, input.HighestVideoRate) : rate);
    // The limit it needs: the search aims under a limit by a margin.
    const double needs
        = ((input.LowestVideoRate + input.AudioRate + ContainerRate) * seconds / 8 + ContainerBytes)
        * double(named) / aim;
    return Fail(u"needs at least %1; at most %2 of this clip fits in %3"_s.arg(
        DecimalSizeText(qint64(needs)), DurationText(FitLongestAtLowest(input)), DecimalSizeText(named)));
}

// The encoder refused the last rate: the sound gives up its room, once, if
// that gives the picture more.
TFitStep AfterRefusal(
    const TFitInput &input, const QList<TFitTry> &tries, double aim, double seconds, qint64 named)
{
    const TFitTry &last = tries.constLast();
    if (input.AudioRate > input.LowestAudioRate && tries.size() < FitMostTries) {
        const double other = (input.LowestAudioRate + ContainerRate) * seconds / 8 + ContainerBytes;
        const double rate = (aim - other) * 8 / seconds;
        if (rate > last.VideoRate * (1 + NoGrowth)) {
            TFitStep step = Encode(rate);
            step.AudioRate = input.LowestAudioRate;
            return step;
        }
    }
    return Fail(u"the encoder cannot make this clip as small as %1 at this picture size"_s.arg(
        DecimalSizeText(named)));
}

// A try under the target that keeps the level.
bool Fits(const TFitInput &input, const TFitTry &fitTry)
{
    return fitTry.Size > 0 && fitTry.Size <= input.Limit && !fitTry.BreaksLevel;
}

// The tries that bound the search: the largest output under the limit, the
// lowest rate over it, the highest rate under it.
struct TBounds
{
    std::optional<int> Best;
    std::optional<int> Over;
    std::optional<int> Under;
};

TBounds BoundsOf(const TFitInput &input, const QList<TFitTry> &tries)
{
    TBounds bounds;
    for (int i = 0; i < tries.size(); ++i) {
        const TFitTry &fitTry = tries[i];
        if (fitTry.Size <= 0)
            continue;
        if (fitTry.Size > input.Limit || fitTry.BreaksLevel) {
            if (!bounds.Over || fitTry.VideoRate < tries[*bounds.Over].VideoRate)
                bounds.Over = i;
            continue;
        }
        if (!bounds.Best || fitTry.Size > tries[*bounds.Best].Size)
            bounds.Best = i;
        if (!bounds.Under || fitTry.VideoRate > tries[*bounds.Under].VideoRate)
            bounds.Under = i;
    }
    return bounds;
}

// A higher rate that gave no larger output under the limit: the picture is
// as good as the encoder makes it, and small by nature.
bool StoppedGrowing(const TFitInput &input, const QList<TFitTry> &tries)
{
    for (const TFitTry &lower : tries) {
        if (!Fits(input, lower))
            continue;
        for (const TFitTry &higher : tries) {
            if (higher.VideoRate > lower.VideoRate && Fits(input, higher)
                && double(higher.Size) <= double(lower.Size) * (1 + NoGrowth))
                return true;
        }
    }
    return false;
}

// The next rate: between the two bounds once both are known, else scaled
// from the one there is.
double NextRate(const TFitInput &input, const QList<TFitTry> &tries, const TBounds &bounds, double aim)
{
    if (bounds.Over && bounds.Under) {
        const TFitTry &high = tries[*bounds.Over];
        const TFitTry &low = tries[*bounds.Under];
        const double span = high.VideoRate - low.VideoRate;
        const double grow = double(high.Size - low.Size);
        const double rate = grow > 0 ? low.VideoRate + (aim - double(low.Size)) * span / grow
                                     : (low.VideoRate + high.VideoRate) / 2;
        return std::clamp(rate, low.VideoRate + span * GapMargin, high.VideoRate - span * GapMargin);
    }
    if (bounds.Over) {
        const TFitTry &high = tries[*bounds.Over];
        return std::min(ScaledRate(input, high, aim), high.VideoRate * (1 - GapMargin));
    }
    const TFitTry &low = tries[*bounds.Under];
    return std::max(ScaledRate(input, low, aim), low.VideoRate * (1 + GapMargin));
}
} // namespace

double FitLongestAtLowest(const TFitInput &input)
{
    const double aim = double(FitTarget(input)) * FitAim;
    return std::max(aim - ContainerBytes, 0.0) * 8
        / (input.LowestVideoRate + input.AudioRate + ContainerRate);
}

qint64 FitTarget(const TFitInput &input)
{
    if (input.LevelVideoRate <= 0)
        return input.Limit;
    const double seconds = std::max(input.DurationSeconds, 0.001);
    const double level
        = (input.LevelVideoRate + input.AudioRate + ContainerRate) * seconds / 8 + ContainerBytes;
    return std::min(input.Limit, qint64(std::floor(level)));
}

TFitInput TFitRules::InputFor(double seconds) const
{
    TFitInput input;
    input.Limit = Limit;
    input.DurationSeconds = seconds;
    input.LowestVideoRate = LowestVideoRate;
    input.LevelVideoRate = LevelVideoRate;
    input.HighestVideoRate = HighestVideoRate;
    if (SoundApart) {
        input.AudioRate = FixedAudioRate;
        input.LowestAudioRate = FixedAudioRate;
    } else {
        input.AudioRate = FitAudioRate(Limit, seconds, Frequency, Channels);
        input.LowestAudioRate = FitLowestAudioRate(Channels);
    }
    return input;
}

double TFitRules::FirstVideoRate(double seconds) const
{
    const TFitInput input = InputFor(seconds);
    const double length = std::max(seconds, 0.001);
    const double aim = double(FitTarget(input)) * FitAim;
    const double other = (input.AudioRate + ContainerRate) * length / 8 + ContainerBytes;
    return (aim - other) * 8 / length;
}

int TFitRules::PartsFor(double seconds) const
{
    // A part of under a second is no part worth sending.
    constexpr int MostParts = 999;
    for (int parts = 1; parts <= MostParts && seconds / parts >= 1; ++parts) {
        if (FirstVideoRate(seconds / parts) >= WatchableVideoRate)
            return parts;
    }
    return 0;
}

double TFitRules::LongestStart(double seconds) const
{
    const double least = WatchableVideoRate;
    if (FirstVideoRate(seconds) >= least)
        return seconds;
    if (FirstVideoRate(1) < least)
        return 0;
    // The rate falls as the length grows: the longest length that keeps it.
    double fits = 1;
    double over = seconds;
    while (over - fits > 0.01) {
        const double middle = (fits + over) / 2;
        (FirstVideoRate(middle) >= least ? fits : over) = middle;
    }
    return fits;
}

TFitStep NextFitStep(const TFitInput &given, const QList<TFitTry> &tries)
{
    // Everything below aims under the target, the level's size or the limit.
    TFitInput input = given;
    input.Limit = FitTarget(given);
    const double limit = double(input.Limit);
    const double aim = limit * FitAim;
    const double seconds = std::max(input.DurationSeconds, 0.001);
    if (tries.isEmpty())
        return FirstStep(input, aim, seconds, given.Limit);
    const TFitTry &last = tries.constLast();
    if (last.RateRefused)
        return AfterRefusal(input, tries, aim, seconds, given.Limit);
    const TBounds bounds = BoundsOf(input, tries);
    if (bounds.Best) {
        const bool capped
            = input.HighestVideoRate > 0 && tries[*bounds.Under].VideoRate >= input.HighestVideoRate - 1;
        const bool closeEnough = capped || double(tries[*bounds.Best].Size) >= limit * FitLowestUse;
        const bool atBestQuality = last.BestQuality && Fits(input, last);
        if (closeEnough || atBestQuality || StoppedGrowing(input, tries) || tries.size() >= FitMostTries)
            return Keep(*bounds.Best);
    }
    if (tries.size() >= FitMostTries) {
        const bool broke
            = std::any_of(tries.begin(), tries.end(), [](const TFitTry &t) { return t.BreaksLevel; });
        if (broke)
            return Fail(u"every try broke the codec level, or was over the size limit"_s);
        return Fail(u"over the size limit: the smallest output was %1, the limit is %2"_s.arg(
            DecimalSizeText(last.Size), DecimalSizeText(given.Limit)));
    }
    if (last.Size <= 0)
        return Fail(u"the encoder wrote no output"_s);
    double rate = std::max(NextRate(input, tries, bounds, aim), 1.0);
    if (input.HighestVideoRate > 0)
        rate = std::min(rate, input.HighestVideoRate);
    return Encode(rate);
}

double FitAudioRate(qint64 limit, double durationSeconds, int frequency, int channels)
{
    const double all = Bits(limit) / std::max(durationSeconds, 0.001);
    const int voices = std::max(channels, 1);
    // AAC holds no more than 6 bits a sample; under 8 kbit/s a channel it
    // is noise.
    const double most = std::min(6.0 * std::max(frequency, 8000), 32000.0) * voices;
    return std::round(std::clamp(all / 5, FitLowestAudioRate(voices), most));
}

double FitLowestAudioRate(int channels)
{
    return 8000.0 * std::max(channels, 1);
}

namespace {
// AMR-NB's modes: bits a second, and the bytes of a 20 ms frame with its
// header.
struct TAmrMode
{
    int Rate;
    int FrameBytes;
};
constexpr TAmrMode AmrModes[] = { { 4750, 13 }, { 5150, 14 }, { 5900, 16 }, { 6700, 18 }, { 7400, 20 },
    { 7950, 21 }, { 10200, 27 }, { 12200, 32 } };

const TAmrMode &AmrModeFor(int rate)
{
    const TAmrMode *chosen = &AmrModes[0];
    for (const TAmrMode &mode : AmrModes) {
        if (mode.Rate <= rate || rate <= 0)
            chosen = &mode;
    }
    return *chosen;
}
} // namespace

int AmrModeRate(int rate)
{
    return AmrModeFor(rate).Rate;
}

double AmrFileRate(int rate)
{
    return AmrModeFor(rate).FrameBytes * 8 * 50.0;
}

double FitLowestVideoRate(int width, int height, double frameRate)
{
    constexpr double QcifRate = 16000;
    constexpr double QcifPixelsPerSecond = 176.0 * 144 * 15;
    return QcifRate * double(std::max(width, 1)) * std::max(height, 1) * std::max(frameRate, 1.0)
        / QcifPixelsPerSecond;
}

qint64 EncoderReportedVideoBytes(const QByteArray &report)
{
    static const QRegularExpression sizes(u"video:\\s*(\\d+)\\s*(k?i?B)"_s);
    QRegularExpressionMatch match;
    qint64 bytes = 0;
    // The last report counts: a second pass's own.
    auto matches = sizes.globalMatch(QString::fromLatin1(report));
    while (matches.hasNext()) {
        match = matches.next();
        const qint64 value = match.captured(1).toLongLong();
        bytes = match.captured(2).startsWith(u'k') ? value * 1024 : value;
    }
    return bytes;
}

bool EncoderAtBestQuality(const QByteArray &report)
{
    // The encoders' smallest quantiser, H.263's and MPEG-4's.
    constexpr double Smallest = 2.0;
    const qsizetype at = report.lastIndexOf("q=");
    if (at < 0)
        return false;
    bool ok = false;
    const QByteArray value = report.mid(at + 2, 8).split(' ').value(0);
    const double quantiser = value.toDouble(&ok);
    return ok && quantiser >= 0 && quantiser <= Smallest;
}

bool EncoderRefusedRate(const QByteArray &report)
{
    return report.contains("bitrate too low for this video");
}
