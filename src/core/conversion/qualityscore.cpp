/*
 * Measures how closely converted clips resemble their inputs, as an SSIM score from 0 to 1, and
 * puts the result into words. TQualityMeasure handles one output with two encoder processes: one
 * decodes the input into raw frames, the other reads them through a pipe and compares them with
 * the output. TQualityQueue collects the measures of each row, averages their scores and may
 * advise cutting the clip into more parts. Its Start comes before the batch's first Add,
 * StartWaiting launches what waits, and the Freed signal tells that a measure has ended.
 */
#include "qualityscore.h"

#include "base/sizetext.h"
#include "encodeplan.h"

#include <algorithm>
#include <cmath>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

QStringList QualityReferenceArguments(const TQualitySetup &setup)
{
    QStringList arguments { u"-nostdin"_s, u"-hide_banner"_s, u"-nostats"_s, u"-loglevel"_s, u"error"_s };
    // Order matters: options before "-i" apply to the input, those after it to the frames written.
    // The "file:" prefix keeps a name with a colon from being read as a protocol. The nut
    // container carries the frames' timestamps along, which a bare raw stream would lose.
    arguments << RangeInputOptions(setup.Range) << u"-i"_s << u"file:"_s + setup.Input << u"-an"_s << u"-sn"_s
              << u"-dn"_s << setup.PictureArguments << RangeOutputOptions(setup.Range, setup.FrameRate)
              << u"-pix_fmt"_s << u"yuv420p"_s << u"-c:v"_s << u"rawvideo"_s << u"-f"_s << u"nut"_s
              << u"pipe:1"_s;
    return arguments;
}

QStringList QualityCompareArguments(const TQualitySetup &setup)
{
    // The output is input 0 and the piped reference input 1, as the filter's labels expect. Both
    // clocks are set to zero so that frames pair up from the first one, and shortest=1 ends the
    // comparison with the shorter clip. No log level is set here because the score is printed as
    // an ordinary log message.
    return { u"-nostdin"_s, u"-hide_banner"_s, u"-nostats"_s, u"-i"_s, u"file:"_s + setup.Output, u"-f"_s,
        u"nut"_s, u"-i"_s, u"pipe:0"_s, u"-filter_complex"_s,
        u"[0:v]format=yuv420p,setpts=PTS-STARTPTS[o];[1:v]setpts=PTS-STARTPTS[r];[o][r]ssim=shortest=1"_s,
        u"-f"_s, u"null"_s, u"-"_s };
}

std::optional<double> SsimOf(const QByteArray &report)
{
    // Picks the combined score: "SSIM Y:0.95 (13.0) ... All:0.912345 (10.57)" gives 0.912345. The
    // space at the end makes sure the number is complete.
    static const QRegularExpression all(u"SSIM Y:.* All:([0-9.]+) "_s);
    QRegularExpressionMatch last;
    for (const QRegularExpressionMatch &match : all.globalMatch(QString::fromLatin1(report)))
        last = match;
    bool ok = false;
    const double score = last.hasMatch() ? last.captured(1).toDouble(&ok) : 0;
    // ok stays false when no line matched, so a report without a score gives nothing and not 0.
    if (!ok || score < 0 || score > 1)
        return std::nullopt;
    return score;
}

QString QualityWord(double score)
{
    // By the score as it is shown, to two places: "0.85" is never poor.
    const double shown = std::round(score * 100) / 100;
    if (shown >= QualityGood)
        return u"good"_s;
    return shown >= QualityFair ? u"fair"_s : u"poor"_s;
}

QString QualityText(double score)
{
    return u"picture: %1, %2"_s.arg(QString::number(score, 'f', 2), QualityWord(score));
}

