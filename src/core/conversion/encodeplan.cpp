#include "encodeplan.h"

#include "base/orventoerror.h"
#include "base/sizetext.h"
#include "core/conversion/levelcheck.h"
#include "core/estimate/sizeestimate.h"
#include "core/media/mp4boxes.h"

#include <algorithm>
#include <cmath>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

using TStep = TEncodePlan::TStep;
using TRunEnd = TEncodePlan::TRunEnd;

// What a run prints that is kept for the plan: the sizes, the loudness's
// summary and the helper's complaints all come last.
constexpr qsizetype ReportTail = 8192;

// The plan is over for want of an output; the verdict finds it empty.
TStep Failed(const QString &reason)
{
    TStep step;
    step.Failure = reason;
    return step;
}

TStep Run(TStep::TProgram program, QStringList arguments, QString state = {})
{
    TStep step;
    step.Action = TStep::TAction::Run;
    step.Program = program;
    step.Arguments = std::move(arguments);
    step.StateText = std::move(state);
    return step;
}

bool Ends(const TStep &step)
{
    return step.Action == TStep::TAction::Run || !step.Failure.isEmpty() || !step.Keep.isEmpty()
        || !step.Parts.isEmpty();
}

// What the stages of one file share.
struct TContext
{
    explicit TContext(const TPlanInput &input)
        : In(input)
    { }

    TPlanInput In;
    // The length of what is converted: the input's duration, or its range's
    // length in it; nothing when unknown.
    std::optional<double> Duration;
    // The sound's filter, once its loudness is measured.
    QString AudioFilter;
    // What the user should know of the output, told at the plan's end.
    QString Note;
    // The sound is AMR-NB, made apart and taken as it is into the runs that
    // make the output; Sound is empty when the input has none.
    bool SoundApart = false;
    QString Sound;
    TWorkFolder Folder;

    // The encoder's arguments that read the input (its range only).
    QStringList ReadInput() const
    {
        return RangeInputOptions(In.Range) + QStringList { u"-i"_s, In.Input }
        + RangeOutputOptions(In.Range, In.Profile.FrameRate());
    }

    // The plan's folder, made on first need; empty with `error` set when it
    // cannot be.
    QString InFolder(const QString &name, QString *error)
    {
        if (!Folder.IsValid()) {
            int code = 0;
            Folder = TWorkFolder::Create(QDir::tempPath(), FitFolderPrefix.toString(), &code);
            if (!Folder.IsValid()) {
                *error = u"no temporary folder for the encoder's files: "_s + qt_error_string(code);
                return QString();
            }
        }
        return Folder.FilePath(name);
    }
};

// One stage of a plan: its first run (or Done when there is nothing to do),
// the run after each, and how much of the file's work it is.
class TStage
{
public:
    virtual ~TStage() = default;
    virtual TStep Start(TContext &context) = 0;
    virtual TStep Next(TContext &, const TRunEnd &) { return {}; }
    virtual bool NeedsDuration() const { return false; }
    // Its work in lengths of the input, and the seconds of it that `run`
    // has done (`length`: the input's).
    virtual double Weight() const = 0;
    virtual double DoneSeconds(const TEncoderProgress &run, double length) const
    {
        return std::clamp(run.DoneSeconds, 0.0, length) * Weight();
    }
    // What the bar shows when the stage is the file's only one.
    virtual TEncoderProgress Alone(const TEncoderProgress &run) const { return run; }
};

// A clip too long for its size limit: split into parts that each fit (the
// plan ends naming them, for the batch to convert each as a file of its
// own), or trimmed to its longest start that fits; either at least at the
// watchable rate, and cut at a scene change, else at a key frame, near
// where the lengths say (a run of the encoder looks at the few seconds
// around each cut). A clip that fits whole goes on as it is.
class TFitLength final : public TStage
{
public:
    TFitLength(const TXMLProfileType &profile, qint64 limit, TTooLong choice)
        : m_rules(FitRulesOf(profile, limit))
        , m_choice(choice)
    { }

