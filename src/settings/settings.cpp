#include "settings.h"

#include "base/orventoerror.h"
#include "base/programdir.h"
#include "globals.h"
#include "inifile.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <variant>

using namespace Qt::StringLiterals;

namespace {
QString asciiLower(QString text)
{
    for (QChar &c : text) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return text;
}

std::optional<double> parseIniFloat(const QString &text, const QLocale &locale)
{
    // Only the decimal separator comes from the locale: digits, sign and
    // exponent are plain ASCII, so a file stays readable in every locale.
    QString plain = text;
    const QString separator = locale.decimalPoint();
    if (separator != u"."_s) {
        const qsizetype at = plain.indexOf(separator);
        if (at >= 0)
            plain.replace(at, separator.size(), u"."_s);
    }
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = c.toDouble(plain, &ok);
    // The C locale also reads "nan" and "inf", which no setting can hold.
    if (ok)
        return std::isfinite(value) ? std::optional(value) : std::nullopt;
    // A well-formed decimal too small for a double ("1e-400") is refused as
    // out of range and comes back as 0, which is the closest double to it; one
    // too large comes back as infinity and stays refused.
    static const QRegularExpression decimal(
        u"^\\s*[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?\\s*$"_s);
    if (value == 0.0 && decimal.match(plain).hasMatch())
        return 0.0;
    return std::nullopt;
}

// A field of GlobalVars or MP3Settings. Its type says how the key reads and
// writes: a text as it is, an integer or a byte in decimal (a byte reads as
// the low 8 bits of the integer read: 258 reads as 2, -1 as 255), a boolean
// as "1" or "0", a decimal through FloatToIniText and IniTextToFloat.
struct FlagField
{
    TMP3Flags *flags;
    TMP3Flag flag;
};
// An integer that the file may hold but that is never written, so that a
// file made at the first start stays as it always was. A missing key, and a
// text that is no whole number ("abc", "", "99999999999"), read as `missing`,
// whatever the field held.
struct UnwrittenInteger
{
    qint32 *field;
    qint32 missing;
};
// The same for a decimal: a missing key, and a text that is no number (as
// IniTextToFloat reads one), read as `missing`.
struct UnwrittenDecimal
{
    double *field;
    double missing;
};
using SettingsField = std::variant<QString *, qint32 *, quint8 *, bool *, double *, FlagField,
    UnwrittenInteger, UnwrittenDecimal>;

struct SettingsKey
{
    QStringView section;
    QStringView key;
    SettingsField field;
    // A missing text key reads as this in place of the field's value.
    const char16_t *missingText = nullptr;
};

constexpr QStringView System = u"System";
constexpr QStringView General = u"General";
constexpr QStringView Options = u"Options";
constexpr QStringView Flags = u"Flags";
constexpr QStringView VBR = u"VBR";
constexpr QStringView Expert = u"Expert";
constexpr QStringView Audio = u"Audio";

// Every key of the file, in the order in which a new file lists them (an
// UnwrittenInteger is never listed). Loading goes in the same order, and a
// decimal that is not a number stops it: the keys after it keep their
// fields' values.
constexpr SettingsKey SettingsKeys[] = {
    { System, u"Encoder", &GlobalVars.EncoderPath },
    { System, u"Priority", &GlobalVars.Priority },
    { System, u"ShutdownFlag", &GlobalVars.ShutdownFlag },
    // A file without the key leaves the window's designed face in place.
    { System, u"Font", &GlobalVars.Font, u"MS Sans Serif" },
    { System, u"XPMenu", &GlobalVars.XPMenu },
    { System, u"LRColor", &GlobalVars.LRColor },
    { System, u"MSColor", &GlobalVars.MSColor },
    { System, u"Jobs", UnwrittenInteger { &GlobalVars.Jobs, 1 } },
    { System, u"QualityScore", UnwrittenInteger { &GlobalVars.QualityScore, 1 } },
    { System, u"QualityFloor", UnwrittenDecimal { &GlobalVars.QualityFloor, 0.85 } },

    { General, u"Description", &MP3Settings.Description },
    { General, u"Bitrate", &MP3Settings.Bitrate },
    { General, u"OutDir", &MP3Settings.OutDir },
    { General, u"UseInputDir", &MP3Settings.UseInputDir },

    { Options, u"Mode", &MP3Settings.Mode },
    { Options, u"Optimization", &MP3Settings.Optimization },
    { Options, u"Crc", &MP3Settings.Crc },
    { Options, u"Delete", &MP3Settings.Delete },

    // A missing flag is off, whatever the field held.
    { Flags, u"Copy", FlagField { &MP3Settings.Flags, TMP3Flag::Copy } },
    { Flags, u"Copyright", FlagField { &MP3Settings.Flags, TMP3Flag::Copyright } },

    // The folder of the last open dialog is never carried over from the
    // field when the file lacks it.
    { System, u"LastOpenDir", &GlobalVars.LastOpenDir, u"" },

    { VBR, u"Enabled", &MP3Settings.VBREnabled },
    { VBR, u"Quality", &MP3Settings.VBRQuality },
    { VBR, u"MaxBitrate", &MP3Settings.VBRMaxBitrate },
    { VBR, u"DisableTag", &MP3Settings.VBRDisableTag },
    { VBR, u"StrictMin", &MP3Settings.VBRStrictMin },
    { VBR, u"UseABR", &MP3Settings.UseABR },
    { VBR, u"ABRTargetBitrate", &MP3Settings.ABRTargetBitrate },

    { Expert, u"ATHControl", &MP3Settings.ATHControl },
    { Expert, u"DifferentBlockTypes", &MP3Settings.DifferentBlockTypes },
    { Expert, u"DisableFiltering", &MP3Settings.DisableFiltering },
    { Expert, u"NoRes", &MP3Settings.NoRes },
    { Expert, u"NoShort", &MP3Settings.NoShort },
    { Expert, u"ISO", &MP3Settings.ISO },
    { Expert, u"CustomOptions", &MP3Settings.CustomOptions },
    { Expert, u"OnlyCustomOptions", &MP3Settings.OnlyCustomOptions },
    { Expert, u"qLevel", &MP3Settings.qLevel },

    { Audio, u"Resampling", &MP3Settings.Resampling },
    { Audio, u"HighpassEnabled", &MP3Settings.HighpassEnabled },
    { Audio, u"HighpassFreq", &MP3Settings.HighpassFreq },
    { Audio, u"HighWidthEnabled", &MP3Settings.HighWidthEnabled },
    { Audio, u"HighpassWidth", &MP3Settings.HighpassWidth },
    { Audio, u"LowpassEnabled", &MP3Settings.LowpassEnabled },
    { Audio, u"LowpassFreq", &MP3Settings.LowpassFreq },
    { Audio, u"LowWidthEnabled", &MP3Settings.LowWidthEnabled },
    { Audio, u"LowpassWidth", &MP3Settings.LowpassWidth },
};

template<typename... Handlers> struct Overloaded : Handlers...
{
    using Handlers::operator()...;
};

double readDecimal(const TIniDocument &ini, const QString &section, const QString &key, double current,
    const QLocale &locale)
{
    const QString text = ini.readString(section, key, FloatToIniText(current));
    const std::optional<double> value = parseIniFloat(text, locale);
    if (!value) {
        throw OrventoError(u"The value \"%1\" of \"%2\" in the [%3] section of \"%4\" is not a number. "
                           "Please correct it, or delete the file to start with the default settings."_s.arg(
                               text, key, section, ini.fileName()));
    }
    return *value;
}

// Each key missing or malformed in the file keeps its field's value, unless
// the key says otherwise.
void loadKey(const TIniDocument &ini, const SettingsKey &entry, const QLocale &locale)
{
    const QString section = entry.section.toString();
    const QString key = entry.key.toString();
    std::visit(
        Overloaded {
            [&](QString *field) {
                const QString missing = entry.missingText ? QString::fromUtf16(entry.missingText) : *field;
                *field = ini.readString(section, key, missing);
            },
            [&](qint32 *field) { *field = ini.readInteger(section, key, *field); },
            [&](quint8 *field) { *field = static_cast<quint8>(ini.readInteger(section, key, *field)); },
            [&](bool *field) { *field = ini.readBool(section, key, *field); },
            [&](double *field) { *field = readDecimal(ini, section, key, *field, locale); },
            [&](FlagField field) { field.flags->setFlag(field.flag, ini.readBool(section, key, false)); },
            [&](UnwrittenInteger field) { *field.field = ini.readInteger(section, key, field.missing); },
            [&](UnwrittenDecimal field) {
                *field.field
                    = parseIniFloat(ini.readString(section, key, QString()), locale).value_or(field.missing);
            },
        },
        entry.field);
}

void saveKey(TIniDocument &ini, const SettingsKey &entry)
{
    const QString section = entry.section.toString();
    const QString key = entry.key.toString();
    std::visit(Overloaded {
                   [&](const QString *field) { ini.writeString(section, key, *field); },
                   [&](const qint32 *field) { ini.writeInteger(section, key, *field); },
                   [&](const quint8 *field) { ini.writeInteger(section, key, *field); },
                   [&](const bool *field) { ini.writeBool(section, key, *field); },
                   [&](const double *field) { ini.writeString(section, key, FloatToIniText(*field)); },
                   [&](FlagField field) { ini.writeBool(section, key, field.flags->testFlag(field.flag)); },
                   [](UnwrittenInteger) {},
                   [](UnwrittenDecimal) {},
               },
        entry.field);
}
} // namespace

