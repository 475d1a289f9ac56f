/*
 * Splits a command line into arguments and quotes arguments so that splitting gives them back.
 * Both directions count a run of backslashes and decide its meaning only at the next character,
 * because it depends on whether a quote follows. A change to one side's rule must be matched in
 * the other.
 */
#include "commandline.h"

#include <algorithm>

namespace {
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}
} // namespace

QStringList SplitCommandLine(const QString &commandLine)
{
    QStringList arguments;
    QString current;
    // Kept apart from the text so that "" yields an empty argument, while several blanks in a row
    // yield none.
    bool inArgument = false;
    bool quoted = false;
    qsizetype backslashes = 0;

    for (const QChar c : commandLine) {
        if (c == u'\\') {
            ++backslashes;
            inArgument = true;
            continue;
        }
        if (c == u'"') {
            // Three backslashes and a quote give one backslash and a literal quote; two give one
            // backslash, and the quote toggles grouping.
            current.append(QString(backslashes / 2, u'\\'));
            if (backslashes % 2 == 1)
                current.append(u'"');
            else
                quoted = !quoted;
            backslashes = 0;
            inArgument = true;
            continue;
        }
        current.append(QString(backslashes, u'\\'));
        backslashes = 0;
        if (isBlank(c) && !quoted) {
            if (inArgument)
                arguments.append(current);
            current.clear();
            inArgument = false;
            continue;
        }
        current.append(c);
        inArgument = true;
    }
    // Backslashes at the end precede no quote and stay literal. A group left open ends with the
    // text.
    current.append(QString(backslashes, u'\\'));
    if (inArgument)
        arguments.append(current);
    return arguments;
}

QString QuoteCommandLineArgument(const QString &argument)
{
    QString quoted;
    quoted.reserve(argument.size() + 2);
    quoted.append(u'"');
    qsizetype backslashes = 0;
    for (const QChar c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // One backslash before a quote becomes three, which splitting reads as one backslash
            // and a literal quote.
            quoted.append(QString(backslashes * 2 + 1, u'\\'));
            quoted.append(u'"');
        } else {
            quoted.append(QString(backslashes, u'\\'));
            quoted.append(c);
        }
        backslashes = 0;
    }
    // Doubled so that the closing quote still closes: a trailing single backslash is written as
    // two.
    quoted.append(QString(backslashes * 2, u'\\'));
    quoted.append(u'"');
    return quoted;
}

QString QuoteCommandLineArgumentIfNeeded(const QString &argument)
{
    // Backslashes only mean something before a quote, so without quotes,
    // blanks or emptiness there is nothing that splitting could change.
    const bool plain = !argument.isEmpty()
        && std::none_of(argument.cbegin(), argument.cend(), [](QChar c) { return isBlank(c) || c == u'"'; });
    return plain ? argument : QuoteCommandLineArgument(argument);
}
