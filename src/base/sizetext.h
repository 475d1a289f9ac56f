#pragma once

#include <QString>
#include <QtGlobal>

// A size for the user in decimal thousands, as limits and message sizes are
// given ("300 KB" is 300000 bytes): "999 bytes", "300 KB", "1.2 MB", "42 MB".
QString DecimalSizeText(qint64 bytes);