QString ProgramFileNameFor(
    const QString &programDirectory, const QString &executableName, const QString &extension)
{
    QString name = asciiLower(executableName);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name.truncate(dot);
    return programDirectory + name + extension;
}

namespace {
QString executableName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}
} // namespace

QString ProgramFileName(const QString &extension)
{
    return ProgramFileNameFor(ProgramDirectory(), executableName(), extension);
}

QString SettingsFileName()
{
    return ProgramFileNameFor(SettingsDirectory(), executableName(), u".ini"_s);
}

namespace {
// The user's folder of the settings is made when the file is first written;
// the program folder is never made (a missing one is an error to report).
void makeSettingsDirectory()
{
    if (!UserFilesInProgramDirectory())
        QDir().mkpath(SettingsDirectory());
}

// Earlier versions, installed for all users, ran each user's own copy of the
// program folder, kept in the user's data folder with its settings file. The
// first start that keeps the settings in the user's configuration folder
// finds none there and takes that file over, so that no setting is lost: a
// copy, the old folder is left as it is. From then on the file in the
// configuration folder is the one used.
void takeOverOldCopysSettings(const QString &file)
{
    if (UserFilesInProgramDirectory() || QFileInfo::exists(file) || QFileInfo(file).isSymLink())
        return;
    const QString old = UserDataDirectory() + QFileInfo(file).fileName();
    if (!QFileInfo(old).isFile())
        return;
    makeSettingsDirectory();
    // Should the copy fail, the start goes on as a first start does.
    QFile::copy(old, file);
}
} // namespace

