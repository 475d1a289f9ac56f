#pragma once

#include <optional>
#include <QList>
#include <QString>
#include <QtGlobal>

// Fitting an output under a size limit: the encoder runs a first pass that
// measures the clip, then second passes at a video bit rate chosen here,
// until an output lands just under the limit. Encoders do not answer a rate
// linearly (one clip went 80 % -> 109 % -> 90 % of the target), so once
// there is a rate known to give too much and one known to give too little,
// the next rate is looked for between them.
//
// Pure: the caller runs the encoder and reports each try.

// An output of at least this share of the limit is close enough.
inline constexpr double FitLowestUse = 0.92;
// The size each try aims at, as a share of the limit: under the limit with
// room for the encoder's error, above FitLowestUse.
inline constexpr double FitAim = 0.97;
// How many second passes a file gets at most.
inline constexpr int FitMostTries = 4;

// What is known before the first pass.
struct TFitInput
{
    qint64 Limit = 0;
    double DurationSeconds = 0;
    // The audio's bit rate under the limit (FitAudioRate), bits/s, and the
    // least it may be given when the picture needs more room.
    double AudioRate = 0;
    double LowestAudioRate = 0;
    // The lowest video bit rate at which the picture still shows
    // (FitLowestVideoRate), bits/s.
    double LowestVideoRate = 0;
    // What the output's codec level allows the picture on average
    // (LevelVideoRate), bits/s: a clip short enough is fitted under the
    // size that makes with its sound, not under Limit. 0: no level.
    double LevelVideoRate = 0;
    // The most the encoder is asked for (the level's most), bits/s; 0: no
    // bound.
    double HighestVideoRate = 0;
};

// How a file is fitted under a limit, whatever its length: what the fitting
// knows before it knows the clip's length, and what follows for a length.
// A clip too long for any picture under the limit may be cut into parts
// that each fit, or trimmed to its start that fits, each at least at the
// watchable rate.
struct TFitRules
{
    qint64 Limit = 0;
    // The floor at which the encoder still shows a picture
    // (FitLowestVideoRate), and the least a part or a trimmed clip is given
    // (the profile's MinVideoBitRate, else WatchableOverLowest times the
    // floor).
    double LowestVideoRate = 0;
    double WatchableVideoRate = 0;
    // As in TFitInput: what the level allows on average, and at most.
    double LevelVideoRate = 0;
    double HighestVideoRate = 0;
    // The sound: made apart at a rate of its own (AMR-NB: its mode's rate
    // in the file; 0 for a clip without sound), else a share of the limit
    // (FitAudioRate at Frequency and Channels).
    bool SoundApart = false;
    double FixedAudioRate = 0;
    int Frequency = 0;
    int Channels = 0;

    // What the fitting starts from for a clip of `seconds`.
    TFitInput InputFor(double seconds) const;
    // The picture's rate the fitting first asks for `seconds`: what the
    // target leaves after the sound and the container.
    double FirstVideoRate(double seconds) const;
    // The fewest parts of equal length whose picture each gets at least the
    // watchable rate (1 when the clip fits whole at it); 0 when even a part
    // of a second would not.
    int PartsFor(double seconds) const;
    // The longest start of a clip whose picture gets at least the watchable
    // rate; 0 when none does.
    double LongestStart(double seconds) const;
};

// A part or a trimmed clip gets at least this many times the floor: at the
// floor the encoder runs at its coarsest quantiser and the picture is
// blocks; at two and a half times it (40 kbit/s for QCIF at 15 frames a
// second) faces and text can be made out on moving pictures.
inline constexpr double WatchableOverLowest = 2.5;

// The size a fitting aims under: the limit, or less when the level allows
// the clip's picture less than the limit would (what LevelVideoRate, the
// sound and the container make over its length).
qint64 FitTarget(const TFitInput &input);

// How long a start of the clip fits under the target at the lowest picture
// rate, with the sound at its rate for the whole clip: what a clip too long
// for any picture is told ("at most 1:29 of this clip fits").
double FitLongestAtLowest(const TFitInput &input);

// One second pass: the video bit rate asked for and what came out.
struct TFitTry
{
    double VideoRate = 0;
    // The output's size in bytes; 0 when the encoder made none.
    qint64 Size = 0;
    // The video stream's share of Size in bytes, as the encoder reported it;
    // 0 when it did not.
    qint64 VideoBytes = 0;
    // The encoder refused the rate as too low for this clip.
    bool RateRefused = false;
    // The encoder ended at its best quality (its smallest quantiser): more
    // rate would add nothing.
    bool BestQuality = false;
    // The output breaks its codec level (its bits over two seconds): it
    // counts as too large, whatever its size.
    bool BreaksLevel = false;
};

struct TFitStep
{
    enum class TAction {
        // Run a second pass at VideoRate.
        Encode,
        // Keep the output of tries[Keep]: the fitting is done.
        Keep,
        // The clip cannot be fitted; Reason says why.
        Fail,
    };
    TAction Action = TAction::Fail;
    double VideoRate = 0;
    // Encode: the audio's rate from now on, when the search lowered it.
    double AudioRate = 0;
    int Keep = -1;
    QString Reason;
};

// The next step after `tries` (in the order they ran), aiming under
// FitTarget. No rate asked is over HighestVideoRate; a try at that rate
// under the target is kept. The first try's rate is what the target leaves
// after the audio and the container; a clip whose rate would fall under
// LowestVideoRate fails before any encoding, with the longest part of it
// that fits. A try between FitLowestUse and the target is kept; so is the
// largest try under the target once the tries are used up, once a higher
// rate no longer makes the output larger, or once the encoder reached its
// best quality under the target (a still picture). A rate the encoder
// refuses (its picture needs more) is tried once more with the audio at its
// lowest, when that leaves the picture more; no try under the target after
// FitMostTries, or a second refusal, fails the file.
TFitStep NextFitStep(const TFitInput &input, const QList<TFitTry> &tries);

// The audio's bit rate under a limit: a fifth of what the limit allows in
// all, within what AAC makes sense of at that sample rate and channel count.
double FitAudioRate(qint64 limit, double durationSeconds, int frequency, int channels);
// The least audio rate: 8 kbit/s a channel.
double FitLowestAudioRate(int channels);

// AMR-NB sound at `rate` bits a second (0: the highest mode) is encoded at
// the highest of its modes (4750 to 12200) not above it, the lowest for
// less; in a 3GP file each 20 ms frame carries a byte of header, so 12200
// takes 12800 bits a second.
int AmrModeRate(int rate);
double AmrFileRate(int rate);

// The lowest video bit rate at which H.263 still shows a picture for a
// frame size and rate: about 16 kbit/s for 176x144 at 15 frames a second
// (measured on clips of moving content), in proportion to the pixels a
// second for other sizes.
double FitLowestVideoRate(int width, int height, double frameRate);

// The sizes the encoder reports at its end ("video:296kB audio:25kB ..."):
// the video stream's bytes, or 0 when `report` holds no such line.
qint64 EncoderReportedVideoBytes(const QByteArray &report);
// Whether the encoder refused the bit rate as too low for the clip.
bool EncoderRefusedRate(const QByteArray &report);
// Whether the encoder's last progress line shows its smallest quantiser
// ("q=2.0"): the picture at the best quality it makes.
bool EncoderAtBestQuality(const QByteArray &report);
