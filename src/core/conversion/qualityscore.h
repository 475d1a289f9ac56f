#pragma once

#include "core/filelist/fileitem.h"

#include <map>
#include <memory>
#include <optional>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <vector>

class QProcess;

// How good an output's picture is: its structural similarity (SSIM, the
// encoder's ssim filter) to its input made as the encoder made it, from 0
// to 1. The reference is made by the encoder itself with the profile's own
// picture arguments (size, shape, padding, and its frame rate, whose choice
// of frames depends on where the run began), so the whole clip is compared:
// a reference made apart from the encoder's run, or in samples that begin
// elsewhere, shows other frames and costs a moving picture a tenth of its
// score.

// What a measure compares.
struct TQualitySetup
{
    // The encoder, the output, and the input with the stretch of it the
    // output holds.
    QString Encoder;
    QString Output;
    QString Input;
    std::optional<TTimeRange> Range;
    // The encoder's picture arguments of the profile (PictureArgumentsOf)
    // and its frame rate.
    QStringList PictureArguments;
    double FrameRate = 0;
    // The output's length in seconds.
    double Seconds = 0;
};

// The arguments of the measure's two encoder runs (every file one
// argument): the first writes the reference to its standard output, the
// second reads it from its standard input beside the output and reports
// the score in its last "SSIM ... All:" line.
QStringList QualityReferenceArguments(const TQualitySetup &setup);
QStringList QualityCompareArguments(const TQualitySetup &setup);
// The score in the encoder's report; nothing when it has none.
std::optional<double> SsimOf(const QByteArray &report);

// "good" from 0.95 on, "fair" from 0.85, "poor" below, by the score
// rounded to the two places that QualityText shows.
QString QualityWord(double score);
inline constexpr double QualityGood = 0.95;
inline constexpr double QualityFair = 0.85;
// "picture: 0.93, fair".
QString QualityText(double score);

// A fitted output that scores poor, of a clip in `parts` parts (1: whole):
// how many parts of its clip would each score at least fair, and about
// what, when the score's shortfall shrinks as a power `exponent` of the
// picture's rate (measured by the batch on outputs of other rates, else
// 0.5); nothing when more parts would not help.
struct TPartsAdvice
{
    int Parts = 0;
    double Score = 0;
};
std::optional<TPartsAdvice> PartsAdvice(double score, double exponent, int parts = 1);
// The exponent that outputs' scores (`scores`) at their picture rates
// (`rates`, bits a second) follow: from the two that lie furthest apart in
// rate, 0.5 when no two differ enough.
double ScoreExponent(const QList<double> &rates, const QList<double> &scores);

// One measure, run by the encoder as two child processes joined by a pipe
// (no shell; every file one argument) at the lowest priority. Measured
// follows once, from the event loop: the score, or nothing with why (the
// output could not be read, the encoder failed). Kill ends both at once and
// tells nothing.
// GUI thread (or one thread with an event loop) only.
class TQualityMeasure final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TQualityMeasure)

public:
    explicit TQualityMeasure(TQualitySetup setup, QObject *parent = nullptr);
    ~TQualityMeasure() override;

    void Start();
    void Kill();
    bool IsRunning() const;

Q_SIGNALS:
    void Measured(std::optional<double> score, const QString &why);

private:
    void Ended(const QByteArray &report, int code, bool crashed);

    TQualitySetup m_setup;
    QPointer<QProcess> m_reference;
    QPointer<QProcess> m_compare;
};

// The measures of a batch, a row's outputs each (a file in parts has one a
// part): those that wait and those that run. A row's score is the mean of
// its outputs' scores, told once all of them are in (RowMeasured, with the
// row's text: "picture: 0.72, poor at 300 KB; 4 parts would each score
// about 0.86" for an output fitted under a size limit that came out poor,
// from the scores this batch measured at other rates of the profile); a
// row one of whose outputs could not be measured has none, and says why.
class TQualityQueue final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TQualityQueue)

public:
    explicit TQualityQueue(QObject *parent = nullptr)
        : QObject(parent)
    { }

    // A new batch: its floor, and nothing measured yet.
    void Start(double floor);
    // The row's outputs, converted with the profile named `profile` under
    // the size limit `limit` (0: none).
    void Add(int row, const QList<TQualitySetup> &setups, const QString &profile, qint64 limit);
    // Starts the measures that wait: all of them (nothing: they run beside
    // the encoders), or at most `slots` more.
    void StartWaiting(std::optional<int> slots);
    int Running() const;
    bool IsIdle() const { return m_waiting.empty() && m_running.empty(); }
    // The batch is over however it ended: every measure ends, nothing more
    // is told; the rows that waited for a score, in order.
    QList<int> Clear();

Q_SIGNALS:
    void RowMeasured(int row, std::optional<double> score, const QString &text, bool belowFloor);
    // A measure has ended (after its row's news, if any): another may run.
    void Freed();

private:
    struct TRow
    {
        QString Profile;
        qint64 Limit = 0;
        int Outputs = 0;
        double Rate = 0;
        int Pending = 0;
        double Sum = 0;
        int Scored = 0;
        QString Why;
    };
    void Measured(TQualityMeasure *measure, int row, std::optional<double> score, const QString &why);
    QString ScoreText(const TRow &row, double score);

    double m_floor = QualityFair;
    std::vector<std::pair<int, TQualitySetup>> m_waiting;
    std::vector<std::pair<int, std::unique_ptr<TQualityMeasure>>> m_running;
    std::map<int, TRow> m_rows;
    // The picture rates and scores of the rows measured, by profile.
    std::map<QString, std::pair<QList<double>, QList<double>>> m_rates;
};
