/*
 * Turns an encoder's position reports into a smoothed speed, and speeds with durations into
 * time-left texts and a batch's progress share. RestartEncodingSpeed sets the reference at a
 * file's start, and UpdateEncodingSpeed measures each later report against it and moves it on. The
 * text functions only read the speeds in their input records, and leave out an estimate whose
 * figures are unknown. One file's line and a batch of running files each have their own sum of the
 * waiting durations.
 */
#include "core/conversion/timeleft.h"

#include <algorithm>
#include <cmath>
#include <QStringList>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString separator = u" \u00b7 "_s;
constexpr double LongestClock = 9999.0 * 3600 + 59 * 60 + 59;

// The durations of the waiting files, unknown ones as the mean of the known
// ones (this file's included).
double waitingSeconds(const TTimeLeftInput &input)
{
    // Starting from this file's duration keeps the divisor of the mean at 1 or more.
    double known = input.TotalSeconds;
    int knownCount = 1;
    int unknownCount = 0;
    for (const std::optional<double> &seconds : input.WaitingSeconds) {
        if (seconds && std::isfinite(*seconds) && *seconds >= 0) {
            known += *seconds;
            ++knownCount;
        } else {
            ++unknownCount;
        }
    }
    // This file counts in the mean but not in the result: with 60 s here, 120 s waiting and one
    // unknown, the mean is 90 and the result 180 - 60 + 90 = 210.
    return known - input.TotalSeconds + unknownCount * (known / knownCount);
}

} // namespace

void RestartEncodingSpeed(TEncodingSpeed &speed, qint64 nowMs)
{
    speed.ReferenceMs = nowMs;
    speed.ReferenceSeconds = 0;
}

void ResetEncodingSpeed(TEncodingSpeed &speed)
{
    speed = TEncodingSpeed();
}

bool UpdateEncodingSpeed(TEncodingSpeed &speed, qint64 nowMs, double doneSeconds)
{
    if (!std::isfinite(doneSeconds))
        return false;
    if (!speed.ReferenceMs || doneSeconds < speed.ReferenceSeconds || nowMs < *speed.ReferenceMs) {
        speed.ReferenceMs = nowMs;
        speed.ReferenceSeconds = doneSeconds;
        return false;
    }
    const qint64 elapsedMs = nowMs - *speed.ReferenceMs;
    if (elapsedMs < MinSpeedSampleMs)
        return false;
    const double rate = (doneSeconds - speed.ReferenceSeconds) * 1000.0 / double(elapsedMs);
    // The reference moves before the rate is judged, so the time of a refused sample is not
    // counted again in the next one.
    speed.ReferenceMs = nowMs;
    speed.ReferenceSeconds = doneSeconds;
    if (!speed.Speed) {
        if (!(rate > 0 && std::isfinite(rate)))
            return false;
        speed.Speed = rate;
        return true;
    }
    // The weight of a sample grows with the time it covers: a sample of 5 s
    // moves the speed about two thirds of the way, one of 0.5 s a tenth.
    const double weight = 1.0 - std::exp(-double(elapsedMs) / SpeedTimeConstantMs);
    // At speed 2, a sample of 5 s at rate 4 has weight 0.63 and gives about 3.26.
    const double smoothed = *speed.Speed + weight * (rate - *speed.Speed);
    // A sample of several minutes without progress has a weight that rounds to 1 and would bring
    // the speed to 0; the old speed stays.
    if (!(smoothed > 0 && std::isfinite(smoothed)))
        return false;
    speed.Speed = smoothed;
    return true;
}

QString TimeLeftText(const TTimeLeftInput &input)
{
    QString text = u"File %1 of %2"_s.arg(input.Position).arg(input.Count);
    const bool known = input.Speed && *input.Speed > 0 && std::isfinite(*input.Speed)
        && input.TotalSeconds > 0 && std::isfinite(input.TotalSeconds);
    if (!known)
        return text;
    const double fileLeft
        = std::max(0.0, input.TotalSeconds - std::max(0.0, input.DoneSeconds)) / *input.Speed;
    text += separator + FormatClockTime(fileLeft) + u" left"_s;
    if (!input.WaitingSeconds.isEmpty()) {
        const double batchLeft = fileLeft + waitingSeconds(input) / *input.Speed;
        text += separator + u"batch about "_s + FormatClockTime(batchLeft) + u" left"_s;
    }
    return text;
}