    bool NeedsDuration() const override { return true; }
    TStep Start(TContext &context) override;
    TStep Next(TContext &context, const TRunEnd &ended) override;
    // Each look decodes a few seconds, at about half the cost of encoding
    // them; in lengths of the clip.
    double Weight() const override
    {
        return m_length > 0 ? 0.5 * double(m_targets.size()) * Window() / m_length : 0;
    }
    double DoneSeconds(const TEncoderProgress &run, double length) const override
    {
        const double looks = std::max(double(m_targets.size()), 1.0);
        const double done = double(m_cuts.size()) + std::clamp(run.DoneSeconds / Window(), 0.0, 1.0);
        return Weight() * length * std::min(done, looks) / looks;
    }

private:
    // How far from where the lengths say a part may be cut, either way; and
    // how far before the longest start that fits a trimmed clip may end.
    static constexpr double SplitWindow = 3;
    static constexpr double TrimWindow = 5;

    TStep LookNear(const TContext &context);
    TStep Cut(TContext &context);
    double Window() const { return m_choice == TTooLong::Split ? 2 * SplitWindow : TrimWindow; }

    TFitRules m_rules;
    TTooLong m_choice;
    // The clip's length, where its cuts should go and where they went, in
    // seconds from its start.
    double m_length = 0;
    QList<double> m_targets;
    QList<double> m_cuts;
    // The stretch the run under way looks at.
    double m_from = 0;
};

TStep TFitLength::Start(TContext &context)
{
    if (!context.Duration || *context.Duration <= 0
        || m_rules.FirstVideoRate(*context.Duration) >= m_rules.LowestVideoRate)
        return {};
    m_length = *context.Duration;
    const QString limit = DecimalSizeText(m_rules.Limit);
    if (m_choice == TTooLong::Split) {
        const int parts = m_rules.PartsFor(m_length);
        if (parts == 0)
            return Failed(u"too long for %1 even in parts of a second"_s.arg(limit));
        for (int part = 1; part < parts; ++part)
            m_targets.append(m_length * part / parts);
    } else {
        const double keep = m_rules.LongestStart(m_length);
        if (keep < 1)
            return Failed(u"not even its first second fits in %1"_s.arg(limit));
        m_targets.append(keep);
    }
    return LookNear(context);
}

// A run over the stretch around the next cut, showing its scene changes
// and key frames.
TStep TFitLength::LookNear(const TContext &context)
{
    const double target = m_targets.at(m_cuts.size());
    const double earliest = m_cuts.isEmpty() ? 0 : m_cuts.constLast();
    double from = target - (m_choice == TTooLong::Split ? SplitWindow : TrimWindow);
    double to = m_choice == TTooLong::Split ? target + SplitWindow : target;
    from = std::max(from, earliest + 1);
    to = std::min(to, m_length - 1);
    const double start = context.In.Range ? context.In.Range->Start : 0;
    m_from = from;
    return Run(TStep::TProgram::Encoder,
        { u"-nostdin"_s, u"-ss"_s, QString::number(start + from, 'f', 3), u"-to"_s,
            QString::number(start + std::max(to, from), 'f', 3), u"-i"_s, context.In.Input, u"-an"_s,
            u"-sn"_s, u"-vf"_s,
            u"select='gt(scene,%1)+eq(pict_type,I)',metadata=print:key=lavfi.scene_score,showinfo"_s.arg(
                SceneChange),
            u"-f"_s, u"null"_s, u"-"_s },
        m_choice == TTooLong::Split ? u"finding where to cut"_s : u"finding where to end"_s);
}

TStep TFitLength::Next(TContext &context, const TRunEnd &ended)
{
    QList<TCutCandidate> candidates = CutCandidates(ended.Report);
    for (TCutCandidate &candidate : candidates)
        candidate.Seconds += m_from;
    const double target = m_targets.at(m_cuts.size());
    // A cut lands after the one before it and before the clip's end.
    const double earliest = m_cuts.isEmpty() ? 0 : m_cuts.constLast();
    candidates.removeIf([&](const TCutCandidate &candidate) {
        return candidate.Seconds <= earliest + 0.5 || candidate.Seconds >= m_length - 0.5
            || (m_choice == TTooLong::Trim && candidate.Seconds > target);
    });
    // On the output's frames: the frame after the cut is the first of what
    // follows, so a scene that starts there starts the part.
    const double frameRate = context.In.Profile.FrameRate() > 0 ? context.In.Profile.FrameRate() : 25;
    const double cut = ChooseCut(candidates, target, m_choice == TTooLong::Trim);
    m_cuts.append(std::ceil(cut * frameRate - 1e-6) / frameRate);
    if (m_cuts.size() < m_targets.size())
        return LookNear(context);
    return Cut(context);
}

