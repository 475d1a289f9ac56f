#pragma once

#include <QFlags>
#include <QString>
#include <QtGlobal>

// The settings records of the program. Their members start at the defaults
// that a new settings file is written with; start-up puts every field at its
// default (SetDefaultSettings, which also sets EncoderPath) and then reads the
// settings file over them. They exist from start to end of the program, only
// the main thread touches them, and nothing changes them after start-up.
struct TGlobalVars
{
    // Path of the encoder. A relative path is taken relative to the program
    // directory; the encoder command line names the program this resolves to.
    QString EncoderPath;
    QString LastOpenDir;
    // Priority class of the encoder process (PriorityToProcessPriority).
    quint8 Priority = 0;
    quint8 ShutdownFlag = 1;
    // Face that replaces "MS Sans Serif" in the main window at start-up.
    QString Font = QStringLiteral("Tahoma");
    // How many encoders a batch runs at once, as the settings file holds it
    // (0 asks for one per processor core); EffectiveJobs makes it a count.
    // Read when the file has the key, never written: a file made at the first
    // start has no such key, and so means 1.
    qint32 Jobs = 1;
    // Whether each converted output's picture is scored (0: not), and the
    // score under which a row is marked poor; read when the file has the
    // keys, never written, like Jobs.
    qint32 QualityScore = 1;
    double QualityFloor = 0.85;
    bool XPMenu = true;
    qint32 LRColor = 8112111;
    qint32 MSColor = 15005438;
};

enum class TMP3Flag : quint8 { Copy = 0x01, Copyright = 0x02 };
Q_DECLARE_FLAGS(TMP3Flags, TMP3Flag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMP3Flags)

// Encoder options carried in the settings file. Only OutDir and UseInputDir
// affect the program (OutputFolderFor); the others are kept for the file's
// sake.
struct TMP3Settings
{
    QString Description = QStringLiteral("No Description");
    qint32 Bitrate = 128;
    quint8 Mode = 1;
    quint8 Optimization = 0;
    bool VBREnabled = false;
    qint32 VBRQuality = 4;
    qint32 VBRMaxBitrate = 320;
    bool VBRDisableTag = false;
    bool VBRStrictMin = false;
    bool UseABR = false;
    qint32 ABRTargetBitrate = 128;
    quint8 Resampling = 0;
    double HighpassFreq = 0;
    bool HighpassEnabled = false;
    double HighpassWidth = 0;
    bool HighWidthEnabled = false;
    double LowpassFreq = 0;
    bool LowpassEnabled = false;
    double LowpassWidth = 0;
    bool LowWidthEnabled = false;
    bool Crc = false;
    TMP3Flags Flags;
    quint8 ATHControl = 0;
    bool DifferentBlockTypes = false;
    bool DisableFiltering = false;
    bool NoRes = false;
    bool NoShort = false;
    bool ISO = false;
    QString CustomOptions;
    bool OnlyCustomOptions = false;
    QString OutDir;
    bool Delete = true;
    bool UseInputDir = true;
    qint32 qLevel = -1;
};

extern TGlobalVars GlobalVars;
extern TMP3Settings MP3Settings;

// Puts every settings field of GlobalVars and MP3Settings at the default
// that a new settings file is written with.
void SetDefaultSettings();

// The default encoder path: the program directory followed by "Ffmpeg".
QString DefaultEncoderPath();

// EncoderPath made absolute against the program directory (an empty setting
// gives the default). The text is not otherwise normalised, so the default
// setting resolves to exactly DefaultEncoderPath().
QString ResolvedEncoderPath();

// The most encoders a batch runs at once, whatever the setting asks for: each
// holds a decoder, an encoder and their buffers, and more than this only
// makes them wait for each other's disk and processor time.
inline constexpr int MaxJobs = 16;

// The number of encoders a batch runs at once for the `Jobs` setting on a
// machine with `processors` cores: 0 means one per core (at least one), a
// count above MaxJobs means MaxJobs (also for 0 on a larger machine), and a
// negative setting means 1. A text that is no whole number never gets here:
// the settings file reads it as 1.
int EffectiveJobs(int setting, int processors);

// The folder that receives the output of an input in inputFolder: OutDir as
// stored when UseInputDir is off and OutDir (blanks aside) names an existing
// folder, else the input's own folder.
QString OutputFolderFor(const QString &inputFolder, const TMP3Settings &settings = MP3Settings);
