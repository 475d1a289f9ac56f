#include "qualityscore.h"

#include <algorithm>
#include <cmath>
#include <QProcess>
#include <QRegularExpression>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {
QString Seconds(double seconds)
{
    return QString::number(std::max(seconds, 0.0), 'f', 6);
}

// The reference of one stretch: the input as the encoder made it, from 0.
QString Reference(const TQualitySetup &setup, int input)
{
    return u"[%1:v]%2,fps=%3,format=yuv420p,setpts=PTS-STARTPTS"_s.arg(input).arg(
        setup.PictureFilter, QString::number(setup.FrameRate, 'f', 6));
}

QString Output(int input)
{
    return u"[%1:v]format=yuv420p,setpts=PTS-STARTPTS"_s.arg(input);
}
} // namespace

QStringList QualityArguments(const TQualitySetup &setup)
{
    const double start = setup.Range ? setup.Range->Start : 0;
    QStringList arguments { u"-nostdin"_s, u"-hide_banner"_s, u"-nostats"_s };
    QString graph;
    if (setup.Seconds <= QualityWholeUpTo) {
        arguments << u"-i"_s << u"file:"_s + setup.Output;
        if (start > 0)
            arguments << u"-ss"_s << Seconds(start);
        arguments << u"-t"_s << Seconds(setup.Seconds) << u"-i"_s << u"file:"_s + setup.Input;
        graph = Output(0) + u"[o];"_s + Reference(setup, 1) + u"[r];[o][r]ssim"_s;
    } else {
        // Samples on the output's frames, evenly spread, each read from
        // where it starts.
        const double frame = setup.FrameRate > 0 ? 1 / setup.FrameRate : 0.04;
        QString outputs;
        QString references;
        for (int sample = 0; sample < QualitySamples; ++sample) {
            const double middle = (sample + 0.5) * setup.Seconds / QualitySamples;
            const double at = std::round((middle - QualitySampleSeconds / 2) / frame) * frame;
            arguments << u"-ss"_s << Seconds(at) << u"-t"_s << Seconds(QualitySampleSeconds) << u"-i"_s
                      << u"file:"_s + setup.Output;
            arguments << u"-ss"_s << Seconds(start + at) << u"-t"_s << Seconds(QualitySampleSeconds)
                      << u"-i"_s << u"file:"_s + setup.Input;
            graph += Output(2 * sample) + u"[o%1];"_s.arg(sample) + Reference(setup, 2 * sample + 1)
                + u"[r%1];"_s.arg(sample);
            outputs += u"[o%1]"_s.arg(sample);
            references += u"[r%1]"_s.arg(sample);
        }
        graph += outputs + u"concat=n=%1:v=1:a=0[o];"_s.arg(QualitySamples) + references
            + u"concat=n=%1:v=1:a=0[r];[o][r]ssim"_s.arg(QualitySamples);
    }
    arguments << u"-filter_complex"_s << graph << u"-f"_s << u"null"_s << u"-"_s;
    return arguments;
}

std::optional<double> SsimOf(const QByteArray &report)
{
    static const QRegularExpression all(u"SSIM Y:.* All:([0-9.]+) "_s);
    QRegularExpressionMatch last;
    for (const QRegularExpressionMatch &match : all.globalMatch(QString::fromLatin1(report)))
        last = match;
    bool ok = false;
    const double score = last.hasMatch() ? last.captured(1).toDouble(&ok) : 0;
    if (!ok || score < 0 || score > 1)
        return std::nullopt;
    return score;
}

QString QualityWord(double score)
{
    if (score >= QualityGood)
        return u"good"_s;
    return score >= QualityFair ? u"fair"_s : u"poor"_s;
}

QString QualityText(double score)
{
    return u"picture: %1, %2"_s.arg(QString::number(score, 'f', 2), QualityWord(score));
}

std::optional<TPartsAdvice> PartsAdvice(double score, double exponent, int parts)
{
    constexpr int MostParts = 20;
    if (score >= QualityFair || score <= 0 || exponent <= 0 || parts < 1)
        return std::nullopt;
    // Each of n parts of a clip now in k gets n / k times the rate.
    for (int more = parts + 1; more <= std::max(MostParts, 2 * parts); ++more) {
        const double predicted = 1 - (1 - score) * std::pow(double(more) / parts, -exponent);
        if (predicted >= QualityFair)
            return TPartsAdvice { more, predicted };
    }
    return std::nullopt;
}

