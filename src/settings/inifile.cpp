#include "inifile.h"

#include "base/orventoerror.h"

#include <optional>
#include <QFile>
#include <QList>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace {
struct IniLine
{
    QByteArray text; // without its line end
    QByteArray eol; // "\n", "\r\n", "\r" or empty for a last line without one
};

// Where a key is, or where it would go.
struct IniLocation
{
    qsizetype sectionLine = -1;
    qsizetype keyLine = -1;
    qsizetype lastContentLine = -1; // new keys of the section go after this line
    QString value;
};

// A line ends at LF, CR LF or a lone CR; each line keeps its own end bytes so
// that a rewrite leaves untouched lines exactly as they were.
QList<IniLine> splitLines(const QByteArray &data)
{
    QList<IniLine> lines;
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = start;
        while (end < data.size() && data.at(end) != '\n' && data.at(end) != '\r')
            ++end;
        qsizetype next = end;
        if (next < data.size())
            next += data.at(next) == '\r' && next + 1 < data.size() && data.at(next + 1) == '\n' ? 2 : 1;
        lines.append({ data.mid(start, end - start), data.mid(end, next - end) });
        start = next;
    }
    return lines;
}

QByteArray joinLines(const QList<IniLine> &lines)
{
    QByteArray data;
    for (const IniLine &line : lines)
        data += line.text + line.eol;
    return data;
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Only spaces and tabs surround names and values; any other character,
// whitespace or not, belongs to them.
QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

std::optional<QString> sectionName(const QString &line)
{
    const QString text = trimBlanks(line);
    if (!text.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = text.indexOf(u']');
    return trimBlanks(text.mid(1, close < 0 ? -1 : close - 1));
}

bool splitKeyLine(const QString &line, QString *key, QString *value)
{
    if (trimBlanks(line).startsWith(u';'))
        return false;
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return false;
    *key = trimBlanks(line.left(eq));
    *value = trimBlanks(line.mid(eq + 1));
    return !key->isEmpty();
}

IniLocation locate(const QList<IniLine> &lines, const QString &section, const QString &key)
{
    IniLocation where;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = QString::fromLocal8Bit(lines.at(i).text);
        // Editors may start a UTF-8 file with a byte-order mark.
        if (i == 0 && line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        if (const std::optional<QString> name = sectionName(line)) {
            if (where.sectionLine >= 0)
                break; // only the first section of that name counts
            if (sameName(*name, section))
                where.sectionLine = where.lastContentLine = i;
            continue;
        }
        if (where.sectionLine < 0)
            continue;
        if (!trimBlanks(line).isEmpty())
            where.lastContentLine = i;
        QString lineKey, lineValue;
        if (where.keyLine < 0 && splitKeyLine(line, &lineKey, &lineValue) && sameName(lineKey, key)) {
            where.keyLine = i;
            where.value = lineValue;
        }
    }
    return where;
}

QString cutValue(QString value)
{
    if (value.size() > IniMaxValueLength) {
        qsizetype length = IniMaxValueLength;
        if (value.at(length - 1).isHighSurrogate())
            --length;
        value.truncate(length);
    }
    return value;
}

[[noreturn]] void throwWriteError(const QString &fileName, const QString &reason)
{
    throw OrventoError(u"Cannot write the file \"%1\" (%2). Please make sure that the file and its folder "
                       "can be written."_s.arg(fileName, reason));
}

bool holdsLineBreak(const QString &text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

// A name that the reader would never match again: it would be lost to every
// later read, and a "=" or "]" in it could even change how the line reads.
bool readableName(const QString &name)
{
    return !name.isEmpty() && trimBlanks(name) == name && !holdsLineBreak(name);
}

bool readableSection(const QString &section)
{
    return readableName(section) && !section.contains(u']');
}

bool readableKey(const QString &key)
{
    return readableName(key) && !key.contains(u'=') && !key.startsWith(u';') && !key.startsWith(u'[');
}

void checkNames(const QString &fileName, const QString &section, const QString &key)
{
    const auto refuse = [&](const QString &what, const QString &name) {
        throw OrventoError(
            u"Cannot write to the file \"%1\": the %2 name \"%3\" could not be read back from it."_s.arg(
                fileName, what, name));
    };
    if (!readableSection(section))
        refuse(u"section"_s, section);
    if (!readableKey(key))
        refuse(u"key"_s, key);
}

QByteArray readForUpdate(const QString &fileName)
{
    QFile file(fileName);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throwWriteError(fileName, file.errorString());
    return file.readAll();
}

void saveWhole(const QString &fileName, const QByteArray &data)
{
    // The whole file is replaced at once where the folder allows it, so that
    // a failure never leaves half a file; a file in a folder that cannot take
    // a new file is still written in place.
    QSaveFile file(fileName);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        throwWriteError(fileName, file.errorString());
    if (file.write(data) != data.size() || !file.commit())
        throwWriteError(fileName, file.errorString());
}
} // namespace

QString ReadIniString(
    const QString &fileName, const QString &section, const QString &key, const QString &defaultValue)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return cutValue(defaultValue);
    const IniLocation where = locate(splitLines(file.readAll()), section, key);
    return cutValue(where.keyLine >= 0 ? where.value : defaultValue);
}

void WriteIniString(const QString &fileName, const QString &section, const QString &key, const QString &value)
{
    checkNames(fileName, section, key);
    if (holdsLineBreak(value)) {
        throw OrventoError(
            u"Cannot write \"%1\" to the file \"%2\": the value holds a line break."_s.arg(key, fileName));
    }
    QList<IniLine> lines = splitLines(readForUpdate(fileName));
    const QByteArray eol
        = lines.isEmpty() || lines.first().eol.isEmpty() ? QByteArray("\n") : lines.first().eol;
    const QByteArray keyLine = (key + u'=' + value).toLocal8Bit();
    const IniLocation where = locate(lines, section, key);
    if (where.keyLine >= 0) {
        lines[where.keyLine].text = keyLine;
    } else if (where.sectionLine >= 0) {
        IniLine &before = lines[where.lastContentLine];
        if (before.eol.isEmpty())
            before.eol = eol;
        lines.insert(where.lastContentLine + 1, { keyLine, eol });
    } else {
        if (!lines.isEmpty() && lines.last().eol.isEmpty())
            lines.last().eol = eol;
        lines.append({ (u'[' + section + u']').toLocal8Bit(), eol });
        lines.append({ keyLine, eol });
    }
    saveWhole(fileName, joinLines(lines));
}

int IniTextToInteger(const QString &text, int defaultValue)
{
    const QString t = text.trimmed();
    bool ok = false;
    if (t.size() > 2 && t.at(0) == u'0' && (t.at(1) == u'x' || t.at(1) == u'X')) {
        const QStringView digits = QStringView(t).mid(2);
        for (const QChar c : digits) {
            if (!(c >= u'0' && c <= u'9') && !(c >= u'a' && c <= u'f') && !(c >= u'A' && c <= u'F'))
                return defaultValue;
        }
        const qulonglong value = digits.toULongLong(&ok, 16);
        return ok && value <= 0xFFFFFFFFull ? static_cast<int>(static_cast<quint32>(value)) : defaultValue;
    }
    const int value = t.toInt(&ok, 10);
    return ok ? value : defaultValue;
}

int ReadIniInteger(const QString &fileName, const QString &section, const QString &key, int defaultValue)
{
    const QString text = ReadIniString(fileName, section, key, QString());
    return IniTextToInteger(text, defaultValue);
}

void WriteIniInteger(const QString &fileName, const QString &section, const QString &key, int value)
{
    WriteIniString(fileName, section, key, QString::number(value));
}

bool ReadIniBool(const QString &fileName, const QString &section, const QString &key, bool defaultValue)
{
    return ReadIniInteger(fileName, section, key, defaultValue ? 1 : 0) != 0;
}

void WriteIniBool(const QString &fileName, const QString &section, const QString &key, bool value)
{
    WriteIniString(fileName, section, key, value ? u"1"_s : u"0"_s);
}
