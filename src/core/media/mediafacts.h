#pragma once

#include "core/media/mediaquery.h"
#include "core/media/mediastreams.h"

#include <chrono>
#include <optional>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

// One MediaInfo reading of a file: what it found, or nothing when the file
// cannot be read. `Completed` is false for a reading that did not finish
// (its time limit, a helper that failed): that says nothing about the file,
// so it never counts as "cannot be read".
struct TMediaReading
{
    bool Completed = false;
    std::optional<TMediaStreams> Streams;

    std::optional<double> Duration() const { return Streams ? Streams->DurationSeconds : std::nullopt; }
    friend bool operator==(const TMediaReading &, const TMediaReading &) = default;
};

// The media facts (streams, duration) of the program's files, read once per
// file and kept for whoever asks next: the batch (each input, the durations
// of the waiting files for the time left), the list's expected sizes and
// the stills all ask here, so a file is read once, not once for each.
//
// A file is known by its path, size and modification time: asked for again
// after it changed, it is read anew. A reading that did not finish is kept
// as such (it would most likely not finish again) until ForgetIncomplete.
// Readings run as TMediaQuery does (a helper process, a limit of work),
// never on the caller's thread, a few at a time.
//
// GUI thread (or any one thread with an event loop) only. Destroying the
// store ends its readings; `Read` is emitted from the event loop, never
// inside Request.
class TMediaFacts final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMediaFacts)

public:
    // How many files are read at the same time; the rest wait their turn.
    static constexpr int ReadingsAtOnce = 2;

    explicit TMediaFacts(QObject *parent = nullptr);
    ~TMediaFacts() override;

    // The reading of `path` last made, whether or not the file changed
    // since (that is looked at by Request, not here: this is asked often).
    std::optional<TMediaReading> Known(const QString &path) const;
    std::optional<double> KnownDuration(const QString &path) const;
    // Asks for the reading of `path` as it is now: nothing happens when it
    // is known and the file is unchanged, or when it is being read or waits;
    // otherwise Read(path) follows. `limit` is the reading's limit of work;
    // `first` puts it before the readings that wait.
    void Request(const QString &path, std::chrono::milliseconds limit = TMediaQuery::StreamsTimeLimit,
        bool first = false);
    // A reading of `path` is under way or waits.
    bool IsPending(const QString &path) const;
    // Drops the readings that did not finish, so that they are tried again.
    void ForgetIncomplete();
    // Ends every reading under way and drops those that wait; no Read comes
    // for them.
    void CancelAll();
    // How many readings were started, in all.
    int ReadingsStarted() const { return m_started; }

Q_SIGNALS:
    // The reading of `path` is in (Known has it).
    void Read(const QString &path);

private:
    struct TEntry
    {
        qint64 Size = -1;
        QDateTime Modified;
        TMediaReading Reading;
    };
    struct TWaiting
    {
        QString Path;
        std::chrono::milliseconds Limit;
    };
    void StartNext();
    void Finished(TMediaQuery *query);

    QHash<QString, TEntry> m_known;
    QList<TWaiting> m_waiting;
    // Owned (children); deleted once their answer is taken.
    QHash<QString, TMediaQuery *> m_running;
    int m_started = 0;
};
