#pragma once

#include "core/estimate/sizefit.h"
#include "core/filelist/fileitem.h"
#include "core/profiles/convertprofiles.h"

#include <optional>
#include <QHash>
#include <QString>

// What a profile asks the encoder for. The catalogue names no bit rate, so
// the encoder's own defaults apply: the model below knows what they give.
struct TOutputRates
{
    QString VideoFormat;
    int Width = 0;
    int Height = 0;
    double FrameRate = 0;
    QString AudioFormat;
    int Frequency = 0;
    int Channels = 0;
    // The sound's bit rate a profile names (AMR-NB's mode); 0: none.
    int AudioBitRate = 0;
    // The least video rate of a part or a trimmed clip the profile names;
    // 0: none.
    int MinVideoBitRate = 0;
    // The size an output may have at most (the batch fits it under); 0: no
    // limit.
    qint64 MaxFileSize = 0;
    // The average video rate the profile's codec level lets the encoder be
    // asked for (LevelVideoRate), and the level as the user reads it; 0 and
    // empty for a profile that names none.
    double LevelVideoRate = 0;
    double LevelHighestRate = 0;
    QString Level;
};

// The profile's rates. Throws OrventoError as the profile's readers do.
TOutputRates OutputRatesOf(const TXMLProfileType &profile);

// How outputs at `rates` are fitted under `limit` bytes: the one set of
// rules the batch's fitting goes by and the list's expected sizes tell.
TFitRules FitRulesOf(const TOutputRates &rates, qint64 limit);
TFitRules FitRulesOf(const TXMLProfileType &profile, qint64 limit);

// What the output gets of the input: its length, and whether it has
// pictures and sound to carry over.
struct TInputFacts
{
    double DurationSeconds = 0;
    bool HasVideo = true;
    bool HasAudio = true;
};

// The bytes the encoder writes for `input` at `rates`, limit not applied.
//
// Measured on the shipped profiles with the encoder's defaults: H.263 and
// MPEG-4 aim at 200 kbit/s and settle a little above it on moving pictures
// (225 kbit/s here), after a start that spends more, by frame size (from a
// few KB at 128x96 to 175 KB at 352x288, most of it in the first ten
// seconds); the AAC encoder gives about 4.4 bits
// per sample and channel at low sample rates, and at most about 110 kbit/s
// in all; the 3GP container adds about 16 bytes per video frame and audio
// packet (1024 samples) and a kilobyte of headers. Near-still pictures come
// out smaller and noise-like ones larger: the batch's correction takes care
// of a list of such files. Under a codec level the encoder is asked for the
// level's rate, and its rate control's buffer leaves no room to settle: the
// video comes out a little above the rate asked. AMR-NB sound takes its
// mode's rate (AmrFileRate). 0 for a duration that is not positive.
qint64 ModelOutputSize(const TOutputRates &rates, const TInputFacts &input);

// An expected size as the list shows it.
struct TSizeEstimate
{
    // In all: the limit times the parts, for a clip split into parts.
    qint64 Bytes = 0;
    // Bytes is the most the output may have: the batch fits the output
    // under its limit.
    bool AtMost = false;
    // Under a limit that the codec level keeps the output well under: the
    // limit, and the level that caps the output at Bytes.
    qint64 Limit = 0;
    QString CappedBy;
    // Under a limit, a clip too long for it: how long a start fits at all
    // (it fails), how many parts it is split into, or how long a start is
    // kept.
    std::optional<double> TooLongFits;
    int Parts = 0;
    std::optional<double> KeptSeconds;
};

// The model's size times `correction`; under a limit, the limit, or what
// the codec level lets the output have when that is less, by the rules the
// fitting aims by (FitTarget, with the sound's rate under the limit); a
// clip too long for the limit fails, or is split or trimmed as `tooLong`
// says, by the same rules.
TSizeEstimate ExpectedOutputSize(const TOutputRates &rates, const TInputFacts &input, double correction = 1.0,
    TTooLong tooLong = TTooLong::Fail);

// "about 1.0 MB" (in units of 1024), or "at most 300 KB" for a limit (in
// thousands, as the profile names it), "at most 300 KB; level 10 caps it at
// 78 KB" for a limit that the level keeps the output under; for a clip too
// long for its limit "too long for 300 KB: at most 1:29 fits", "3 parts of
// at most 300 KB" or "the first 1:29, at most 300 KB".
QString ExpectedSizeText(const TSizeEstimate &estimate);

// A size to the precision an estimate deserves, in units of 1024, at most
// three digits: one decimal under 10 units, whole units above ("512 bytes",
// "1.5 KB", "300 KB", "1.0 MB" also for 1015 KB, "42 MB", "1.2 GB").
QString RoundedSizeText(qint64 bytes);

// How far the real outputs of a batch were from the model, per profile: the
// sum of their sizes over the sum of the model's sizes for them. A profile
// with no output yet has the factor 1. The factor stays between 0.2 and 5,
// so one odd file cannot make every other estimate absurd.
class TSizeCorrection
{
public:
    void Record(const QString &profile, qint64 modelled, qint64 real);
    double Factor(const QString &profile) const;
    void Clear() { m_sums.clear(); }

private:
    struct TSums
    {
        double Modelled = 0;
        double Real = 0;
    };
    QHash<QString, TSums> m_sums;
};
