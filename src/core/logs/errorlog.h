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

// The program directory followed by "Log.txt".
QString LogFileName();

// Writes every line of ErrorLog to Log.txt, replacing the file. Throws
// OrventoError naming the file when it cannot be written; the file then
// keeps its old content.
void SaveErrorLog();

// Writes `lines` to Log.txt in the locale's encoding, each followed by
// CR LF (no lines give an empty file). Throws OrventoError naming the file
// when it cannot be written; the file then keeps its old content.
void SaveLogLines(const QStringList &lines);

// The lines of Log.txt. Throws OrventoError naming the file when it cannot
// be read.
QStringList LoadLogLines();

// Splits file content into lines: CR LF, a lone CR and a lone LF each end a
// line, and a line break at the very end adds no empty line.
QStringList SplitLogLines(const QByteArray &content);