// The cuts are known: the parts, or the start that is kept.
TStep TFitLength::Cut(TContext &context)
{
    const std::optional<TTimeRange> range = context.In.Range;
    const double start = range ? range->Start : 0;
    if (m_choice == TTooLong::Trim) {
        const double end = start + m_cuts.constFirst();
        context.Note = u"kept %1\u2013%2 of %3"_s.arg(DurationText(start), DurationText(end),
            range ? TimeRangeText(TTimeRange { start, start + m_length }) : DurationText(m_length));
        context.In.Range = TTimeRange { start, end };
        context.Duration = m_cuts.constFirst();
        return {};
    }
    TStep parts;
    double from = 0;
    for (const double cut : std::as_const(m_cuts)) {
        parts.Parts.append(TTimeRange { start + from, start + cut });
        from = cut;
    }
    parts.Parts.append(TTimeRange { start + from, range ? range->End : std::nullopt });
    return parts;
}

// The filter that measures the sound's integrated loudness as `profile`
// will carry it (its sample rate and channels).
QString MeasuringFilter(const TXMLProfileType &profile)
{
    const int channels = profile.Channel();
    const QString layout = channels == 1 ? u"mono"_s : channels == 2 ? u"stereo"_s : QString();
    QString filter = u"aresample=%1,"_s.arg(profile.Frequency());
    if (!layout.isEmpty())
        filter += u"aformat=channel_layouts=%1,"_s.arg(layout);
    return filter + u"ebur128"_s;
}

// The sound's integrated loudness, as the profile will carry it, so that
// one gain brings it to the target.
class TMeasureLoudness final : public TStage
{
public:
    TStep Start(TContext &context) override
    {
        if (!context.In.Loudness)
            return {};
        return Run(TStep::TProgram::Encoder,
            QStringList { u"-nostdin"_s } + context.ReadInput()
                + QStringList { u"-vn"_s, u"-af"_s, MeasuringFilter(context.In.Profile), u"-f"_s, u"null"_s,
                    u"-"_s },
            u"measuring the loudness"_s);
    }
    TStep Next(TContext &context, const TRunEnd &ended) override
    {
        if (const std::optional<double> measured = MeasuredLoudness(ended.Report))
            context.AudioFilter = LoudnessFilter(*context.In.Loudness - *measured);
        return {};
    }
    double Weight() const override { return 0.3; }
};

// AMR-NB sound: decoded to 8 kHz mono WAV by the encoder (its loudness
// measured on the way), brought to the target loudness, then encoded by
// orvento-amrnb. The speech codec carries noise and music a little quieter
// than it gets them: its output is measured, and the gain mended once when
// it is off by more than half a unit. An input without sound gets none.
class TAmrSound final : public TStage
{
public:
    TStep Start(TContext &context) override;
    TStep Next(TContext &context, const TRunEnd &ended) override;
    double Weight() const override { return 0.4; }
    double DoneSeconds(const TEncoderProgress &run, double length) const override
    {
        const double share = PhaseShare(m_phase);
        const double done = m_done + std::clamp(run.DoneSeconds / std::max(length, 1e-3), 0.0, 1.0) * share;
        return std::min(done, 0.95) * length * Weight();
    }

private:
    enum class TPhase { Decode, Gain, Encode, Measure };
    static double PhaseShare(TPhase phase)
    {
        switch (phase) {
        case TPhase::Decode:
            return 0.5;
        case TPhase::Encode:
            return 0.3;
        case TPhase::Gain:
        case TPhase::Measure:
            break;
        }
        return 0.1;
    }
    TStep Enter(TPhase phase, QStringList arguments, TStep::TProgram program = TStep::TProgram::Encoder)
    {
        if (phase != TPhase::Decode)
            m_done += PhaseShare(m_phase);
        m_phase = phase;
        return Run(program, std::move(arguments),
            phase == TPhase::Encode ? u"making the sound: AMR-NB"_s : u"making the sound"_s);
    }
    TStep Gain(TContext &context);
    TStep Encode(TContext &context, const QString &wav);
    TStep Encoded(TContext &context, const TRunEnd &ended);

