#include "settings.h"

#include "base/orventoerror.h"
#include "base/programdir.h"
#include "globals.h"
#include "inifile.h"

#include <algorithm>
#include <optional>
#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {
const QString System = u"System"_s;
const QString General = u"General"_s;
const QString Options = u"Options"_s;
const QString Flags = u"Flags"_s;
const QString VBR = u"VBR"_s;
const QString Expert = u"Expert"_s;
const QString Audio = u"Audio"_s;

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
    if (ok)
        return value;
    // A well-formed decimal too small for a double ("1e-400") is refused as
    // out of range and comes back as 0, which is the closest double to it; one
    // too large comes back as infinity and stays refused.
    static const QRegularExpression decimal(
        u"^\\s*[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?\\s*$"_s);
    if (value == 0.0 && decimal.match(plain).hasMatch())
        return 0.0;
    return std::nullopt;
}

// Reads one key at a time, each with the field's current value as default.
class SettingsReader
{
public:
    SettingsReader(QString fileName, const QLocale &locale)
        : m_fileName(std::move(fileName))
        , m_locale(locale)
    { }

    void text(const QString &section, const QString &key, QString &field) const
    {
        field = ReadIniString(m_fileName, section, key, field);
    }
    void integer(const QString &section, const QString &key, qint32 &field) const
    {
        field = ReadIniInteger(m_fileName, section, key, field);
    }
    // The low 8 bits of the integer read: 258 reads as 2, -1 as 255.
    void byte(const QString &section, const QString &key, quint8 &field) const
    {
        field = static_cast<quint8>(ReadIniInteger(m_fileName, section, key, field));
    }
    void boolean(const QString &section, const QString &key, bool &field) const
    {
        field = ReadIniBool(m_fileName, section, key, field);
    }
    void decimal(const QString &section, const QString &key, double &field) const
    {
        const QString text = ReadIniString(m_fileName, section, key, FloatToIniText(field));
        const std::optional<double> value = parseIniFloat(text, m_locale);
        if (!value) {
            throw OrventoError(
                u"The value \"%1\" of \"%2\" in the [%3] section of \"%4\" is not a number. "
                "Please correct it, or delete the file to start with the default settings."_s.arg(
                    text, key, section, m_fileName));
        }
        field = *value;
    }

private:
    QString m_fileName;
    QLocale m_locale;
};

void readSystem(const SettingsReader &r)
{
    r.text(System, u"Encoder"_s, GlobalVars.EncoderPath);
    r.byte(System, u"Priority"_s, GlobalVars.Priority);
    r.byte(System, u"ShutdownFlag"_s, GlobalVars.ShutdownFlag);
    // A file without the key leaves the window's designed face in place.
    GlobalVars.Font = u"MS Sans Serif"_s;
    r.text(System, u"Font"_s, GlobalVars.Font);
    r.boolean(System, u"XPMenu"_s, GlobalVars.XPMenu);
    r.integer(System, u"LRColor"_s, GlobalVars.LRColor);
    r.integer(System, u"MSColor"_s, GlobalVars.MSColor);
}

void readGeneral(const SettingsReader &r)
{
    r.text(General, u"Description"_s, MP3Settings.Description);
    r.integer(General, u"Bitrate"_s, MP3Settings.Bitrate);
    r.text(General, u"OutDir"_s, MP3Settings.OutDir);
    r.boolean(General, u"UseInputDir"_s, MP3Settings.UseInputDir);
}

void readOptions(const SettingsReader &r)
{
    r.byte(Options, u"Mode"_s, MP3Settings.Mode);
    r.byte(Options, u"Optimization"_s, MP3Settings.Optimization);
    r.boolean(Options, u"Delete"_s, MP3Settings.Delete);
    r.boolean(Options, u"Crc"_s, MP3Settings.Crc);
}

void readFlags(const SettingsReader &r)
{
    bool copy = false;
    bool copyright = false;
    r.boolean(Flags, u"Copy"_s, copy);
    r.boolean(Flags, u"Copyright"_s, copyright);
    MP3Settings.Flags = {};
    MP3Settings.Flags.setFlag(TMP3Flag::Copy, copy);
    MP3Settings.Flags.setFlag(TMP3Flag::Copyright, copyright);
}

