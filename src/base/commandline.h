#pragma once

#include <QString>
#include <QStringList>

// A command line is kept as one text, as the program builds it, and split
// into arguments only when a child is started. No shell ever sees it.
//
// Splitting follows the Windows rules: blanks (space, tab) separate
// arguments; double quotes group; 2n backslashes before a quote give n
// backslashes and the quote toggles grouping; 2n+1 give n backslashes and a
// literal quote; other backslashes are literal.
QStringList SplitCommandLine(const QString &commandLine);

// The text to put in a command line so that SplitCommandLine gives back
// exactly `argument` as one argument: the argument in double quotes, with a
// quote inside written \" and the backslashes before a quote or before the
// closing quote doubled. For an argument with no quote and no trailing
// backslash this is simply the argument between double quotes.
QString QuoteCommandLineArgument(const QString &argument);

// The text to put in a command line so that SplitCommandLine gives back
// exactly `argument` as one argument, left as it is wherever that already
// holds: an argument that is not empty and holds no blank (space, tab) and
// no double quote splits back unchanged, backslashes and all. Any other
// argument is quoted by QuoteCommandLineArgument. Either way an argument
// never becomes two, nor disappears.
QString QuoteCommandLineArgumentIfNeeded(const QString &argument);
