#pragma once

#include "core/media/mediastreams.h"

#include <chrono>
#include <optional>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QProcess;

// The program that TMediaQuery runs: "orvento-mediainfo" in the program
// folder, unless a test points elsewhere (an empty text restores it).
QString MediaInfoHelperPath();
void SetMediaInfoHelperPath(const QString &path);

// The helpers waiting for their next reading: how many, and ending them (a
// helper waits a minute at most). Tests end them to see that nothing of
// theirs is left behind.
int IdleMediaHelpers();
void CloseIdleMediaHelpers();

// One MediaInfo reading of a file, made in a helper process
// (orvento-mediainfo) and never on the caller's thread.
//
// Why a process: MediaInfo can take minutes over a small damaged file and
// cannot be interrupted. A reading that passes its limit is given up on by
// ending its process, so that nothing keeps a core busy after it; a thread
// could only be abandoned, still working. The helper also dies with the
// program. A helper whose reading ended well waits for the next one (a few
// are kept, for a minute): a reading then costs no process start and no
// loading of MediaInfo, a few milliseconds in all.
//
// The limit is one of work, not of waiting: the helper may use `limit` of
// processor time (in whole seconds, rounded up), so whether a file can be
// read in time depends on the file, not on how busy the machine is. A
// reading that waits on something else (a stalled disk) is ended after
// WallClockLimit(limit).
//
// The outcome tells the file's answer (Read, or Unreadable: missing, not a
// regular file, not readable) from a reading that did not finish (RanOver:
// the limit; Failed: the helper could not start, crashed or wrote nonsense),
// which says nothing about the file.
//
// The query starts in its constructor and emits `finished` exactly once,
// always from the event loop (never inside the constructor). Destroying a
// query that still runs kills its helper and emits nothing; a slot that
// destroys its query must be connected queued (or use deleteLater), as the
// query is emitting. GUI thread (or any one thread with an event loop) only.
class TMediaQuery final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMediaQuery)

public:
    enum class TKind { Streams, Report };
    enum class TOutcome { Running, Read, Unreadable, RanOver, Failed };

    // A few seconds for the facts a batch needs, longer for the report the
    // user asked to see. Typical readings take a few tens of milliseconds.
    static constexpr std::chrono::milliseconds StreamsTimeLimit { 5000 };
    static constexpr std::chrono::milliseconds ReportTimeLimit { 20000 };
    static std::chrono::milliseconds WallClockLimit(std::chrono::milliseconds limit);

    TMediaQuery(TKind kind, const QString &path, std::chrono::milliseconds limit, QObject *parent = nullptr);
    ~TMediaQuery() override;

    TKind Kind() const { return m_kind; }
    const QString &Path() const { return m_path; }
    TOutcome Outcome() const { return m_outcome; }
    bool IsFinished() const { return m_outcome != TOutcome::Running; }
    // The file gave its answer: Read or Unreadable.
    bool Completed() const { return m_outcome == TOutcome::Read || m_outcome == TOutcome::Unreadable; }
    bool RanOver() const { return m_outcome == TOutcome::RanOver; }

    // The stream facts of a Streams query that read the file.
    const std::optional<TMediaStreams> &Streams() const { return m_streams; }
    // The report of a Report query that read the file.
    const std::optional<QString> &Report() const { return m_report; }

Q_SIGNALS:
    void finished();

private:
    void readOutput();
    void helperEnded(int exitCode, bool crashed);
    void giveUp(TOutcome outcome);
    void finish(TOutcome outcome);

    const TKind m_kind;
    const QString m_path;
    QProcess *m_process = nullptr;
    QTimer m_limit;
    QByteArray m_output;
    std::optional<TMediaStreams> m_streams;
    std::optional<QString> m_report;
    TOutcome m_outcome = TOutcome::Running;
};

// The stream facts in the helper's "streams" output; nothing when the text
// is not such an output.
std::optional<TMediaStreams> ParseStreamsOutput(const QByteArray &text);
