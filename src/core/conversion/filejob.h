#pragma once

#include "base/workfile.h"
#include "core/conversion/encodeplan.h"
#include "core/conversion/encoderprogress.h"
#include "core/conversion/outputcheck.h"
#include "core/conversion/stallguard.h"
#include "core/conversion/timeleft.h"
#include "core/filelist/fileitem.h"
#include "core/filelist/jobstate.h"
#include "core/media/mediafacts.h"
#include "core/profiles/convertprofiles.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <QObject>
#include <QTimer>

class TFileJob;
class TRedirector;

// The row's state for a verdict: Converted, Unchecked (kept without its
// check), Failed, Stopped (unfinished).
TJobState RowStateOf(TVerdict verdict);

// What a file's job tells the batch that runs it.
class IFileJobOwner
{
public:
    virtual ~IFileJobOwner() = default;
    // The encoder reported a new position (`moved`), or the file's length
    // became known; `timeLeftChanged` when the time-left line is worth
    // doing anew (a new speed sample, a new length).
    virtual void JobProgressed(TFileJob &job, bool moved, bool timeLeftChanged) = 0;
    // What the file's row says from now on ("fitting: second pass").
    virtual void JobStateText(TFileJob &job, const QString &text) = 0;
    // The job's last encoder has ended; its runner is free, and its output
    // is being judged. The owner must not destroy the job here.
    virtual void JobEncoded(TFileJob &job) = 0;
    // The verdict (Judgement()), once, as the job's last act: its output is
    // in its place or gone. The job is done with; the owner destroys it
    // from the event loop, not inside this call.
    virtual void JobEnded(TFileJob &job) = 0;
};

// One file's conversion, from its turn to its verdict: the runs of the
// encoder that its plan (TEncodePlan) asks for, on the runner it was given,
// each watched by its stall guard; the bar's position; the readings of its
// input (from the program's store of media facts) and of its output; the
// facts for the verdict; and its work file, moved to the output's name once
// judged converted (TWorkFile::MoveIntoPlace) or deleted.
//
// The profile is the one read when the file's turn came: a change of the
// catalogue meanwhile changes nothing of a file that runs.
//
// GUI thread only. The owner is told of every change through
// IFileJobOwner, never from inside a call the owner made (Start throws
// instead). A job killed by Kill, or destroyed, tells nothing more and
// deletes what it made.
class TFileJob final
{
public:
    struct TSetup
    {
        explicit TSetup(TXMLProfileType profile)
            : Profile(std::move(profile))
        { }

        TFileItem Item;
        // Its row when it started (0-based).
        int Row = 0;
        TXMLProfileType Profile;
        QString EncoderPath;
        quint8 Priority = 0;
        // The size its output may have at most; 0: none.
        qint64 SizeLimit = 0;
        // The loudness its sound is brought to (LUFS); nothing: as it is.
        std::optional<double> Loudness;
        // The stretch of the input it converts; nothing: all of it.
        std::optional<TTimeRange> Range;
        // Under a size limit, what to do with a clip too long for it.
        TTooLong TooLong = TTooLong::Fail;
        // A part of a file: its output stays in its work file once judged
        // converted (TakeWork), for the batch to put the parts in place
        // together. Part and Parts (from 1) name it; 0 for a whole file.
        bool KeepsWorkFile = false;
        int Part = 0;
        int Parts = 0;
        // The user chose to replace what is at the output's name.
        bool Replace = false;
        std::chrono::milliseconds StallLimit { 60000 };
        std::chrono::milliseconds ReadLimit = TMediaQuery::StreamsTimeLimit;
    };

    TFileJob(TSetup setup, TWorkFile work, TRedirector &runner, TMediaFacts &media, IFileJobOwner &owner);
    ~TFileJob();
    TFileJob(const TFileJob &) = delete;
    TFileJob &operator=(const TFileJob &) = delete;