bool LoadSettings(const QLocale &locale)
{
    const QString file = SettingsFileName();
    takeOverOldCopysSettings(file);
    // Writing defaults over it would throw away what the user put there, and
    // reading a named pipe would wait for a writer for ever.
    const QString kind = NonRegularFileKind(file);
    if (!kind.isEmpty()) {
        throw OrventoError(u"The settings file \"%1\" cannot be read: it is %2, not a regular file. "
                           "Please move it away or rename it; the program then writes a new settings file "
                           "with the default settings at its next start."_s.arg(file, kind));
    }
    if (!QFileInfo(file).isFile()) {
        SaveSettings();
        return false;
    }
    const TIniDocument ini = TIniDocument::read(file);
    for (const SettingsKey &entry : SettingsKeys)
        loadKey(ini, entry, locale);
    return true;
}

void SaveSettings()
{
    makeSettingsDirectory();
    TIniDocument ini = TIniDocument::readForUpdate(SettingsFileName());
    for (const SettingsKey &entry : SettingsKeys)
        saveKey(ini, entry);
    ini.save();
}

QString FloatToIniText(double value)
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator);
    return c.toString(value, 'g', 15);
}

double IniTextToFloat(const QString &text, const QLocale &locale)
{
    if (const std::optional<double> value = parseIniFloat(text, locale))
        return *value;
    throw OrventoError(u"\"%1\" is not a valid number."_s.arg(text));
}

TWindowPlacement FitWindowPlacement(
    int x, int y, int width, int height, bool maximized, const QSize &screen, const QSize &minimum)
{
    // A window smaller than its design (a size of 0 or below, or a slip in
    // editing the file) would show nothing usable, or nothing at all. No
    // size below 0 is left either, which keeps the arithmetic below within
    // range for any 32-bit values of the file.
    width = std::max(width, std::max(minimum.width(), 0));
    height = std::max(height, std::max(minimum.height(), 0));
    // Without a screen (none attached, or none known yet) fitting would
    // shrink the window to nothing.
    if (screen.isEmpty())
        return { QRect(x, y, width, height), maximized };
    width = std::min(width, screen.width());
    height = std::min(height, screen.height());
    if (qint64(x) + width > screen.width())
        x = screen.width() - width;
    if (qint64(y) + height > screen.height())
        y = screen.height() - height;
    return { QRect(std::max(x, 0), std::max(y, 0), width, height), maximized };
}

TWindowPlacement ReadWindowPlacement(
    const QString &section, const QRect &current, const QSize &screen, const QString &iniFileName)
{
    const QString file = iniFileName.trimmed().isEmpty() ? SettingsFileName() : iniFileName;
    const TIniDocument ini = TIniDocument::read(file);
    const bool maximized = ini.readBool(section, u"maximized"_s, false);
    const int x = ini.readInteger(section, u"x"_s, current.x());
    const int y = ini.readInteger(section, u"y"_s, current.y());
    const int height = ini.readInteger(section, u"height"_s, current.height());
    const int width = ini.readInteger(section, u"width"_s, current.width());
    return FitWindowPlacement(x, y, width, height, maximized, screen, current.size());
}
