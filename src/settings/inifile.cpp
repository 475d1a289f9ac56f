#include "inifile.h"

#include "base/filedescriptor.h"
#include "base/orventoerror.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <QFile>
#include <QList>
#include <QSaveFile>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// A line ends at LF, CR LF or a lone CR; each line keeps its own end bytes so
// that a rewrite leaves untouched lines exactly as they were.
template<typename Add> void splitLines(const QByteArray &data, Add add)
{
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = start;
        while (end < data.size() && data.at(end) != '\n' && data.at(end) != '\r')
            ++end;
        qsizetype next = end;
        if (next < data.size())
            next += data.at(next) == '\r' && next + 1 < data.size() && data.at(next + 1) == '\n' ? 2 : 1;
        add(data.mid(start, end - start), data.mid(end, next - end));
        start = next;
    }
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

QString kindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return QString();
    if (S_ISFIFO(mode))
        return u"a named pipe"_s;
    if (S_ISSOCK(mode))
        return u"a socket"_s;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return u"a device"_s;
    if (S_ISDIR(mode))
        return u"a folder"_s;
    return u"no regular file"_s;
}

struct FileContent
{
    enum class Outcome { Read, Missing, NotRegular, Failed } outcome;
    QByteArray data;
    QString problem; // what stands there, or why it could not be read
};

// Opening a named pipe for reading waits until something writes to it, and
// opening a device may act on it, so only a regular file (or a link to one)
// is ever opened. The check is made before the open and again on what was
// opened, without waiting, in case the name changed hands in between.
FileContent readRegularFile(const QString &fileName)
{
    using Outcome = FileContent::Outcome;
    const auto failed = [](int error) {
        return error == ENOENT || error == ENOTDIR
            ? FileContent { Outcome::Missing, {}, {} }
            : FileContent { Outcome::Failed, {}, QString::fromLocal8Bit(std::strerror(error)) };
    };
    const QByteArray path = QFile::encodeName(fileName);
    struct stat status = {};
    if (::stat(path.constData(), &status) != 0)
        return failed(errno);
    if (!S_ISREG(status.st_mode))
        return { Outcome::NotRegular, {}, kindOfMode(status.st_mode) };
    const TFileDescriptor fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return failed(errno);
    if (::fstat(fd.get(), &status) != 0)
        return failed(errno);
    if (!S_ISREG(status.st_mode))
        return { Outcome::NotRegular, {}, kindOfMode(status.st_mode) };
    FileContent content { Outcome::Read, {}, {} };
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got == 0)
            return content;
        if (got > 0)
            content.data.append(buffer, got);
        else if (errno != EINTR)
            return failed(errno);
    }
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

// Everything that makes a write refused, checked before the file is touched.
void checkWrite(const QString &fileName, const QString &section, const QString &key, const QString &value)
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
    if (holdsLineBreak(value)) {
        throw OrventoError(
            u"Cannot write \"%1\" to the file \"%2\": the value holds a line break."_s.arg(key, fileName));
    }
}
} // namespace

// Where a key is, or where it would go.
struct TIniDocument::Location
{
    qsizetype sectionLine = -1;
    qsizetype keyLine = -1;
    qsizetype lastContentLine = -1; // new keys of the section go after this line
};

TIniDocument::TIniDocument(QString fileName)
    : m_fileName(std::move(fileName))
{ }

TIniDocument TIniDocument::read(const QString &fileName)
{
    const FileContent content = readRegularFile(fileName);
    if (content.outcome != FileContent::Outcome::Read)
        return TIniDocument(fileName);
    return parsed(fileName, content.data);
}

TIniDocument TIniDocument::readForUpdate(const QString &fileName)
{
    const FileContent content = readRegularFile(fileName);
    switch (content.outcome) {
    case FileContent::Outcome::Read:
        return parsed(fileName, content.data);
    case FileContent::Outcome::Missing:
        return TIniDocument(fileName);
    case FileContent::Outcome::NotRegular:
        throwWriteError(fileName, u"it is %1, not a regular file"_s.arg(content.problem));
    case FileContent::Outcome::Failed:
        break;
    }
    throwWriteError(fileName, content.problem);
}

TIniDocument TIniDocument::parsed(const QString &fileName, const QByteArray &data)
{
    TIniDocument document(fileName);
    splitLines(data, [&document](QByteArray text, QByteArray eol) {
        document.m_lines.append(parsedLine(std::move(text), std::move(eol), document.m_lines.isEmpty()));
    });
    return document;
}

TIniDocument::Line TIniDocument::parsedLine(QByteArray text, QByteArray eol, bool first)
{
    Line line;
    line.text = std::move(text);
    line.eol = std::move(eol);
    QString decoded = QString::fromLocal8Bit(line.text);
    // Editors may start a UTF-8 file with a byte-order mark.
    if (first && decoded.startsWith(QChar(0xFEFF)))
        decoded.remove(0, 1);
    const QString trimmed = trimBlanks(decoded);
    line.blank = trimmed.isEmpty();
    if (trimmed.startsWith(u'[')) {
        const qsizetype close = trimmed.indexOf(u']');
        line.kind = LineKind::Section;
        line.name = trimBlanks(trimmed.mid(1, close < 0 ? -1 : close - 1));
        return line;
    }
    const qsizetype eq = decoded.indexOf(u'=');
    if (trimmed.startsWith(u';') || eq < 0)
        return line;
    line.name = trimBlanks(decoded.left(eq));
    if (line.name.isEmpty())
        return line;
    line.kind = LineKind::Key;
    line.value = trimBlanks(decoded.mid(eq + 1));
    return line;
}