    // Starts the plan's first run, or the reading it waits for. Throws
    // OrventoError when the first run's encoder cannot start.
    void Start();
    // The user's Stop: its encoder is ended (or the wait for its duration),
    // and it ends as stopped, from the event loop.
    void Stop();
    // The program's end: its encoder is killed and waited for, at most
    // `wait`; nothing more is told. The work file goes with the job.
    void Kill(std::chrono::milliseconds wait);
    // A batch takes over while the output is judged: it is kept unchecked
    // where its name is free (or was to be replaced), else deleted; nothing
    // more is told.
    void KeepUnjudged();

    const TFileItem &Item() const { return m_setup.Item; }
    QString FullPath() const { return m_setup.Item.FullPath(); }
    int StartRow() const { return m_setup.Row; }
    QString ProfileName() const { return m_profileName; }
    const TXMLProfileType &Profile() const { return m_setup.Profile; }
    // The size its output was fitted under (0: none), and the stretch of
    // the input it holds (nothing: all of it).
    qint64 SizeLimit() const { return m_facts.SizeLimit; }
    std::optional<TTimeRange> ConvertedRange() const { return m_plan->Range(); }
    TRedirector &Runner() const { return m_runner; }
    const TWorkFile &Work() const { return m_work; }

    // From its start until its last encoder ended, also while it waits for
    // its duration and between its runs.
    bool IsEncoding() const { return !m_encoded; }
    bool IsJudging() const { return m_encoded && !m_ended; }
    bool IsStopped() const { return m_facts.StoppedByUser; }
    // Its plan waits for the input's duration before its first run.
    bool WaitsForDuration() const { return m_waitsForDuration; }
    // What the bar and the time left see of the file (a plan of several
    // runs counts all of them).
    TEncoderProgress ShownProgress() const;
    TEncodingSpeed &Speed() { return m_speed; }
    // The verdict, once JobEnded was told.
    const TJudgement &Judgement() const { return m_judgement; }
    // The parts the file is to be converted in, once JobEnded was told of a
    // clip too long for its limit (TTooLong::Split); empty otherwise. Such
    // a job made no output.
    const QList<TTimeRange> &Parts() const { return m_parts; }
    int Part() const { return m_setup.Part; }
    int PartCount() const { return m_setup.Parts; }
    // The work file of a part judged converted, for the batch to put in
    // place; the job holds nothing afterwards.
    TWorkFile TakeWork() { return std::move(m_work); }

    // Where the batch put it: its place in the list (from 1), and the
    // batch it belongs to; kept for the batch, not used here.
    int Position = 0;
    std::uint64_t Batch = 0;

private:
    void InputKnown();
    void RunStep(const TEncodePlan::TStep &step, bool throwOnFailure);
    QString CommandLineOf(const TEncodePlan::TStep &step) const;
    void OnOutput(const char *buffer, int size);
    void OnRunEnded();
    void CheckStall();
    void Encoded(const TEncodePlan::TStep &last);
    void BeginJudging();
    void ContinueJudging();
    void Finish();
    TJudgement PlaceOutput(const TJudgement &judgement);

    TSetup m_setup;
    QString m_profileName;
    TWorkFile m_work;
    TRedirector &m_runner;
    TMediaFacts &m_media;
    IFileJobOwner &m_owner;
    std::unique_ptr<TEncodePlan> m_plan;
    TEncoderProgress m_run;
    TEncodingSpeed m_speed;
    TStallGuard m_guard;
    QTimer m_stallTimer;
    QByteArray m_report;
    std::chrono::steady_clock::time_point m_runStarted;
    bool m_waitsForDuration = false;
    bool m_encoded = false;
    bool m_ended = false;
    bool m_killed = false;
    TOutputFacts m_facts;
    std::unique_ptr<TMediaQuery> m_outputQuery;
    TJudgement m_judgement;
    // What the plan said of the output, and the parts it asked for.
    QString m_note;
    QList<TTimeRange> m_parts;
    // Receives the readings' ends, queued, and goes with the job.
    QObject m_context;
};
