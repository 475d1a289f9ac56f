#pragma once

#include <QLocale>
#include <QRect>
#include <QSize>
#include <QString>

// The settings file: orvento.ini in the settings directory (the program
// folder, or the user's configuration folder when the user cannot write the
// program folder; see base/programdir.h), read once at start-up into
// GlobalVars and MP3Settings and written only when it is missing. The
// sections, keys and their order are the file's format; see settings.cpp.

// A file of the program folder named after the executable: the executable's
// file name with the letters A to Z lowered and its extension (if any)
// replaced by `extension`. ProgramFileNameFor("/opt/Orvento/", "Orvento", ".ini")
// is "/opt/Orvento/orvento.ini"; the folder keeps its case.
QString ProgramFileNameFor(
    const QString &programDirectory, const QString &executableName, const QString &extension);
QString ProgramFileName(const QString &extension);
// The settings file: named as a file of the program folder is, in
// SettingsDirectory() ("~/.config/orvento/orvento.ini" for a user who cannot
// write the program folder). Messages name the file by this path.
QString SettingsFileName();

// Reads the settings file, in one read, over the current fields of
// GlobalVars and MP3Settings (each missing or malformed key keeps its field's
// value; a missing "Font" gives "MS Sans Serif", a missing "LastOpenDir" an
// empty text, a missing flag off, a missing or malformed "Jobs" 1). Returns
// false when the file was missing and has been written with the current
// fields (SaveSettings). When the settings live in the user's folders and
// the file is missing there, the settings file of an earlier version's copy
// of the program folder in the user's data folder
// (~/.local/share/orvento/orvento.ini) is copied in first and read. Throws
// OrventoError naming the key when a decimal is not a number (the keys after
// it keep their values), or naming the file when it cannot be written or
// when something other than a regular file stands at its name (a named
// pipe, a socket, a device, a folder: it is neither opened nor replaced, and
// every field keeps its value).
// `locale` decides the decimal separator accepted beside ".".
bool LoadSettings(const QLocale &locale = QLocale());

// Writes every key of the file from the current fields, except "Jobs", which
// only a user puts there; the other lines of an existing file stay as they
// are. The user's configuration folder is made when the file goes there. The file is replaced once, whole: on
// failure it is left as it was (or absent) and OrventoError names it.
void SaveSettings();

// The decimals of the file: always "." as the separator, up to 15
// significant digits in the general form (0, 16.5, 1e+20), whatever the
// user's locale.
QString FloatToIniText(double value);
// Reads a decimal of the file: "." or the locale's decimal separator.
// Throws OrventoError when the text (empty included) is not a number;
// "nan" and "inf" are none.
double IniTextToFloat(const QString &text, const QLocale &locale = QLocale());

// The main window's placement as a section of the settings file holds it.
struct TWindowPlacement
{
    QRect geometry; // frame position and size
    bool maximized = false;
};

// Fits a placement on a screen of the given size. A width or height below
// the window's designed size `minimum` is not applied: that dimension takes
// the designed size. Then the window is made no wider or higher than the
// screen and moved left and up until it ends on the screen, never to a
// negative position. A screen with no area is none: the placement is kept as
// it is, only a size below the designed one becomes the designed one.
TWindowPlacement FitWindowPlacement(
    int x, int y, int width, int height, bool maximized, const QSize &screen, const QSize &minimum);

// Reads "maximized", "x", "y", "height", "width" of `section` in one read of
// the file and fits them on the screen. `current` is the window's designed
// placement: each missing key takes its value, and its size is the
// `minimum` of FitWindowPlacement. A blank file name means the settings
// file. Something other than a regular file at the name reads as an empty
// file, without being opened.
TWindowPlacement ReadWindowPlacement(const QString &section, const QRect &current, const QSize &screen,
    const QString &iniFileName = QString());
