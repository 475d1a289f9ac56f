#pragma once

#include <optional>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

class QProcess;
class TMediaFacts;

// Where the stills are kept: "stills" in the user's cache folder
// (QStandardPaths::CacheLocation, ~/.cache/<organisation>/<program>).
QString DefaultStillCacheFolder();

// The name of the file's still in `cacheFolder`: a digest of the file's
// absolute path, then one of its size and modification time, so that a
// changed file gets a new still; empty when the file cannot be found.
QString StillFileFor(const QString &cacheFolder, const QString &path);

// Keeps the cache small: the other stills of `keep`'s file (made before it
// changed) go, and then the oldest stills while all of them together weigh
// more than `limit` bytes; `keep` itself always stays.
void TrimStillCache(const QString &cacheFolder, const QString &keep, qint64 limit);

// Makes small stills of video files: one frame from a tenth into the clip
// (the duration from the program's store of media facts), scaled to
// StillWidth pixels
// wide, written as PNG by the encoder run as a child process with its
// arguments (no shell; the file is always one argument, given as a file).
// At most `atOnce` files are worked on at the same time; the rest wait in
// the order they were asked for.
//
// A file the encoder finds errors in (a damaged one decodes to garbage) has
// no still. A file whose still is made is not made again while it is
// unchanged, in this run or the next: the still stays in the cache folder,
// one per file (a changed file's new still replaces its old one), and the
// cache is kept under a limit, the oldest stills going first. A file that
// gave no still (no video stream, unreadable, broken for the encoder) is
// not tried again in this run while it is unchanged.
//
// GUI thread (or any one thread with an event loop) only. Destroying the
// maker ends the encoders it runs and emits nothing more.
class TStillMaker final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TStillMaker)

public:
    static constexpr int StillWidth = 160;
    // An encoder that takes longer over one frame is given up on.
    static constexpr int EncoderTimeLimitMs = 30000;
    // What the stills in the cache may weigh together.
    static constexpr qint64 DefaultCacheLimit = 50 * 1000 * 1000;

    TStillMaker(QString encoder, TMediaFacts &media, QString cacheFolder = DefaultStillCacheFolder(),
        int atOnce = 2, QObject *parent = nullptr);
    ~TStillMaker() override;

    const QString &CacheFolder() const { return m_cacheFolder; }
    // Each new still keeps the cache under this many bytes (TrimStillCache).
    void SetCacheLimit(qint64 bytes) { m_cacheLimit = bytes; }

    // The still of the file as it is now, when it has been made; checks the
    // file system only, never waits on the encoder.
    std::optional<QString> CachedStill(const QString &path) const;

    // The still at once when it is cached. Otherwise the file is queued (once
    // while it waits or is worked on) and Made or Failed follows from the
    // event loop; nothing is queued for a file that already failed unchanged
    // or cannot be found.
    std::optional<QString> Request(const QString &path);

    // How many times an encoder was started, and how many files are waiting
    // or being worked on.
    int EncoderRuns() const { return m_encoderRuns; }
    int Pending() const { return int(m_waiting.size()) + m_running; }

Q_SIGNALS:
    void Made(const QString &path, const QString &still);
    void Failed(const QString &path);

private:
    void startNext();
    void durationRead(const QString &path);
    void durationKnown(const QString &path, const QString &still);
    void runEncoder(const QString &path, const QString &still, double seekSeconds);
    void done(const QString &path, const QString &still, bool made);

    QString m_encoder;
    TMediaFacts &m_media;
    QString m_cacheFolder;
    int m_atOnce;
    qint64 m_cacheLimit = DefaultCacheLimit;
    int m_running = 0;
    int m_encoderRuns = 0;
    QStringList m_waiting;
    // The files waiting or worked on, and the stills that could not be made.
    QSet<QString> m_pending;
    // The files whose duration is being read, and their stills.
    QHash<QString, QString> m_reading;
    QSet<QString> m_failedStills;
    QList<QPointer<QProcess>> m_encoders;
};
