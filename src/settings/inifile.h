#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A private-profile (INI) file.
//
// - "[Name]" opens a section; "Key=Value" holds a value. Section and key
//   names are matched without regard to case; the first section and the
//   first key of a name count, later duplicates are never seen.
// - A value is everything after the first "=" up to the end of the line
//   (LF, CR LF or a lone CR); ";" starts a comment only at the start of a
//   line. Blanks (spaces and tabs) around names and values are not part of
//   them. A value read is cut to IniMaxValueLength characters.
// - Writing replaces the first matching key's line, or appends the key to
//   its section (after the section's last non-blank line), or appends the
//   section and the key to the end of the file. Every other line keeps its
//   bytes and its line end; new lines take the line end of the file's first
//   line (LF for a new file).
// - Names and values are the locale's 8-bit encoding (UTF-8 on Linux).
//
// Only a regular file, or a link to one, is ever opened. Anything else at
// the name (a named pipe, a socket, a device, a folder) is an unreadable
// file, never opened and never replaced: opening a named pipe would wait
// for a writer for ever.
//
// Reading never fails: an unreadable or missing file reads as empty.
// Writing throws OrventoError naming the file when it cannot be written, and
// refuses, file untouched, a value with a line break and a name that could
// not be read back: empty, with blanks around it or a line break in it, a
// section with "]", a key with "=" or beginning with ";" or "[".
//
// Not QSettings: it changes the case and order of keys, rewrites the whole file in its own format,
// %-escapes non-ASCII and special characters and turns comma-separated values into lists.

inline constexpr int IniMaxValueLength = 2047;

// The lines of one INI file held in memory: the file is parsed once, read and
// changed any number of times, and written back whole by save(). Reading and
// writing follow the rules above exactly as the one-key functions below do;
// a document changed by several writes holds the same bytes as the file after
// the same writes one at a time. A document is a plain value: it keeps no
// file open and notices no change made to the file after it was read.
class TIniDocument
{
public:
    // An empty document that save() writes to fileName.
    explicit TIniDocument(QString fileName);

    // The file as it is now; a missing or unreadable file is an empty document.
    static TIniDocument read(const QString &fileName);
    // The file as it is now, to be changed and saved: a missing file is an
    // empty document; one that exists but cannot be read (or is no regular
    // file) throws OrventoError naming it, so that saving never replaces a
    // file that was not read.
    static TIniDocument readForUpdate(const QString &fileName);

    const QString &fileName() const { return m_fileName; }
    // The bytes that save() writes.
    QByteArray toBytes() const;

    QString readString(const QString &section, const QString &key, const QString &defaultValue) const;
    int readInteger(const QString &section, const QString &key, int defaultValue) const;
    bool readBool(const QString &section, const QString &key, bool defaultValue) const;

    // Throw OrventoError naming the file, the document unchanged, for a name
    // or value that the file could not hold (see above).
    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    void writeBool(const QString &section, const QString &key, bool value);

    // Replaces the file with the document in one step: the bytes go to a new
    // file in the same folder, which then takes the file's name. Something
    // other than a regular file at the name is a failure. A failure at
    // any point leaves the file as it was (or absent, as it was) and throws
    // OrventoError naming it. A folder that cannot take a new file is a
    // failure even when the file itself could be rewritten in place, because
    // an in-place rewrite that fails midway would leave half a file.
    void save() const;

private:
    enum class LineKind { Other, Section, Key };
    struct Line
    {
        QByteArray text; // without its line end
        QByteArray eol; // "\n", "\r\n", "\r" or empty for a last line without one
        LineKind kind = LineKind::Other;
        bool blank = true; // nothing but spaces and tabs
        QString name; // of a section or key
        QString value; // of a key
    };
    struct Location;

    static TIniDocument parsed(const QString &fileName, const QByteArray &data);
    static Line parsedLine(QByteArray text, QByteArray eol, bool first);
    Location locate(const QString &section, const QString &key) const;
    QByteArray newLineEnd() const;

    QString m_fileName;
    QList<Line> m_lines;
};

// What stands at `fileName` when it is something other than a regular file
// or a link to one: "a named pipe", "a socket", "a device", "a folder" (or
// "no regular file" for any other kind), for a message that says so. Empty
// for a regular file and where nothing can be found at the name.
QString NonRegularFileKind(const QString &fileName);

// One key read from, or written to, the file; each call reads the whole file
// (and a write saves it whole), so code that handles many keys uses one
// TIniDocument instead.
QString ReadIniString(
    const QString &fileName, const QString &section, const QString &key, const QString &defaultValue);
void WriteIniString(
    const QString &fileName, const QString &section, const QString &key, const QString &value);

// Decimal text; more than two characters beginning with "0x" or "0X" are
// hexadecimal (up to 32 bits, read as signed). Text that is not a valid
// 32-bit integer gives the default.
int ReadIniInteger(const QString &fileName, const QString &section, const QString &key, int defaultValue);
void WriteIniInteger(const QString &fileName, const QString &section, const QString &key, int value);

// "1" or "0" when written; any integer other than 0 reads as true.
bool ReadIniBool(const QString &fileName, const QString &section, const QString &key, bool defaultValue);
void WriteIniBool(const QString &fileName, const QString &section, const QString &key, bool value);

// The integer rule of ReadIniInteger applied to a text.
int IniTextToInteger(const QString &text, int defaultValue);