    TPhase m_phase = TPhase::Decode;
    double m_done = 0;
    QString m_raw;
    QString m_wav;
    QString m_amr;
    // The gain towards the target, in dB, once the input is measured.
    std::optional<double> m_gain;
    bool m_mended = false;
};

TStep TAmrSound::Start(TContext &context)
{
    QString error;
    m_raw = context.InFolder(u"sound.wav"_s, &error);
    if (m_raw.isEmpty())
        return Failed(error);
    m_wav = context.Folder.FilePath(u"loud.wav"_s);
    m_amr = context.Folder.FilePath(u"sound.3gp"_s);
    QStringList arguments = QStringList { u"-nostdin"_s } + context.ReadInput() + QStringList { u"-vn"_s };
    if (context.In.Loudness)
        arguments << u"-af"_s << u"aresample=8000,aformat=channel_layouts=mono,ebur128"_s;
    arguments << u"-ar"_s << u"8000"_s << u"-ac"_s << u"1"_s << u"-f"_s << u"wav"_s << u"-y"_s << m_raw;
    return Enter(TPhase::Decode, arguments);
}

TStep TAmrSound::Next(TContext &context, const TRunEnd &ended)
{
    switch (m_phase) {
    case TPhase::Decode:
        if (QFileInfo(m_raw).size() <= 0)
            return {};
        if (context.In.Loudness) {
            if (const std::optional<double> measured = MeasuredLoudness(ended.Report)) {
                m_gain = *context.In.Loudness - *measured;
                return Gain(context);
            }
        }
        return Encode(context, m_raw);
    case TPhase::Gain:
        return Encode(context, m_wav);
    case TPhase::Encode:
        return Encoded(context, ended);
    case TPhase::Measure:
        break;
    }
    const std::optional<double> measured = MeasuredLoudness(ended.Report);
    if (measured && std::abs(*context.In.Loudness - *measured) > 0.5) {
        *m_gain += *context.In.Loudness - *measured;
        m_mended = true;
        return Gain(context);
    }
    context.Sound = m_amr;
    return {};
}

TStep TAmrSound::Gain(TContext &)
{
    return Enter(TPhase::Gain,
        { u"-nostdin"_s, u"-i"_s, m_raw, u"-af"_s, LoudnessFilter(*m_gain), u"-ar"_s, u"8000"_s, u"-ac"_s,
            u"1"_s, u"-f"_s, u"wav"_s, u"-y"_s, m_wav });
}

TStep TAmrSound::Encode(TContext &context, const QString &wav)
{
    const int rate = AmrModeRate(context.In.Profile.AudioBitRate());
    return Enter(TPhase::Encode, { QString::number(rate), wav, m_amr }, TStep::TProgram::AmrHelper);
}

// The sound is made: measured once more against the target, unless its gain
// was mended already.
TStep TAmrSound::Encoded(TContext &context, const TRunEnd &ended)
{
    if (!HasMovie(m_amr)) {
        QString said = QString::fromLocal8Bit(ended.Report).trimmed().section(u'\n', -1).trimmed();
        if (said.startsWith(u"orvento-amrnb: "_s))
            said = said.mid(15);
        return Failed(
            u"the AMR-NB sound could not be made"_s + (said.isEmpty() ? QString() : u": "_s + said));
    }
    if (!m_gain || m_mended) {
        context.Sound = m_amr;
        return {};
    }
    return Enter(TPhase::Measure,
        { u"-nostdin"_s, u"-i"_s, m_amr, u"-af"_s, u"ebur128"_s, u"-f"_s, u"null"_s, u"-"_s });
}

