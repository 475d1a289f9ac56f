#include "core/conversion/encoderprogress.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <system_error>

namespace {

constexpr std::string_view blanks = " \t";
constexpr std::string_view lineBreaks = "\r\n";

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool isDigits(std::string_view text)
{
    return !text.empty()
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The whole text as a finite number with "." as decimal separator.
// std::from_chars is the one standard conversion that never consults the
// locale (strtod and QLocale::system do).
std::optional<double> decimalNumber(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    double value = 0;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// [[H:]M:]S[.frac], digits only: the first part is unlimited, every later
// part is below 60, and the fraction is a decimal fraction of a second.
std::optional<double> clockTime(std::string_view text)
{
    if (std::count(text.begin(), text.end(), ':') > 2)
        return std::nullopt;
    double seconds = 0;
    for (bool first = true;; first = false) {
        const auto colon = text.find(':');
        const std::string_view part = text.substr(0, colon);
        const auto point = colon == std::string_view::npos ? part.find('.') : std::string_view::npos;
        if (!isDigits(part.substr(0, point)))
            return std::nullopt;
        if (point != std::string_view::npos && !isDigits(part.substr(point + 1)))
            return std::nullopt;
        const std::optional<double> value = decimalNumber(part);
        if (!value || (!first && *value >= 60))
            return std::nullopt;
        seconds = seconds * 60 + *value;
        // Each part is finite, their sum need not be (309 digits of hours).
        if (!std::isfinite(seconds))
            return std::nullopt;
        if (colon == std::string_view::npos)
            return seconds;
        text.remove_prefix(colon + 1);
    }
}

std::optional<double> encoderTime(std::string_view text)
{
    text = trimmed(text);
    const std::optional<double> seconds
        = text.find(':') == std::string_view::npos ? decimalNumber(text) : clockTime(text);
    if (!seconds || std::signbit(*seconds))
        return std::nullopt;
    return seconds;
}

// ffmpeg's input header: "  Duration: 00:01:23.45, start: ..., bitrate: ...".
void readDuration(TEncoderProgress &progress, std::string_view line)
{
    constexpr std::string_view word = "Duration";
    line = trimmed(line);
    if (!line.starts_with(word))
        return;
    line.remove_prefix(word.size());
    if (!line.starts_with(':'))
        return;
    const auto comma = line.find(',');
    if (comma == std::string_view::npos)
        return;
    if (const auto seconds = encoderTime(line.substr(1, comma - 1)))
        progress.TotalSeconds = *seconds;
}

// ffmpeg's progress: "frame= ... time=00:00:12.34 bitrate= ...". Every "time"
// of the line is tried, so the word inside another one costs nothing but a
// failed conversion; the last value that converts stays.
//
// Hostile lines cost one pass: the "bitrate" that ends a value (and the
// blanks before it) is looked up again only once a value starts behind it,
// and a value longer than any time the encoder writes is not converted, so a
// line of many "time" and one distant "bitrate" is not rescanned per "time".
void readProgress(TEncoderProgress &progress, std::string_view line)
{
    constexpr std::string_view word = "time";
    constexpr std::string_view end = "bitrate";
    constexpr std::size_t longestTime = 64;
    std::size_t stop = 0;
    std::size_t valueEnd = 0; // `stop` with the blanks before it left out
    for (auto at = line.find(word); at != std::string_view::npos; at = line.find(word, at)) {
        at = std::min(at + word.size() + 1, line.size());
        if (stop < at) {
            stop = line.find(end, at);
            if (stop == std::string_view::npos)
                return;
            const auto last = line.substr(0, stop).find_last_not_of(blanks);
            valueEnd = last == std::string_view::npos ? 0 : last + 1;
        }
        std::size_t begin = at;
        while (begin < valueEnd && blanks.find(line[begin]) != std::string_view::npos)
            ++begin;
        if (begin >= valueEnd || valueEnd - begin > longestTime)
            continue;
        if (const auto seconds = encoderTime(line.substr(begin, valueEnd - begin)))
            progress.DoneSeconds = *seconds;
    }
}

// `atStart`: the line's first byte is the first byte the encoder wrote on it.
// An overlong line is cut to its tail here as well as in Pending, so that a
// line reads the same whether it came in one read or in many.
void readLine(TEncoderProgress &progress, std::string_view line, bool atStart)
{
    if (line.size() > std::size_t(MaxPendingBytes)) {
        line.remove_prefix(line.size() - std::size_t(MaxPendingBytes));
        atStart = false;
    }
    if (atStart)
        readDuration(progress, line);
    readProgress(progress, line);
}

// The line of `lines` that holds the byte at `at`.
std::string_view lineAround(std::string_view lines, std::size_t at)
{
    const auto before = lines.find_last_of(lineBreaks, at);
    const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
    const auto after = lines.find_first_of(lineBreaks, at);
    return lines.substr(start, after == std::string_view::npos ? std::string_view::npos : after - start);
}

// Reads whole lines (`lines` ends with a line break) as readLine would, one
// after another, but without visiting every line: only the last value of each
// kind that converts counts, so progress is read from the last line backwards
// until a line gives one, and duration lines, which are rare, are found by
// their word. A flood of progress lines costs about one line per chunk.
void readWholeLines(TEncoderProgress &progress, std::string_view lines)
{
    constexpr std::string_view word = "Duration";
    for (const char *hit
         = static_cast<const char *>(memmem(lines.data(), lines.size(), word.data(), word.size()));
         hit != nullptr;) {
        const std::string_view line = lineAround(lines, std::size_t(hit - lines.data()));
        if (line.size() <= std::size_t(MaxPendingBytes))
            readDuration(progress, line);
        const std::size_t next = std::size_t(line.data() + line.size() - lines.data());
        hit = static_cast<const char *>(
            memmem(lines.data() + next, lines.size() - next, word.data(), word.size()));
    }

    lines.remove_suffix(1);
    for (;;) {
        const auto previousBreak = lines.find_last_of(lineBreaks);
        const std::size_t start = previousBreak == std::string_view::npos ? 0 : previousBreak + 1;
        // Converted times are never negative: -1 means "none in this line".
        TEncoderProgress found { -1, -1, {}, false };
        readLine(found, lines.substr(start), false);
        if (found.DoneSeconds >= 0) {
            progress.DoneSeconds = found.DoneSeconds;
            return;
        }
        if (previousBreak == std::string_view::npos)
            return;
        lines.remove_suffix(lines.size() - previousBreak);
    }
}

void keepPending(TEncoderProgress &progress, std::string_view text)
{
    const qsizetype size = qsizetype(text.size());
    const qsizetype total = progress.Pending.size() + size;
    if (total <= MaxPendingBytes) {
        progress.Pending.append(text.data(), size);
        return;
    }
    progress.PendingCut = true;
    if (size >= MaxPendingBytes) {
        progress.Pending = QByteArray(text.data() + size - MaxPendingBytes, MaxPendingBytes);
        return;
    }
    progress.Pending.remove(0, total - MaxPendingBytes);
    progress.Pending.append(text.data(), size);
}

// Nearest integer, halves to the even one, whatever the floating-point
// environment's rounding mode. `value` is finite and not negative.
int roundHalfEven(double value)
{
    if (value - std::floor(value) == 0.5)
        return int(2 * std::round(value / 2));
    return int(std::round(value));
}

} // namespace

void ParseEncoderChunk(TEncoderProgress &progress, const char *buffer, int size)
{
    if (buffer == nullptr || size <= 0)
        return;
    std::string_view text(buffer, std::size_t(size));
    text = text.substr(0, text.find('\0'));

    const auto firstBreak = text.find_first_of(lineBreaks);
    if (firstBreak == std::string_view::npos) {
        keepPending(progress, text);
        return;
    }
    keepPending(progress, text.substr(0, firstBreak));
    readLine(progress, std::string_view(progress.Pending.constData(), std::size_t(progress.Pending.size())),
        !progress.PendingCut);
    progress.Pending.clear();
    progress.PendingCut = false;

    text.remove_prefix(firstBreak + 1);
    const auto lastBreak = text.find_last_of(lineBreaks);
    if (lastBreak != std::string_view::npos) {
        readWholeLines(progress, text.substr(0, lastBreak + 1));
        text.remove_prefix(lastBreak + 1);
    }
    keepPending(progress, text);
}

TProgressShare ResetEncoderProgress(TEncoderProgress &progress)
{
    progress = TEncoderProgress();
    return TProgressShare { 0, QStringLiteral("0%") };
}

std::optional<TProgressShare> EncoderProgressShare(const TEncoderProgress &progress)
{
    const double done = progress.DoneSeconds;
    const double total = progress.TotalSeconds;
    if (!(done > 0 && total > 0 && std::isfinite(done) && std::isfinite(total)))
        return std::nullopt;
    const double percent = std::min(done * 100 / total, 100.0);
    return TProgressShare { std::min(done / total, 1.0), QString::number(roundHalfEven(percent)) + u'%' };
}

int ProgressBarWidth(double fraction, int frameWidth)
{
    const double fillRoom = std::max(frameWidth, 2) - 2;
    return roundHalfEven(std::clamp(fraction * fillRoom, 0.0, fillRoom));
}

std::optional<TProgressDisplay> EncoderProgressDisplay(const TEncoderProgress &progress, int frameWidth)
{
    const std::optional<TProgressShare> share = EncoderProgressShare(progress);
    if (!share)
        return std::nullopt;
    return TProgressDisplay { ProgressBarWidth(share->Fraction, frameWidth), share->Caption };
}

std::optional<double> EncoderTimeToSeconds(QByteArrayView text)
{
    return encoderTime(std::string_view(text.data(), std::size_t(text.size())));
}