void readVBR(const SettingsReader &r)
{
    r.boolean(VBR, u"Enabled"_s, MP3Settings.VBREnabled);
    r.integer(VBR, u"Quality"_s, MP3Settings.VBRQuality);
    r.integer(VBR, u"MaxBitrate"_s, MP3Settings.VBRMaxBitrate);
    r.boolean(VBR, u"DisableTag"_s, MP3Settings.VBRDisableTag);
    r.boolean(VBR, u"StrictMin"_s, MP3Settings.VBRStrictMin);
    r.boolean(VBR, u"UseABR"_s, MP3Settings.UseABR);
    r.integer(VBR, u"ABRTargetBitrate"_s, MP3Settings.ABRTargetBitrate);
}

void readExpert(const SettingsReader &r)
{
    r.byte(Expert, u"ATHControl"_s, MP3Settings.ATHControl);
    r.boolean(Expert, u"DifferentBlockTypes"_s, MP3Settings.DifferentBlockTypes);
    r.boolean(Expert, u"DisableFiltering"_s, MP3Settings.DisableFiltering);
    r.boolean(Expert, u"NoRes"_s, MP3Settings.NoRes);
    r.boolean(Expert, u"NoShort"_s, MP3Settings.NoShort);
    r.boolean(Expert, u"ISO"_s, MP3Settings.ISO);
    r.text(Expert, u"CustomOptions"_s, MP3Settings.CustomOptions);
    r.boolean(Expert, u"OnlyCustomOptions"_s, MP3Settings.OnlyCustomOptions);
    r.integer(Expert, u"qLevel"_s, MP3Settings.qLevel);
}

void readAudio(const SettingsReader &r)
{
    r.byte(Audio, u"Resampling"_s, MP3Settings.Resampling);
    r.boolean(Audio, u"HighpassEnabled"_s, MP3Settings.HighpassEnabled);
    r.decimal(Audio, u"HighpassFreq"_s, MP3Settings.HighpassFreq);
    r.boolean(Audio, u"HighWidthEnabled"_s, MP3Settings.HighWidthEnabled);
    r.decimal(Audio, u"HighpassWidth"_s, MP3Settings.HighpassWidth);
    r.boolean(Audio, u"LowpassEnabled"_s, MP3Settings.LowpassEnabled);
    r.decimal(Audio, u"LowpassFreq"_s, MP3Settings.LowpassFreq);
    r.boolean(Audio, u"LowWidthEnabled"_s, MP3Settings.LowWidthEnabled);
    r.decimal(Audio, u"LowpassWidth"_s, MP3Settings.LowpassWidth);
}