// The extras of a run that makes the output: the sound made apart taken
// in as it is (the picture alone when there is none), else the profile's
// sound with the loudness's filter.
TEncoderLineExtras OutputExtras(const TContext &context, const QString &output)
{
    TEncoderLineExtras extras = WorkFileExtras(output);
    QStringList sound;
    if (context.SoundApart && context.Sound.isEmpty()) {
        sound = { u"-an"_s };
    } else if (context.SoundApart) {
        extras.MoreInputs = { context.Sound };
        sound = { u"-map"_s, u"0:v:0"_s, u"-map"_s, u"1:a:0"_s, u"-c:a"_s, u"copy"_s };
    } else if (!context.AudioFilter.isEmpty()) {
        sound = { u"-af"_s, context.AudioFilter };
    }
    extras.ArgumentsBeforeOutput = sound + extras.ArgumentsBeforeOutput;
    return extras;
}

// One run of the encoder into the work file.
class TOneRun final : public TStage
{
public:
    TStep Start(TContext &context) override
    {
        TStep step;
        step.Action = TStep::TAction::Run;
        step.Extras = OutputExtras(context, context.In.WorkFile);
        return step;
    }
    double Weight() const override { return 1; }
};

// A file fitted under a size limit: a first pass, then second passes at the
// rates the search asks for, each into the plan's folder, until one try is
// kept or the fitting fails. Sound made apart counts at its exact rate.
class TFitting final : public TStage
{
public:
    TFitting(const TXMLProfileType &profile, qint64 limit)
        : m_rules(FitRulesOf(profile, limit))
        , m_level(LevelOf(profile))
    {
        m_input = m_rules.InputFor(0);
    }

    bool NeedsDuration() const override { return true; }
    TStep Start(TContext &context) override;
    TStep Next(TContext &context, const TRunEnd &ended) override;
    double Weight() const override { return m_firstPassWeight + double(m_tries.size()) + 1; }
    double DoneSeconds(const TEncoderProgress &run, double) const override { return Alone(run).DoneSeconds; }
    TEncoderProgress Alone(const TEncoderProgress &run) const override;

private:
    TStep Pass(TContext &context, int pass);
    TStep AfterSecondPass(TContext &context, const TRunEnd &ended);
    QString PassLog(const TContext &context) const { return context.Folder.FilePath(u"pass"_s); }
    QString FirstPassOutput(const TContext &context) const { return context.Folder.FilePath(u"first.3gp"_s); }
    QString TryOutput(const TContext &context, qsizetype index) const
    {
        return context.Folder.FilePath(u"try%1.3gp"_s.arg(index + 1));
    }

    TFitRules m_rules;
    std::optional<TCodecLevel> m_level;
    TFitInput m_input;
    QList<TFitTry> m_tries;
    // 0 before the first pass, then 1 for it and 2 for a second one.
    int m_pass = 0;
    // The video rate of the second pass that runs.
    double m_rate = 0;
    // How long a first pass takes against a second one: measured once both
    // have run.
    double m_firstPassWeight = 0.6;
    double m_firstPassMs = 0;
};

TStep TFitting::Start(TContext &context)
{
    const std::optional<double> duration = context.Duration;
    if (!duration || *duration <= 0) {
        return Failed(u"the input's duration cannot be read, so its output cannot be fitted under %1"_s.arg(
            DecimalSizeText(m_input.Limit)));
    }
    m_input = m_rules.InputFor(*duration);
    if (context.SoundApart) {
        // The sound is made: its rate is what it is.
        const qint64 bytes = context.Sound.isEmpty() ? 0 : QFileInfo(context.Sound).size();
        m_input.AudioRate = double(bytes) * 8 / *duration;
        m_input.LowestAudioRate = m_input.AudioRate;
    }
    const TFitStep step = NextFitStep(m_input, m_tries);
    if (step.Action != TFitStep::TAction::Encode)
        return Failed(step.Reason);
    m_rate = step.VideoRate;
    QString error;
    if (context.InFolder(u"pass"_s, &error).isEmpty())
        return Failed(error);
    return Pass(context, 1);
}