TIniDocument::Location TIniDocument::locate(const QString &section, const QString &key) const
{
    Location where;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const Line &line = m_lines.at(i);
        if (line.kind == LineKind::Section) {
            if (where.sectionLine >= 0)
                break; // only the first section of that name counts
            if (sameName(line.name, section))
                where.sectionLine = where.lastContentLine = i;
            continue;
        }
        if (where.sectionLine < 0)
            continue;
        if (!line.blank)
            where.lastContentLine = i;
        if (where.keyLine < 0 && line.kind == LineKind::Key && sameName(line.name, key))
            where.keyLine = i;
    }
    return where;
}

QByteArray TIniDocument::newLineEnd() const
{
    return m_lines.isEmpty() || m_lines.first().eol.isEmpty() ? QByteArray("\n") : m_lines.first().eol;
}

QByteArray TIniDocument::toBytes() const
{
    QByteArray data;
    for (const Line &line : m_lines)
        data += line.text + line.eol;
    return data;
}

QString TIniDocument::readString(
    const QString &section, const QString &key, const QString &defaultValue) const
{
    const Location where = locate(section, key);
    return cutValue(where.keyLine >= 0 ? m_lines.at(where.keyLine).value : defaultValue);
}

int TIniDocument::readInteger(const QString &section, const QString &key, int defaultValue) const
{
    return IniTextToInteger(readString(section, key, QString()), defaultValue);
}

bool TIniDocument::readBool(const QString &section, const QString &key, bool defaultValue) const
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniDocument::writeString(const QString &section, const QString &key, const QString &value)
{
    checkWrite(m_fileName, section, key, value);
    const QByteArray eol = newLineEnd();
    const QByteArray keyText = (key + u'=' + value).toLocal8Bit();
    const Location where = locate(section, key);
    if (where.keyLine >= 0) {
        Line &line = m_lines[where.keyLine];
        line = parsedLine(keyText, line.eol, where.keyLine == 0);
    } else if (where.sectionLine >= 0) {
        Line &before = m_lines[where.lastContentLine];
        if (before.eol.isEmpty())
            before.eol = eol;
        m_lines.insert(where.lastContentLine + 1, parsedLine(keyText, eol, false));
    } else {
        if (!m_lines.isEmpty() && m_lines.last().eol.isEmpty())
            m_lines.last().eol = eol;
        m_lines.append(parsedLine((u'[' + section + u']').toLocal8Bit(), eol, m_lines.isEmpty()));
        m_lines.append(parsedLine(keyText, eol, false));
    }
}

void TIniDocument::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void TIniDocument::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? u"1"_s : u"0"_s);
}

void TIniDocument::save() const
{
    // Whatever else stands at the name is the user's, and stays.
    const QString kind = NonRegularFileKind(m_fileName);
    if (!kind.isEmpty())
        throwWriteError(m_fileName, u"it is %1, not a regular file"_s.arg(kind));
    // No direct-write fallback: writing in place is the one way a failure
    // could leave half a file, and a program folder that takes no new file
    // is better reported than risked.
    const QByteArray data = toBytes();
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly))
        throwWriteError(m_fileName, file.errorString());
    // commit() does not see a failure of the write-back it starts itself
    // (QTBUG-75077) and would put the cut file in place: flush first.
    if (file.write(data) != data.size() || !file.flush() || !file.commit())
        throwWriteError(m_fileName, file.errorString());
}

QString NonRegularFileKind(const QString &fileName)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(fileName).constData(), &status) != 0)
        return QString();
    return kindOfMode(status.st_mode);
}

QString ReadIniString(
    const QString &fileName, const QString &section, const QString &key, const QString &defaultValue)
{
    return TIniDocument::read(fileName).readString(section, key, defaultValue);
}

void WriteIniString(const QString &fileName, const QString &section, const QString &key, const QString &value)
{
    checkWrite(fileName, section, key, value);
    TIniDocument document = TIniDocument::readForUpdate(fileName);
    document.writeString(section, key, value);
    document.save();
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
    return TIniDocument::read(fileName).readInteger(section, key, defaultValue);
}

void WriteIniInteger(const QString &fileName, const QString &section, const QString &key, int value)
{
    WriteIniString(fileName, section, key, QString::number(value));
}

bool ReadIniBool(const QString &fileName, const QString &section, const QString &key, bool defaultValue)
{
    return TIniDocument::read(fileName).readBool(section, key, defaultValue);
}

void WriteIniBool(const QString &fileName, const QString &section, const QString &key, bool value)
{
    WriteIniString(fileName, section, key, value ? u"1"_s : u"0"_s);
}
