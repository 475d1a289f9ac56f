#pragma once

#include <optional>
#include <QString>
#include <QtGlobal>

// A size for the user in decimal thousands, as limits and message sizes are
// given ("300 KB" is 300000 bytes): "999 bytes", "300 KB", "1.2 MB", "42 MB".
QString DecimalSizeText(qint64 bytes);

// A length of time as a clock shows it, whole seconds down: "0:07", "1:29",
// "1:02:03".
QString DurationText(double seconds);

// A moment or length typed by the user: seconds ("90", "12.5"), "m:ss" or
// "h:mm:ss" (each field after the first under 60; the seconds may have a
// fraction: "1:29.5"); nothing for anything else, or a negative time.
std::optional<double> ParseDurationText(const QString &text);