TStep TFitting::Pass(TContext &context, int pass)
{
    TStep step;
    step.Action = TStep::TAction::Run;
    // The first pass measures the picture alone.
    const QString output = pass == 1 ? FirstPassOutput(context) : TryOutput(context, m_tries.size());
    step.Extras = pass == 1 ? WorkFileExtras(output) : OutputExtras(context, output);
    QStringList rates { u"-b:v"_s, QString::number(qint64(m_rate)), u"-pass"_s, QString::number(pass),
        u"-passlogfile"_s, PassLog(context) };
    if (pass == 1)
        rates << u"-an"_s;
    else if (!context.SoundApart)
        rates << u"-b:a"_s << QString::number(qint64(m_input.AudioRate));
    step.Extras.ArgumentsBeforeOutput = rates + step.Extras.ArgumentsBeforeOutput;
    // A target loudness of the profile's own sound: measured by the first
    // pass, which reads the clip anyway, not by a run of its own.
    if (pass == 1 && context.In.Loudness && !context.SoundApart) {
        step.Extras.SecondOutput = RangeOutputOptions(context.In.Range, context.In.Profile.FrameRate())
            + QStringList { u"-vn"_s, u"-af"_s, MeasuringFilter(context.In.Profile), u"-f"_s, u"null"_s,
                  u"-"_s };
    }
    m_pass = pass;
    if (pass == 1)
        step.StateText = u"fitting: first pass"_s;
    else if (m_tries.isEmpty())
        step.StateText = u"fitting: second pass"_s;
    else
        step.StateText = u"fitting: second pass, try %1"_s.arg(m_tries.size() + 1);
    return step;
}

TStep TFitting::Next(TContext &context, const TRunEnd &ended)
{
    if (m_pass != 1)
        return AfterSecondPass(context, ended);
    m_firstPassMs = ended.Took.count();
    QFile::remove(FirstPassOutput(context));
    if (context.In.Loudness && !context.SoundApart) {
        if (const std::optional<double> measured = MeasuredLoudness(ended.Report))
            context.AudioFilter = LoudnessFilter(*context.In.Loudness - *measured);
    }
    // No pass log: the input could not be read through; judged as any file
    // without an output.
    if (QFileInfo(PassLog(context) + u"-0.log"_s).size() <= 0)
        return {};
    return Pass(context, 2);
}

TStep TFitting::AfterSecondPass(TContext &context, const TRunEnd &ended)
{
    TFitTry done;
    done.VideoRate = m_rate;
    done.Size = QFileInfo(TryOutput(context, m_tries.size())).size();
    done.VideoBytes = EncoderReportedVideoBytes(ended.Report);
    done.RateRefused = EncoderRefusedRate(ended.Report);
    done.BestQuality = EncoderAtBestQuality(ended.Report);
    done.BreaksLevel = m_level && done.Size > 0
        && !LevelStreamBreachOf(TryOutput(context, m_tries.size()), *m_level).isEmpty();
    if (m_tries.isEmpty() && m_firstPassMs > 0 && ended.Took.count() > 0)
        m_firstPassWeight = std::clamp(m_firstPassMs / ended.Took.count(), 0.1, 2.0);
    m_tries.append(done);
    if (done.Size <= 0 && !done.RateRefused)
        return {};
    const TFitStep step = NextFitStep(m_input, m_tries);
    switch (step.Action) {
    case TFitStep::TAction::Encode:
        m_rate = step.VideoRate;
        if (step.AudioRate > 0)
            m_input.AudioRate = step.AudioRate;
        return Pass(context, 2);
    case TFitStep::TAction::Keep: {
        TStep kept;
        kept.Keep = TryOutput(context, step.Keep);
        return kept;
    }
    case TFitStep::TAction::Fail:
        break;
    }
    return Failed(step.Reason);
}

// Every pass counts, the first one weighted by its measured cost against a
// second one, and one more second pass than have run, as long as it runs.
TEncoderProgress TFitting::Alone(const TEncoderProgress &run) const
{
    TEncoderProgress shown;
    const double seconds = m_input.DurationSeconds;
    const double secondPasses = double(m_tries.size()) + 1;
    shown.TotalSeconds = seconds * (m_firstPassWeight + secondPasses);
    const double passDone = std::clamp(run.DoneSeconds, 0.0, seconds);
    if (m_pass == 1)
        shown.DoneSeconds = passDone * m_firstPassWeight;
    else if (m_pass == 2)
        shown.DoneSeconds = seconds * (m_firstPassWeight + double(m_tries.size())) + passDone;
    return shown;
}

