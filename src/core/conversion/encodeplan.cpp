#include "encodeplan.h"

#include "base/orventoerror.h"
#include "base/sizetext.h"

#include <algorithm>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// One run of the encoder, straight into the work file.
class TSingleRun final : public TEncodePlan
{
public:
    explicit TSingleRun(QString workFile)
        : m_workFile(std::move(workFile))
    { }

    bool NeedsDuration() const override { return false; }
    TStep First(std::optional<double>) override
    {
        TStep step;
        step.Action = TStep::TAction::Run;
        step.Extras = WorkFileExtras(m_workFile);
        return step;
    }
    TStep Next(const TRunEnd &) override { return {}; }
    TEncoderProgress Shown(const TEncoderProgress &run) const override { return run; }

private:
    QString m_workFile;
};

// What a pass prints that is kept for its verdict: the sizes come last.
constexpr qsizetype FitReportBytes = 8192;

// A file fitted under a size limit: a first pass, then second passes at the
// rates the search asks for, each into the plan's own folder, until one try
// is kept or the fitting fails. The folder, with the encoder's pass log and
// every try, goes with the plan.
class TFitting final : public TEncodePlan
{
public:
    TFitting(const TXMLProfileType &profile, qint64 limit)
        : m_frequency(profile.Frequency())
        , m_channels(profile.Channel())
    {
        m_input.Limit = limit;
        m_input.LowestAudioRate = FitLowestAudioRate(m_channels);
        m_input.LowestVideoRate = FitLowestVideoRate(profile.Width(), profile.Height(), profile.FrameRate());
    }

    bool NeedsDuration() const override { return true; }
    TStep First(std::optional<double> duration) override;
    TStep Next(const TRunEnd &ended) override;
    TEncoderProgress Shown(const TEncoderProgress &run) const override;
    qint64 SizeLimit() const override { return m_input.Limit; }
    qsizetype ReportBytes() const override { return FitReportBytes; }

private:
    TStep Pass(int pass);
    TStep AfterSecondPass(const TRunEnd &ended);
    static TStep Failed(const QString &reason)
    {
        TStep step;
        step.Failure = reason;
        return step;
    }

    QString PassLog() const { return m_folder.FilePath(u"pass"_s); }
    QString FirstPassOutput() const { return m_folder.FilePath(u"first.3gp"_s); }
    QString TryOutput(qsizetype index) const { return m_folder.FilePath(u"try%1.3gp"_s.arg(index + 1)); }

    // The profile's sound, for the audio's rate once the duration is known.
    int m_frequency = 0;
    int m_channels = 0;
    TFitInput m_input;
    QList<TFitTry> m_tries;
    TWorkFolder m_folder;
    // 0 before the first pass, then 1 for it and 2 for a second one.
    int m_pass = 0;
    // The video rate of the second pass that runs.
    double m_rate = 0;
    // How long a first pass takes against a second one: measured once both
    // have run.
    double m_firstPassWeight = 0.6;
    double m_firstPassMs = 0;
};

TEncodePlan::TStep TFitting::First(std::optional<double> duration)
{
    if (!duration || *duration <= 0) {
        return Failed(u"the input's duration cannot be read, so its output cannot be fitted under %1"_s.arg(
            DecimalSizeText(m_input.Limit)));
    }
    m_input.DurationSeconds = *duration;
    m_input.AudioRate = FitAudioRate(m_input.Limit, *duration, m_frequency, m_channels);
    const TFitStep step = NextFitStep(m_input, m_tries);
    if (step.Action != TFitStep::TAction::Encode)
        return Failed(step.Reason);
    m_rate = step.VideoRate;
    int error = 0;
    m_folder = TWorkFolder::Create(QDir::tempPath(), FitFolderPrefix.toString(), &error);
    if (!m_folder.IsValid())
        return Failed(u"no temporary folder for the passes: "_s + qt_error_string(error));
    return Pass(1);
}

TEncodePlan::TStep TFitting::Pass(int pass)
{
    TStep step;
    step.Action = TStep::TAction::Run;
    step.Extras.ArgumentsBeforeOutput = { u"-b:v"_s, QString::number(qint64(m_rate)), u"-b:a"_s,
        QString::number(qint64(m_input.AudioRate)), u"-pass"_s, QString::number(pass), u"-passlogfile"_s,
        PassLog(), u"-y"_s };
    if (pass == 1)
        step.Extras.ArgumentsBeforeOutput << u"-an"_s;
    step.Extras.Output = pass == 1 ? FirstPassOutput() : TryOutput(m_tries.size());
    m_pass = pass;
    if (pass == 1)
        step.StateText = u"fitting: first pass"_s;
    else if (m_tries.isEmpty())
        step.StateText = u"fitting: second pass"_s;
    else
        step.StateText = u"fitting: second pass, try %1"_s.arg(m_tries.size() + 1);
    return step;
}

TEncodePlan::TStep TFitting::Next(const TRunEnd &ended)
{
    if (m_pass != 1)
        return AfterSecondPass(ended);
    m_firstPassMs = ended.Took.count();
    QFile::remove(FirstPassOutput());
    // No pass log: the input could not be read through; judged as any file
    // without an output.
    if (QFileInfo(PassLog() + u"-0.log"_s).size() <= 0)
        return {};
    return Pass(2);
}

TEncodePlan::TStep TFitting::AfterSecondPass(const TRunEnd &ended)
{
    TFitTry done;
    done.VideoRate = m_rate;
    done.Size = QFileInfo(TryOutput(m_tries.size())).size();
    done.VideoBytes = EncoderReportedVideoBytes(ended.Report);
    done.RateRefused = EncoderRefusedRate(ended.Report);
    done.BestQuality = EncoderAtBestQuality(ended.Report);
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
        return Pass(2);
    case TFitStep::TAction::Keep: {
        TStep kept;
        kept.Keep = TryOutput(step.Keep);
        return kept;
    }
    case TFitStep::TAction::Fail:
        break;
    }
    return Failed(step.Reason);
}

// Every pass counts, the first one weighted by its measured cost against a
// second one, and one more second pass than have run, as long as it runs.
TEncoderProgress TFitting::Shown(const TEncoderProgress &run) const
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

} // namespace

TEncoderLineExtras WorkFileExtras(const QString &workFile)
{
    TEncoderLineExtras extras;
    extras.ArgumentsBeforeOutput = { u"-f"_s, u"3gp"_s, u"-y"_s };
    extras.Output = workFile;
    return extras;
}

std::unique_ptr<TEncodePlan> MakeEncodePlan(
    const TXMLProfileType &profile, qint64 sizeLimit, const QString &workFile)
{
    if (sizeLimit > 0)
        return std::make_unique<TFitting>(profile, sizeLimit);
    return std::make_unique<TSingleRun>(workFile);
}

int SweepStaleFitFolders()
{
    return SweepStaleWorkFolders(QDir::tempPath(), FitFolderPrefix.toString());
}
