#pragma once

#include "base/workfile.h"
#include "core/conversion/encoderprogress.h"
#include "core/conversion/sizefit.h"
#include "core/profiles/convertprofiles.h"
#include "core/profiles/encodercommandline.h"

#include <chrono>
#include <memory>
#include <optional>
#include <QByteArray>
#include <QString>

// How a file's output is made: the encoder's runs, one after the other,
// each decided from what the one before it left. A plan knows nothing of
// processes: the file's job (TFileJob) runs what the plan asks for and
// brings each run's end back, so a plan is tested by feeding it ends.
//
// Two plans exist: one run of the encoder into the job's work file, and the
// fitting under a size limit (a first pass, then second passes into a folder
// of the plan's own, the kept try taken into the work file). What a plan
// made on disk goes with the plan.
class TEncodePlan
{
public:
    // What to do next.
    struct TStep
    {
        enum class TAction {
            // Run the encoder with Extras added to the profile's line.
            Run,
            // The plan is over: Keep names the file that holds the output
            // (empty: the encoder wrote the work file itself), or Failure
            // says why there is none.
            Done,
        };
        TAction Action = TAction::Done;
        TEncoderLineExtras Extras;
        // What the file's row says during the run ("fitting: first pass").
        QString StateText;
        QString Keep;
        QString Failure;
    };

    // What a run that ended by itself left.
    struct TRunEnd
    {
        // The last ReportBytes() of what the encoder printed.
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
    // How much of the encoder's report each run keeps for Next.
    virtual qsizetype ReportBytes() const { return 0; }
};

// The plan for a file converted with `profile` into `work`: fitted under
// `sizeLimit` when it is above 0, else one run. Throws OrventoError when a
// field the plan needs cannot be read from the profile.
std::unique_ptr<TEncodePlan> MakeEncodePlan(
    const TXMLProfileType &profile, qint64 sizeLimit, const QString &workFile);

// The extras of a run that writes `workFile` itself: the encoder finds it
// there, empty, and must neither ask about it nor guess the format from
// its name.
TEncoderLineExtras WorkFileExtras(const QString &workFile);

// The fitting's passes run in a folder of their own in the temporary
// folder, named this and six characters, locked while its run lives.
inline constexpr QStringView FitFolderPrefix = u"orvento-fit-";
// Removes the passes' folders that runs killed mid-file left (the program's
// start calls it); those of running programs stay.
int SweepStaleFitFolders();