// The stages of a file, one after the other.
class TStagedPlan final : public TEncodePlan
{
public:
    TStagedPlan(const TPlanInput &input, std::vector<std::unique_ptr<TStage>> stages, bool soundApart)
        : m_context(input)
        , m_stages(std::move(stages))
    {
        m_context.SoundApart = soundApart;
    }

    bool NeedsDuration() const override
    {
        return std::any_of(
            m_stages.begin(), m_stages.end(), [](const auto &stage) { return stage->NeedsDuration(); });
    }
    TStep First(std::optional<double> duration) override
    {
        const std::optional<TTimeRange> &range = m_context.In.Range;
        if (range && duration && range->Start >= *duration) {
            return Failed(u"the range starts at %1, after the clip's end at %2"_s.arg(
                DurationText(range->Start), DurationText(*duration)));
        }
        m_context.Duration = range ? range->LengthIn(duration) : duration;
        return ReadingTheRange(Enter(0));
    }
    TStep Next(const TRunEnd &ended) override
    {
        const TStep step = m_stages[m_current]->Next(m_context, ended);
        return ReadingTheRange(Ends(step) ? step : Enter(m_current + 1));
    }
    TEncoderProgress Shown(const TEncoderProgress &run) const override;
    qint64 SizeLimit() const override { return m_context.In.SizeLimit; }
    std::optional<TTimeRange> Range() const override { return m_context.In.Range; }
    qsizetype ReportBytes() const override { return ReportTail; }

private:
    // A run of the profile's line reads the input's range only; the plan's
    // end tells what the user should know.
    TStep ReadingTheRange(TStep step) const
    {
        if (step.Action == TStep::TAction::Run && step.Program == TStep::TProgram::ProfileLine) {
            step.Extras.InputOptions = RangeInputOptions(m_context.In.Range);
            step.Extras.ArgumentsBeforeOutput
                = RangeOutputOptions(m_context.In.Range, m_context.In.Profile.FrameRate())
                + step.Extras.ArgumentsBeforeOutput;
        }
        if (step.Action == TStep::TAction::Done)
            step.Note = m_context.Note;
        return step;
    }

    TStep Enter(std::size_t stage)
    {
        for (m_current = stage; m_current < m_stages.size(); ++m_current) {
            const TStep step = m_stages[m_current]->Start(m_context);
            if (Ends(step))
                return step;
        }
        m_current = m_stages.size() - 1;
        return {};
    }

    TContext m_context;
    std::vector<std::unique_ptr<TStage>> m_stages;
    std::size_t m_current = 0;
};

// One stage shows as it does alone; several count each stage's share of
// the work, in lengths of the input.
TEncoderProgress TStagedPlan::Shown(const TEncoderProgress &given) const
{
    // The encoder says how long the input is; of a range, it reads less.
    TEncoderProgress run = given;
    if (m_context.In.Range && m_context.Duration)
        run.TotalSeconds = *m_context.Duration;
    else if (m_context.In.Range && run.TotalSeconds > 0)
        run.TotalSeconds = std::max(run.TotalSeconds - m_context.In.Range->Start, 0.0);
    if (m_stages.size() == 1)
        return m_stages.front()->Alone(run);
    const double length = m_context.Duration.value_or(std::max(run.TotalSeconds, 0.0));
    TEncoderProgress shown;
    for (std::size_t i = 0; i < m_stages.size(); ++i) {
        shown.TotalSeconds += m_stages[i]->Weight() * length;
        if (i < m_current)
            shown.DoneSeconds += m_stages[i]->Weight() * length;
    }
    shown.DoneSeconds += m_stages[m_current]->DoneSeconds(run, length);
    return shown;
}

} // namespace

TEncoderLineExtras WorkFileExtras(const QString &workFile)
{
    TEncoderLineExtras extras;
    extras.ArgumentsBeforeOutput = { u"-f"_s, u"3gp"_s, u"-y"_s };
    extras.Output = workFile;
    return extras;
}

