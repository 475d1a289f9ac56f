/*
 * Keeps the program's error lines in a text file and reads them back. Saving goes from ErrorLog
 * through SaveLogLines, which escapes each line so that it takes exactly one line of the file;
 * loading splits the bytes at line ends. The escapes are not undone on loading, so a line that
 * held a line feed comes back with a backslash and "n" in its place.
 */
#include "errorlog.h"

#include "base/orventoerror.h"
#include "base/programdir.h"

#include <algorithm>
#include <QDir>
#include <QFile>
#include <QSaveFile>

using namespace Qt::StringLiterals;

TErrorLog ErrorLog;

QString LogFileName()
{
    return LogDirectory() + u"Log.txt"_s;
}

void SaveErrorLog()
{
    SaveLogLines(ErrorLog.lines());
}

namespace {
bool needsEscape(QChar c)
{
    // The control characters below U+0020 and from U+007F to U+009F, and the Unicode line and
    // paragraph separators.
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
}

// "\x" with two hexadecimal digits, or "\u" with four beyond U+00FF.
void appendCodeEscape(QString &text, char16_t code)
{
    constexpr char16_t digits[] = u"0123456789ABCDEF";
    const int count = code <= 0xFF ? 2 : 4;
    text.append(u'\\');
    text.append(count == 2 ? u'x' : u'u');
    for (int shift = (count - 1) * 4; shift >= 0; shift -= 4)
        text.append(QChar(digits[(code >> shift) & 0xF]));
}
} // namespace

QString EscapeLogLine(const QString &line)
{
    if (std::none_of(line.cbegin(), line.cend(), needsEscape))
        return line;
    QString escaped;
    escaped.reserve(line.size() + 8);
    for (const QChar c : line) {
        if (!needsEscape(c))
            escaped.append(c);
        else if (c == u'\n')
            escaped.append(u"\\n");
        else if (c == u'\r')
            escaped.append(u"\\r");
        else if (c == u'\t')
            escaped.append(u"\\t");
        else
            appendCodeEscape(escaped, c.unicode());
    }
    return escaped;
}

void SaveLogLines(const QStringList &lines)
{
    QByteArray content;
    for (const QString &line : lines)
        content += EscapeLogLine(line).toLocal8Bit() + "\r\n";
    // Written beside the old file and renamed over it, so a failure leaves
    // the old log as it was.
    const QString fileName = LogFileName();
    // The user's data folder is made when the first log goes there; a
    // missing program folder is an error to report, never made.
    if (!UserFilesInProgramDirectory())
        QDir().mkpath(LogDirectory());
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw OrventoError(u"Cannot create file \"%1\". %2"_s.arg(fileName, file.errorString()));
}

QStringList LoadLogLines()
{
    const QString fileName = LogFileName();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw OrventoError(u"Cannot open file \"%1\". %2"_s.arg(fileName, file.errorString()));
    // readAll() returns no sign of failure, so only the error state tells a failed read from an
    // empty log.
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw OrventoError(u"Cannot read file \"%1\". %2"_s.arg(fileName, file.errorString()));
    return SplitLogLines(content);
}

QStringList SplitLogLines(const QByteArray &content)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = content.size();
    // CR, LF and CR LF each end one line: "a\r\nb\n\nc" gives "a", "b", an empty line and "c".
    for (qsizetype i = 0; i < size; ++i) {
        const char c = content.at(i);
        if (c != '\r' && c != '\n')
            continue;
        lines.append(QString::fromLocal8Bit(content.mid(start, i - start)));
        if (c == '\r' && i + 1 < size && content.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    // Text after the last line end still counts as a line; a file that ends with one gets no extra
    // empty line, and empty content gives no lines.
    if (start < size)
        lines.append(QString::fromLocal8Bit(content.mid(start)));
    return lines;
}