void writeSettings(const QString &file)
{
    const auto text = [&file](const QString &section, const QString &key, const QString &value) {
        WriteIniString(file, section, key, value);
    };
    const auto integer = [&file](const QString &section, const QString &key, int value) {
        WriteIniInteger(file, section, key, value);
    };
    const auto boolean = [&file](const QString &section, const QString &key, bool value) {
        WriteIniBool(file, section, key, value);
    };
    const auto decimal = [&file](const QString &section, const QString &key, double value) {
        WriteIniString(file, section, key, FloatToIniText(value));
    };
    const TGlobalVars &g = GlobalVars;
    const TMP3Settings &m = MP3Settings;

    text(System, u"Encoder"_s, g.EncoderPath);
    integer(System, u"Priority"_s, g.Priority);
    integer(System, u"ShutdownFlag"_s, g.ShutdownFlag);
    text(System, u"Font"_s, g.Font);
    boolean(System, u"XPMenu"_s, g.XPMenu);
    integer(System, u"LRColor"_s, g.LRColor);
    integer(System, u"MSColor"_s, g.MSColor);

    text(General, u"Description"_s, m.Description);
    integer(General, u"Bitrate"_s, m.Bitrate);
    text(General, u"OutDir"_s, m.OutDir);
    boolean(General, u"UseInputDir"_s, m.UseInputDir);

    integer(Options, u"Mode"_s, m.Mode);
    integer(Options, u"Optimization"_s, m.Optimization);
    boolean(Options, u"Crc"_s, m.Crc);
    boolean(Options, u"Delete"_s, m.Delete);

    boolean(Flags, u"Copy"_s, m.Flags.testFlag(TMP3Flag::Copy));
    boolean(Flags, u"Copyright"_s, m.Flags.testFlag(TMP3Flag::Copyright));

    text(System, u"LastOpenDir"_s, g.LastOpenDir);

    boolean(VBR, u"Enabled"_s, m.VBREnabled);
    integer(VBR, u"Quality"_s, m.VBRQuality);
    integer(VBR, u"MaxBitrate"_s, m.VBRMaxBitrate);
    boolean(VBR, u"DisableTag"_s, m.VBRDisableTag);
    boolean(VBR, u"StrictMin"_s, m.VBRStrictMin);
    boolean(VBR, u"UseABR"_s, m.UseABR);
    integer(VBR, u"ABRTargetBitrate"_s, m.ABRTargetBitrate);

    integer(Expert, u"ATHControl"_s, m.ATHControl);
    boolean(Expert, u"DifferentBlockTypes"_s, m.DifferentBlockTypes);
    boolean(Expert, u"DisableFiltering"_s, m.DisableFiltering);
    boolean(Expert, u"NoRes"_s, m.NoRes);
    boolean(Expert, u"NoShort"_s, m.NoShort);
    boolean(Expert, u"ISO"_s, m.ISO);
    text(Expert, u"CustomOptions"_s, m.CustomOptions);
    boolean(Expert, u"OnlyCustomOptions"_s, m.OnlyCustomOptions);
    integer(Expert, u"qLevel"_s, m.qLevel);

    integer(Audio, u"Resampling"_s, m.Resampling);
    boolean(Audio, u"HighpassEnabled"_s, m.HighpassEnabled);
    decimal(Audio, u"HighpassFreq"_s, m.HighpassFreq);
    boolean(Audio, u"HighWidthEnabled"_s, m.HighWidthEnabled);
    decimal(Audio, u"HighpassWidth"_s, m.HighpassWidth);
    boolean(Audio, u"LowpassEnabled"_s, m.LowpassEnabled);
    decimal(Audio, u"LowpassFreq"_s, m.LowpassFreq);
    boolean(Audio, u"LowWidthEnabled"_s, m.LowWidthEnabled);
    decimal(Audio, u"LowpassWidth"_s, m.LowpassWidth);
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

QString ProgramFileName(const QString &extension)
{
    const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return ProgramFileNameFor(ProgramDirectory(), executable, extension);
}

QString SettingsFileName()
{
    return ProgramFileName(u".ini"_s);
}

bool LoadSettings(const QLocale &locale)
{
    const QString file = SettingsFileName();
    if (!QFileInfo(file).isFile()) {
        SaveSettings();
        return false;
    }
    const SettingsReader reader(file, locale);
    readSystem(reader);
    readGeneral(reader);
    readOptions(reader);
    readFlags(reader);
    QString lastOpenDir;
    reader.text(System, u"LastOpenDir"_s, lastOpenDir);
    GlobalVars.LastOpenDir = lastOpenDir;
    readVBR(reader);
    readExpert(reader);
    readAudio(reader);
    return true;
}

void SaveSettings()
{
    writeSettings(SettingsFileName());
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

TWindowPlacement FitWindowPlacement(int x, int y, int width, int height, bool maximized, const QSize &screen)
{
    // Without a screen (none attached, or none known yet) fitting would
    // shrink the window to nothing.
    if (screen.isEmpty())
        return { QRect(x, y, std::max(width, 0), std::max(height, 0)), maximized };
    // A size below 0 means nothing to a window; 0 keeps the arithmetic
    // below within range for any 32-bit values of the file.
    width = std::clamp(width, 0, screen.width());
    height = std::clamp(height, 0, screen.height());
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
    const bool maximized = ReadIniBool(file, section, u"maximized"_s, false);
    const int x = ReadIniInteger(file, section, u"x"_s, current.x());
    const int y = ReadIniInteger(file, section, u"y"_s, current.y());
    const int height = ReadIniInteger(file, section, u"height"_s, current.height());
    const int width = ReadIniInteger(file, section, u"width"_s, current.width());
    return FitWindowPlacement(x, y, width, height, maximized, screen);
}
