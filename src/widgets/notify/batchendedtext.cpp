/*
 * Builds the line from a shared count phrase; the two failure-free forms return first, so the code
 * after them handles failures only.
 */
#include "widgets/notify/batchendedtext.h"

using namespace Qt::StringLiterals;

QString BatchEndedText(int files, int failed, int poor)
{
    const QString count = QString::number(files) % (files == 1 ? u" file"_s : u" files"_s);
    if (failed == 0 && poor > 0)
        return u"Orvento: "_s % count % u" converted, "_s % QString::number(poor) % u" with a poor picture"_s;
    if (failed == 0)
        return u"Orvento: "_s % count % u" converted"_s;
    // Left empty when no output was poor, so the dash then directly follows "failed".
    const QString poorText = poor > 0 ? u", "_s % QString::number(poor) % u" with a poor picture"_s : QString();
    return u"Orvento: "_s % QString::number(failed) % u" of "_s % count % u" failed"_s % poorText
        % u" \u2014 see the log"_s;
}