std::unique_ptr<TEncodePlan> MakeEncodePlan(const TPlanInput &input)
{
    const bool soundApart = input.Profile.AudioFormat() == u"amr_nb"_s;
    std::vector<std::unique_ptr<TStage>> stages;
    // How much of the clip is made goes first: the sound is made of that.
    if (input.SizeLimit > 0 && input.TooLong != TTooLong::Fail)
        stages.push_back(std::make_unique<TFitLength>(input.Profile, input.SizeLimit, input.TooLong));
    // AMR-NB sound is measured as it is decoded, a fitted output's in its
    // first pass.
    if (input.Loudness && !soundApart && input.SizeLimit <= 0)
        stages.push_back(std::make_unique<TMeasureLoudness>());
    if (soundApart)
        stages.push_back(std::make_unique<TAmrSound>());
    if (input.SizeLimit > 0)
        stages.push_back(std::make_unique<TFitting>(input.Profile, input.SizeLimit));
    else
        stages.push_back(std::make_unique<TOneRun>());
    return std::make_unique<TStagedPlan>(input, std::move(stages), soundApart);
}

QList<TCutCandidate> CutCandidates(const QByteArray &report)
{
    static const QRegularExpression score(u"lavfi\\.scene_score=([0-9.]+)"_s);
    static const QRegularExpression shown(
        u"Parsed_showinfo_\\d+ @ [^\\]]*\\] n:\\s*\\d+ pts:\\s*-?\\d+ pts_time:(-?[0-9.]+).*iskey:(\\d)"_s);
    QList<TCutCandidate> candidates;
    double scene = 0;
    // The encoder's progress lines end in a carriage return, the filters'
    // in a line break.
    const QString text = QString::fromLatin1(report).replace(u'\r', u'\n');
    for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts)) {
        if (const QRegularExpressionMatch found = score.match(line); found.hasMatch()) {
            scene = found.captured(1).toDouble();
        } else if (const QRegularExpressionMatch frame = shown.match(line); frame.hasMatch()) {
            candidates.append({ frame.captured(1).toDouble(), frame.captured(2) == u"1"_s, scene });
            scene = 0;
        }
    }
    return candidates;
}

double ChooseCut(const QList<TCutCandidate> &candidates, double target, bool latest)
{
    const auto best = [&](auto &&suits) -> std::optional<double> {
        std::optional<double> chosen;
        for (const TCutCandidate &candidate : candidates) {
            if (!suits(candidate))
                continue;
            const bool better = !chosen
                || (latest ? candidate.Seconds > *chosen
                           : std::abs(candidate.Seconds - target) < std::abs(*chosen - target));
            if (better)
                chosen = candidate.Seconds;
        }
        return chosen;
    };
    if (const std::optional<double> scene
        = best([](const TCutCandidate &candidate) { return candidate.Scene >= SceneChange; }))
        return *scene;
    if (const std::optional<double> key = best([](const TCutCandidate &candidate) { return candidate.Key; }))
        return *key;
    return target;
}

QStringList RangeInputOptions(const std::optional<TTimeRange> &range)
{
    if (range && range->Start > 0)
        return { u"-ss"_s, QString::number(range->Start, 'f', 6) };
    return {};
}

QStringList RangeOutputOptions(const std::optional<TTimeRange> &range, double frameRate)
{
    if (!range || !range->End)
        return {};
    const double halfFrame = frameRate > 0 ? 0.5 / frameRate : 0;
    return { u"-t"_s, QString::number(std::max(*range->End - range->Start - halfFrame, 0.0), 'f', 6) };
}

std::optional<double> MeasuredLoudness(const QByteArray &report)
{
    static const QRegularExpression integrated(u"Integrated loudness:\\s*I:\\s*(-?[0-9.]+|-inf) LUFS"_s);
    const QString text = QString::fromLatin1(report);
    QRegularExpressionMatch last;
    for (const QRegularExpressionMatch &match : integrated.globalMatch(text))
        last = match;
    bool ok = false;
    const double value = last.hasMatch() ? last.captured(1).toDouble(&ok) : 0;
    // Silence measures -70 LUFS or nothing: no gain makes it speech.
    if (!ok || value <= -70)
        return std::nullopt;
    return value;
}

QString LoudnessFilter(double gain)
{
    return u"volume=%1dB,alimiter=limit=0.84:level=0:latency=1"_s.arg(QString::number(gain, 'f', 2));
}

int SweepStaleFitFolders()
{
    return SweepStaleWorkFolders(QDir::tempPath(), FitFolderPrefix.toString());
}
