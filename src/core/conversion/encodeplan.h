#pragma once

#include "base/workfile.h"
#include "core/conversion/encoderprogress.h"
#include "core/estimate/sizefit.h"
#include "core/filelist/fileitem.h"
#include "core/profiles/convertprofiles.h"
#include "core/profiles/encodercommandline.h"

#include <chrono>
#include <memory>
#include <optional>
#include <QByteArray>
#include <QString>
#include <QStringList>

// How a file's output is made: the runs of the encoder (and of the AMR-NB
// helper), one after the other, each decided from what the one before left.
// A plan knows nothing of processes: the file's job (TFileJob) runs what the
// plan asks for and brings each run's end back, so a plan is tested by
// feeding it ends.
//
// A plan goes through stages, each only where the file needs it:
//   - the sound's loudness measured (a target loudness: the profile's, or
//     the batch's), so that one gain brings it there;
//   - AMR-NB sound (the encoder has no AMR-NB encoder): the sound decoded to
//     WAV by the encoder (and measured there, with a target), then encoded
//     by GStreamer's in orvento-amrnb;
//   - the output: one run into the work file, or the fitting under a size
//     limit (a first pass, then second passes into a folder of the plan's
//     own, the kept try taken into the work file); AMR-NB sound made apart
//     is taken into these runs as it is, not encoded again.
// What a plan made on disk goes with the plan.
class TEncodePlan
{
public:
    // What to do next.
    struct TStep
    {
        enum class TAction {
            // Run a program: the encoder with Extras added to the profile's
            // line, or Program with Arguments.
            Run,
            // The plan is over: Keep names the file that holds the output
            // (empty: a run wrote the work file itself), or Failure says
            // why there is none.
            Done,
        };
        enum class TProgram {
            // The profile's line for the input, with Extras.
            ProfileLine,
            // The encoder with Arguments alone.
            Encoder,
            // orvento-amrnb with Arguments.
            AmrHelper,
        };
        TAction Action = TAction::Done;
        TProgram Program = TProgram::ProfileLine;
        TEncoderLineExtras Extras;
        QStringList Arguments;
        // What the file's row says during the run ("fitting: first pass").
        QString StateText;
        QString Keep;
        QString Failure;
        // What the plan did that the user should know of the output ("kept
        // 0:00–1:29 of 2:00"); told with Done.
        QString Note;
        // The file is to be converted in these parts, each as a file of its
        // own, and the plan made no output; told with Done.
        QList<TTimeRange> Parts;
    };

    // What a run that ended by itself left.
    struct TRunEnd
    {
        // The last ReportBytes() of what the program printed.
        QByteArray Report;
        // How long it ran.
        std::chrono::duration<double, std::milli> Took { 0 };
    };

    virtual ~TEncodePlan() = default;

    // The first run waits for the input's duration.
    virtual bool NeedsDuration() const = 0;
    // The first step, with the input's duration when NeedsDuration (nothing
    // when it could not be read).
    virtual TStep First(std::optional<double> durationSeconds) = 0;
    // The step after a run that ended by itself.
    virtual TStep Next(const TRunEnd &ended) = 0;
    // What the bar shows of the file while `run` is the position of the run
    // under way (a plan of several runs counts all of them).
    virtual TEncoderProgress Shown(const TEncoderProgress &run) const = 0;
    // The size its output may have at most; 0: no limit.
    virtual qint64 SizeLimit() const { return 0; }
    // The stretch of the input its output holds (a clip trimmed to fit
    // holds less than it was given); nothing: all of it.
    virtual std::optional<TTimeRange> Range() const { return std::nullopt; }
    // How much of each run's report is kept for Next.
    virtual qsizetype ReportBytes() const { return 0; }
};

// What a file's plan is made from.
struct TPlanInput
{
    explicit TPlanInput(TXMLProfileType profile)
        : Profile(std::move(profile))
    { }

    TXMLProfileType Profile;
    // The input, and the work file the output is made in.
    QString Input;
    QString WorkFile;
    // The size the output may have at most; 0: none.
    qint64 SizeLimit = 0;
    // The loudness the sound is brought to, in LUFS; nothing: as it is.
    std::optional<double> Loudness;
    // The stretch of the input to convert; nothing: all of it. Every run
    // that reads the input reads only it, and the output's length is its.
    std::optional<TTimeRange> Range;
    // Under a size limit, what to do with a clip too long for it.
    TTooLong TooLong = TTooLong::Fail;
};

// A frame the encoder showed where a clip may be cut: its time from where
// the run started reading, whether it is a key frame, and how much it
// differs from the frame before (0 to 1).
struct TCutCandidate
{
    double Seconds = 0;
    bool Key = false;
    double Scene = 0;
};

// The frames in the report of a run that looks for cuts (its filter
// selects the scene changes and key frames, prints each one's scene score
// and shows it).
QList<TCutCandidate> CutCandidates(const QByteArray &report);
// Where to cut near `target`: at the scene change nearest it (the latest
// one, with `latest`), else at such a key frame, else at `target`.
double ChooseCut(const QList<TCutCandidate> &candidates, double target, bool latest);
// A frame that differs from the one before by this much starts a scene.
inline constexpr double SceneChange = 0.3;

// The encoder's options that convert `range` of an input: before its "-i",
// "-ss START" from a start after 0; as options of the output, with an end,
// "-t LENGTH" less half a frame at `frameRate` frames a second, so that a
// range whose length is a whole number of frames gives exactly that many
// (the encoder's frame rate conversion would add one at the end), and the
// ranges of a clip's parts give together the frames the whole clip does.
QStringList RangeInputOptions(const std::optional<TTimeRange> &range);
QStringList RangeOutputOptions(const std::optional<TTimeRange> &range, double frameRate);

// The plan for a file. Throws OrventoError when a field the plan needs
// cannot be read from the profile.
std::unique_ptr<TEncodePlan> MakeEncodePlan(const TPlanInput &input);

// The extras of a run that writes `workFile` itself: the encoder finds it
// there, empty, and must neither ask about it nor guess the format from
// its name.
TEncoderLineExtras WorkFileExtras(const QString &workFile);

// The sound's integrated loudness (LUFS) in the summary of the encoder's
// ebur128 filter at the end of `report`; nothing when there is none (no
// sound).
std::optional<double> MeasuredLoudness(const QByteArray &report);
// The audio filter that brings sound to a target loudness: one `gain` (in
// dB: the target less the sound's measured loudness), and a limiter that
// keeps its peaks 1.5 dB under full scale.
QString LoudnessFilter(double gain);

// The fitting's passes run in a folder of their own in the temporary
// folder, named this and six characters, locked while its run lives.
inline constexpr QStringView FitFolderPrefix = u"orvento-fit-";
// Removes the passes' folders that runs killed mid-file left (the program's
// start calls it); those of running programs stay.
int SweepStaleFitFolders();