double ScoreExponent(const QList<double> &rates, const QList<double> &scores)
{
    constexpr double Default = 0.5;
    qsizetype low = -1;
    qsizetype high = -1;
    for (qsizetype i = 0; i < std::min(rates.size(), scores.size()); ++i) {
        if (rates.at(i) <= 0 || scores.at(i) >= 1)
            continue;
        if (low < 0 || rates.at(i) < rates.at(low))
            low = i;
        if (high < 0 || rates.at(i) > rates.at(high))
            high = i;
    }
    // Rates that differ by less than half give no slope worth trusting.
    if (low < 0 || rates.at(high) < rates.at(low) * 1.5)
        return Default;
    const double slope = -(std::log(1 - scores.at(high)) - std::log(1 - scores.at(low)))
        / (std::log(rates.at(high)) - std::log(rates.at(low)));
    return slope > 0.05 && slope < 3 ? slope : Default;
}

TQualityMeasure::TQualityMeasure(TQualitySetup setup, QObject *parent)
    : QObject(parent)
    , m_setup(std::move(setup))
{ }

TQualityMeasure::~TQualityMeasure()
{
    Kill();
}

void TQualityMeasure::Start()
{
    auto *encoder = new QProcess(this);
    m_encoder = encoder;
    encoder->setStandardInputFile(QProcess::nullDevice());
    encoder->setProcessChannelMode(QProcess::MergedChannels);
    // The next file's encoder goes first.
    encoder->setChildProcessModifier([] { setpriority(PRIO_PROCESS, 0, 19); });
    connect(encoder, &QProcess::finished, this, [this, encoder](int code, QProcess::ExitStatus status) {
        const QByteArray report = encoder->readAll();
        encoder->deleteLater();
        if (m_encoder != encoder)
            return;
        m_encoder = nullptr;
        const std::optional<double> score = SsimOf(report);
        QString why;
        if (!score) {
            const QString said = QString::fromLocal8Bit(report).trimmed().section(u'\n', -1).trimmed();
            why = status != QProcess::NormalExit || code != 0
                ? u"the picture could not be compared: "_s + (said.isEmpty() ? u"the encoder failed"_s : said)
                : u"the picture could not be compared"_s;
        }
        Q_EMIT Measured(score, why);
    });
    connect(encoder, &QProcess::errorOccurred, this, [this, encoder](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || m_encoder != encoder)
            return;
        m_encoder = nullptr;
        encoder->deleteLater();
        Q_EMIT Measured(std::nullopt, u"the picture could not be compared: the encoder cannot start"_s);
    });
    encoder->start(m_setup.Encoder, QualityArguments(m_setup));
}

void TQualityMeasure::Kill()
{
    if (!m_encoder)
        return;
    QProcess *encoder = m_encoder;
    m_encoder = nullptr;
    encoder->disconnect(this);
    encoder->kill();
    encoder->waitForFinished(2000);
    encoder->deleteLater();
}

bool TQualityMeasure::IsRunning() const
{
    return m_encoder != nullptr;
}

void TQualityQueue::Add(int row, const QList<TQualitySetup> &setups)
{
    TRow &measured = m_rows[row];
    measured = TRow();
    measured.Pending = int(setups.size());
    for (const TQualitySetup &setup : setups)
        m_waiting.emplace_back(row, setup);
}

void TQualityQueue::StartWaiting(std::optional<int> slots)
{
    int free = slots.value_or(int(m_waiting.size()));
    while (free > 0 && !m_waiting.empty()) {
        const auto [row, setup] = m_waiting.front();
        m_waiting.erase(m_waiting.begin());
        auto measure = std::make_unique<TQualityMeasure>(setup);
        TQualityMeasure *started = measure.get();
        connect(started, &TQualityMeasure::Measured, this,
            [this, started, row](
                std::optional<double> score, const QString &why) { Measured(started, row, score, why); });
        m_running.emplace_back(row, std::move(measure));
        started->Start();
        --free;
    }
}

int TQualityQueue::Running() const
{
    return int(m_running.size());
}

void TQualityQueue::Measured(
    TQualityMeasure *measure, int row, std::optional<double> score, const QString &why)
{
    // Destroyed from the event loop, not inside its own signal.
    for (auto it = m_running.begin(); it != m_running.end(); ++it) {
        if (it->second.get() == measure) {
            it->second.release()->deleteLater();
            m_running.erase(it);
            break;
        }
    }
    TRow &measured = m_rows[row];
    --measured.Pending;
    if (score) {
        measured.Sum += *score;
        ++measured.Scored;
    } else if (measured.Why.isEmpty()) {
        measured.Why = why;
    }
    if (measured.Pending == 0) {
        const TRow done = measured;
        m_rows.erase(row);
        if (!done.Why.isEmpty() || done.Scored == 0)
            Q_EMIT RowMeasured(row, std::nullopt, done.Why);
        else
            Q_EMIT RowMeasured(row, done.Sum / done.Scored, QString());
    }
    Q_EMIT Freed();
}

void TQualityQueue::Clear()
{
    m_waiting.clear();
    for (auto &[row, measure] : m_running)
        measure->Kill();
    m_running.clear();
    m_rows.clear();
}
