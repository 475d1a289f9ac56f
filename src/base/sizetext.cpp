/*
 * Turns byte counts and seconds into short text for the user, and typed clock text back into
 * seconds. Negative sizes and times are shown as zero, while text that does not fit the clock
 * pattern gives nothing.
 */
#include "base/sizetext.h"

#include <algorithm>
#include <cmath>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

QString DecimalSizeText(qint64 bytes)
{
    const double value = double(std::max<qint64>(bytes, 0));
    if (value >= 1e6) {
        const double megabytes = value / 1e6;
        return QString::number(megabytes, 'f', megabytes < 10 ? 1 : 0) + u" MB"_s;
    }
    if (value >= 1e3)
        return QString::number(std::round(value / 1e3), 'f', 0) + u" KB"_s;
    return QString::number(std::max<qint64>(bytes, 0)) + u" bytes"_s;
}

QString DurationText(double seconds)
{
    // The fraction is dropped, not rounded: 3723.9 becomes 3723, which splits into 1, 2 and 3 and
    // reads "1:02:03".
    const auto whole = qint64(std::floor(std::max(seconds, 0.0)));
    const qint64 hours = whole / 3600;
    const qint64 minutes = whole / 60 % 60;
    const qint64 rest = whole % 60;
    if (hours > 0)
        return u"%1:%2:%3"_s.arg(hours).arg(minutes, 2, 10, QChar(u'0')).arg(rest, 2, 10, QChar(u'0'));
    return u"%1:%2"_s.arg(minutes).arg(rest, 2, 10, QChar(u'0'));
}

std::optional<double> ParseDurationText(const QString &text)
{
    static const QRegularExpression clock(
        u"^\\s*(?:(?:(\\d{1,6}):)?(\\d{1,6}):)?(\\d{1,9}(?:\\.\\d{1,6})?)\\s*$"_s);
    const QRegularExpressionMatch match = clock.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // Only a field with another before it is limited: "90:00" gives 5400, but "1:90:00" is
    // refused. A missing field is captured as empty text and counts as 0.
    const bool hasHours = !match.captured(1).isEmpty();
    const bool hasMinutes = !match.captured(2).isEmpty();
    const double hours = match.captured(1).toDouble();
    const double minutes = match.captured(2).toDouble();
    const double seconds = match.captured(3).toDouble();
    // Fields after the first count up to 60, as a clock's do.
    if ((hasMinutes && seconds >= 60) || (hasHours && minutes >= 60))
        return std::nullopt;
    return hours * 3600 + minutes * 60 + seconds;
}
