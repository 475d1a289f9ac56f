#pragma once

#include <string>
#include <string_view>

// The program's rule for character types: the locale comes from the
// environment, but where that leaves plain "C" or "POSIX" for LC_CTYPE the
// program uses "C.UTF-8". MediaInfo turns wide file names into bytes with the
// C library's multibyte conversion, which in the "C" locale cannot express a
// non-ASCII name; under "C.UTF-8" every name reaches the file system intact.

// The LC_CTYPE locale to use when the environment gives `current`: "C.UTF-8"
// for "C", "POSIX" or nothing, `current` itself for anything else (a UTF-8
// locale, or one whose 8-bit encoding the user chose).
std::string CharacterLocaleFor(std::string_view current);

// Takes the locale from the environment (setlocale(LC_ALL, "")) and applies
// CharacterLocaleFor to LC_CTYPE; the other categories stay as the
// environment set them. A system without "C.UTF-8" keeps what it had.
//
// Call it on the main thread right after the QCoreApplication (or
// QApplication) object is constructed: that constructor itself calls
// setlocale(LC_ALL, "") and would undo a rule applied earlier. Call it before
// any other thread starts, since setlocale is not thread-safe.
void ApplyCharacterLocaleRule();
