#include "widgets/notify/batchendedtext.h"

using namespace Qt::StringLiterals;

QString BatchEndedText(int files, int failed)
{
    const QString count = QString::number(files) % (files == 1 ? u" file"_s : u" files"_s);
    if (failed == 0)
        return u"Orvento: "_s % count % u" converted"_s;
    return u"Orvento: "_s % QString::number(failed) % u" of "_s % count % u" failed \u2014 see the log"_s;
}
