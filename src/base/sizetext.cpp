#include "base/sizetext.h"

#include <algorithm>
#include <cmath>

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
