/*
 * Builds the open dialog's entries from two sources, the "|"-separated filter text and the
 * system's MIME database, which OpenDialogNameFilters joins before its catch-all entry.
 */
#include "filefilter.h"

#include <QMimeDatabase>
#include <set>

using namespace Qt::StringLiterals;

QStringList DialogNameFilters(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    // Parts are read in pairs, so "A|*.a;*.b|C" gives only "A (*.a *.b)": C has no partner and
    // ends the loop.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QStringList patterns = parts.at(i + 1).split(u';', Qt::SkipEmptyParts);
        filters.append(parts.at(i) + u" ("_s + patterns.join(u' ') + u')');
    }
    return filters;
}

QString VideoFilesNameFilter()
{
    // The set sorts the patterns and keeps one of each; they go in lower-cased, so "*.MPG" and
    // "*.mpg" count as one.
    std::set<QString> patterns;
    const QList<QMimeType> types = QMimeDatabase().allMimeTypes();
    for (const QMimeType &type : types) {
        if (!type.name().startsWith(u"video/"_s))
            continue;
        for (const QString &pattern : type.globPatterns()) {
            // Only suffix patterns: a pattern with a blank would split in two.
            if (pattern.startsWith(u"*."_s) && !pattern.contains(u' '))
                patterns.insert(pattern.toLower());
        }
    }
    return u"Video files ("_s + QStringList(patterns.begin(), patterns.end()).join(u' ') + u')';
}

QStringList OpenDialogNameFilters()
{
    return DialogNameFilters(OpenDialogFilter) << VideoFilesNameFilter() << u"All files (*)"_s;
}