namespace {
bool usable(double seconds)
{
    return std::isfinite(seconds) && seconds > 0;
}

// The seconds of input of the batch's files still to convert, and of all of
// them; unknown waiting durations count as the mean of the known ones.
std::pair<double, double> batchSeconds(const TBatchTimeInput &input)
{
    double left = 0;
    double all = std::max(0.0, input.EndedSeconds);
    double known = 0;
    int knownCount = 0;
    for (const TRunningFile &file : input.Running) {
        // A running file of unknown duration is left out of both sums, not counted at the mean as
        // a waiting one is.
        if (!usable(file.TotalSeconds))
            continue;
        left += std::max(0.0, file.TotalSeconds - std::max(0.0, file.DoneSeconds));
        all += file.TotalSeconds;
        known += file.TotalSeconds;
        ++knownCount;
    }
    int unknownCount = 0;
    for (const std::optional<double> &seconds : input.WaitingSeconds) {
        if (seconds && std::isfinite(*seconds) && *seconds >= 0) {
            left += *seconds;
            all += *seconds;
            known += *seconds;
            ++knownCount;
        } else {
            ++unknownCount;
        }
    }
    // Ended files have no part in the mean; with no duration known it is 0, and unknown files add
    // nothing.
    const double mean = knownCount > 0 ? known / knownCount : 0;
    // With 30 s ended, a running file at 40 of 100 s, one waiting of 50 s and one unknown, the
    // mean is 75, left is 185 and all is 255.
    return { left + unknownCount * mean, all + unknownCount * mean };
}
} // namespace

QString BatchTimeLeftText(const TBatchTimeInput &input)
{
    QStringList positions;
    double speed = 0;
    bool speedsKnown = !input.Running.isEmpty();
    for (const TRunningFile &file : input.Running) {
        positions << QString::number(file.Position);
        if (file.Speed && usable(*file.Speed) && usable(file.TotalSeconds))
            speed += *file.Speed;
        else
            speedsKnown = false;
    }
    QString text = (positions.size() == 1 ? u"File %1 of %2"_s : u"Files %1 of %2"_s)
                       .arg(positions.join(u", "_s))
                       .arg(input.Count);
    if (!speedsKnown || !usable(speed))
        return text;
    // The encoders work side by side, so their speeds add up: 185 s left at speeds 2 and 3 take 37
    // s.
    return text + separator + u"batch about "_s + FormatClockTime(batchSeconds(input).first / speed)
        + u" left"_s;
}

std::optional<TProgressShare> BatchProgressShare(const TBatchTimeInput &input)
{
    const auto [left, all] = batchSeconds(input);
    if (!usable(all))
        return std::nullopt;
    TEncoderProgress progress;
    progress.TotalSeconds = all;
    // Waiting durations cancel out here, leaving the ended seconds and the running files'
    // progress: 255 - 185 = 70.
    progress.DoneSeconds = std::max(all - left, 0.0);
    if (progress.DoneSeconds <= 0)
        return TProgressShare { 0, u"0%"_s };
    return EncoderProgressShare(progress);
}

QString FormatClockTime(double seconds)
{
    // Negated so that NaN, which fails every comparison, ends here too.
    if (!(seconds > 0))
        return u"0:00"_s;
    // The cap comes before the cast to keep the value in qint64's range. Rounding up before the
    // split carries over: 59.2 s becomes 1:00.
    const qint64 whole = qint64(std::ceil(std::min(seconds, LongestClock)));
    const qint64 hours = whole / 3600;
    const int minutes = int(whole / 60 % 60);
    const int rest = int(whole % 60);
    if (hours == 0)
        return u"%1:%2"_s.arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
    return u"%1:%2:%3"_s.arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(rest, 2, 10, QLatin1Char('0'));
}