std::optional<TPartsAdvice> PartsAdvice(double score, double exponent, int parts)
{
    // The search goes to 20 parts, or to twice the present number if that is more: a clip in 15
    // parts is tried up to 30. When even that is not enough, no advice is given.
    constexpr int MostParts = 20;
    // A part count below 1 would divide by zero, and with an exponent of 0 or less more parts
    // would never raise the score.
    if (score >= QualityFair || score <= 0 || exponent <= 0 || parts < 1)
        return std::nullopt;
    // Each of n parts of a clip now in k gets n / k times the rate.
    for (int more = parts + 1; more <= std::max(MostParts, 2 * parts); ++more) {
        // The distance from a perfect score is taken to shrink as a power of the rate. With a
        // score of 0.8, exponent 0.5 and one part, two parts predict 1 - 0.2 × 0.71 = 0.86 and
        // four predict 0.9.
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
        // A rate of 0 or a perfect score has no usable logarithm below.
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
    // The slope between the lowest and the highest rate on logarithmic scales. Rates 100 and 400
    // with scores 0.8 and 0.9 halve the distance from 1 at four times the rate, which gives 0.5.
    const double slope = -(std::log(1 - scores.at(high)) - std::log(1 - scores.at(low)))
        / (std::log(rates.at(high)) - std::log(rates.at(low)));
    // A slope outside this range, also a negative one where the higher rate scored worse, falls
    // back to the default.
    return slope > 0.05 && slope < 3 ? slope : Default;
}

TQualityMeasure::TQualityMeasure(TQualitySetup setup, QObject *parent)
    : QObject(parent)
    , m_setup(std::move(setup))
{ }

TQualityMeasure::~TQualityMeasure()
{
    // Ends both processes while this object is still whole, before QObject deletes them as its
    // children.
    Kill();
}

void TQualityMeasure::Start()
{
    // The next file's encoder goes first.
    const auto lowest = [] { setpriority(PRIO_PROCESS, 0, 19); };
    auto *reference = new QProcess(this);
    auto *compare = new QProcess(this);
    m_reference = reference;
    m_compare = compare;
    reference->setStandardInputFile(QProcess::nullDevice());
    reference->setStandardErrorFile(QProcess::nullDevice());
    // The pipe between the two has to be set up before either process starts.
    reference->setStandardOutputProcess(compare);
    // The modifier runs in the child before the encoder is executed, so this program keeps its own
    // priority.
    reference->setChildProcessModifier(lowest);
    // The score is printed on standard error, and readAll() below reads standard output; merging
    // brings it there.
    compare->setProcessChannelMode(QProcess::MergedChannels);
    compare->setChildProcessModifier(lowest);
    connect(reference, &QProcess::finished, reference, &QObject::deleteLater);
    connect(compare, &QProcess::finished, this, [this, compare](int code, QProcess::ExitStatus status) {
        compare->deleteLater();
        if (m_compare != compare)
            return;
        Ended(compare->readAll(), code, status != QProcess::NormalExit);
    });
    const auto failedToStart = [this](QProcess::ProcessError error) {
        // Other errors, such as a crash, also end in finished() and are reported from there. When
        // both processes fail to start, the first report clears m_compare through Kill, so
        // Measured is not sent twice.
        if (error != QProcess::FailedToStart || !m_compare)
            return;
        Kill();
        Q_EMIT Measured(std::nullopt, u"the picture could not be compared: the encoder cannot start"_s);
    };
    connect(reference, &QProcess::errorOccurred, this, failedToStart);
    connect(compare, &QProcess::errorOccurred, this, failedToStart);
    reference->start(m_setup.Encoder, QualityReferenceArguments(m_setup));
    compare->start(m_setup.Encoder, QualityCompareArguments(m_setup));
}

// The comparing run has ended: the reference's run, if it still writes,
// ends with it.
void TQualityMeasure::Ended(const QByteArray &report, int code, bool crashed)
{
    m_compare = nullptr;
    // It has usually ended by itself; one that still writes (an input
    // longer than its output) is ended and waited for, never left behind.
    if (QProcess *reference = m_reference) {
        m_reference = nullptr;
        if (reference->state() != QProcess::NotRunning) {
            reference->kill();
            reference->waitForFinished(2000);
        }
    }
    const std::optional<double> score = SsimOf(report);
    QString why;
    if (!score) {
        // The last line of the report is used as the encoder's own explanation.
        const QString said = QString::fromLocal8Bit(report).trimmed().section(u'\n', -1).trimmed();
        why = crashed || code != 0
            ? u"the picture could not be compared: "_s + (said.isEmpty() ? u"the encoder failed"_s : said)
            : u"the picture could not be compared"_s;
    }
    Q_EMIT Measured(score, why);
}

void TQualityMeasure::Kill()
{
    for (QPointer<QProcess> *running : { &m_compare, &m_reference }) {
        QProcess *process = *running;
        *running = nullptr;
        if (!process)
            continue;
        // Disconnected before the kill, because waitForFinished() can deliver finished() and
        // Measured would then be sent for a measure that was called off.
        process->disconnect(this);
        process->kill();
        process->waitForFinished(2000);
        process->deleteLater();
    }
}

bool TQualityMeasure::IsRunning() const
{
    return m_compare != nullptr;
}

void TQualityQueue::Start(double floor)
{
    // Measures left from an earlier batch are ended, and their rates go too, so ScoreExponent
    // learns from one batch only.
    Clear();
    m_floor = floor;
    m_rates.clear();
}

void TQualityQueue::Add(int row, const QList<TQualitySetup> &setups, const QString &profile, qint64 limit)
{
    qint64 bytes = 0;
    double seconds = 0;
    for (const TQualitySetup &setup : setups) {
        // The sizes are read from disk now, so the outputs must already be in their places.
        bytes += QFileInfo(setup.Output).size();
        seconds += setup.Seconds;
    }
    TRow &measured = m_rows[row];
    measured = TRow();
    measured.Profile = profile;
    // Parts help only an output that the limit held down, not one that
    // came out well under it (the level capped it, or it needed no more).
    const bool heldDown = !setups.isEmpty() && bytes >= qint64(0.85 * double(limit) * double(setups.size()));
    // A limit of 0 turns the advice off in ScoreText. For two parts under a limit of 1,000,000
    // bytes, the outputs must reach 1,700,000 bytes together to count as held down.
    measured.Limit = heldDown ? limit : 0;
    measured.Outputs = int(setups.size());
    // Bits per second over all parts together: 1,000,000 bytes in 80 s give 100,000.
    measured.Rate = seconds > 0 ? double(bytes) * 8 / seconds : 0;
    measured.Pending = int(setups.size());
    for (const TQualitySetup &setup : setups)
        m_waiting.emplace_back(row, setup);
}

void TQualityQueue::StartWaiting(std::optional<int> slots)
{
    // Without a number of slots, everything that waits is started.
    int free = slots.value_or(int(m_waiting.size()));
    while (free > 0 && !m_waiting.empty()) {
        const auto [row, setup] = m_waiting.front();
        m_waiting.erase(m_waiting.begin());
        auto measure = std::make_unique<TQualityMeasure>(setup);
        TQualityMeasure *started = measure.get();
        connect(started, &TQualityMeasure::Measured, this,
            [this, started, row](
                std::optional<double> score, const QString &why) { Measured(started, row, score, why); });
        // Stored before Start(), so that Measured finds the entry however early the measure
        // reports.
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
        // The first reason is kept, and one part without a score leaves the whole row without one.
        measured.Why = why;
    }
    if (measured.Pending == 0) {
        // Copied because erasing the row ends the reference. The row is gone before the signal is
        // sent, so a receiver may add it again.
        const TRow done = measured;
        m_rows.erase(row);
        if (!done.Why.isEmpty() || done.Scored == 0) {
            Q_EMIT RowMeasured(row, std::nullopt, done.Why, false);
        } else {
            // Under the floor by the score as the events give it, to three
            // places.
            const double score = done.Sum / done.Scored;
            // With a floor of 0.85, an average of 0.8496 rounds to 0.850 and passes, while 0.8494
            // rounds to 0.849 and is under it.
            Q_EMIT RowMeasured(row, score, ScoreText(done, score), std::round(score * 1000) / 1000 < m_floor);
        }
    }
    Q_EMIT Freed();
}

// The row's text; the score joins the batch's others of its profile.
QString TQualityQueue::ScoreText(const TRow &row, double score)
{
    auto &[rates, scores] = m_rates[row.Profile];
    // Added before the exponent is worked out, so this row counts too. The first row of a profile
    // is a single point and gets the default exponent.
    rates.append(row.Rate);
    scores.append(score);
    QString text = QualityText(score);
    const std::optional<TPartsAdvice> advice = row.Limit > 0
        ? PartsAdvice(score, ScoreExponent(rates, scores), std::max(row.Outputs, 1))
        : std::nullopt;
    if (advice) {
        text += u" at %1; %2 parts would each score about %3"_s.arg(DecimalSizeText(row.Limit))
                    .arg(advice->Parts)
                    .arg(QString::number(advice->Score, 'f', 2));
    }
    return text;
}

QList<int> TQualityQueue::Clear()
{
    m_waiting.clear();
    // Kill sends no signal, so these rows get no RowMeasured; the returned list tells the caller
    // which results will not come.
    for (auto &[row, measure] : m_running)
        measure->Kill();
    m_running.clear();
    QList<int> rows;
    for (const auto &[row, measured] : m_rows)
        rows.append(row);
    m_rows.clear();
    return rows;
}
