#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The lines naming the failed files of a batch. One instance, ErrorLog,
// lives for the whole run; it starts empty and is never filled from the
// file. GUI thread only.
class TErrorLog
{
public:
    void clear() { m_lines.clear(); }
    void add(const QString &line) { m_lines.append(line); }
    qsizetype count() const { return m_lines.count(); }
    const QStringList &lines() const { return m_lines; }

private:
    QStringList m_lines;
};

extern TErrorLog ErrorLog;

// LogDirectory() followed by "Log.txt": the program folder, or the user's
// data folder ("~/.local/share/orvento/Log.txt") when the user cannot write
// the program folder.
QString LogFileName();

// Writes every line of ErrorLog to Log.txt, replacing the file. Throws
// OrventoError naming the file when it cannot be written; the file then
// keeps its old content.
void SaveErrorLog();

// Writes `lines` to Log.txt in the locale's encoding, each through
// EscapeLogLine and followed by CR LF (no lines give an empty file). Throws
// OrventoError naming the file when it cannot be written; the file then
// keeps its old content.
void SaveLogLines(const QStringList &lines);

// A line as Log.txt holds it: every character that could break it up or
// hide in it is written as a visible escape, so that each line stays one
// line of the file and of the viewer whatever file name it holds (a name may
// contain any of them). LF, CR and TAB become \n, \r and \t; the other
// control characters (U+0000 to U+001F, U+007F to U+009F) become \xHH with
// two upper-case hexadecimal digits; the line and paragraph separators
// U+2028 and U+2029, which the viewer shows as line breaks, become \u2028
// and \u2029. Every other character, backslashes included, stays as it is,
// so a line without these characters is written exactly as it is.
QString EscapeLogLine(const QString &line);

// The lines of Log.txt. Throws OrventoError naming the file when it cannot
// be read.
QStringList LoadLogLines();

// Splits file content into lines: CR LF, a lone CR and a lone LF each end a
// line, and a line break at the very end adds no empty line.
QStringList SplitLogLines(const QByteArray &content);
