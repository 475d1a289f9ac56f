#pragma once

#include <QString>

// A private-profile (INI) file read and written one key at a time.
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
// Reading never fails: an unreadable or missing file reads as empty.
// Writing throws OrventoError naming the file when it cannot be written, and
// refuses, file untouched, a value with a line break and a name that could
// not be read back: empty, with blanks around it or a line break in it, a
// section with "]", a key with "=" or beginning with ";" or "[".

inline constexpr int IniMaxValueLength = 2047;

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
