#pragma once

#include <deque>
#include <memory>
#include <QObject>
#include <QString>
#include <QTimer>

class DiscoveryJob;

// Tests files for playability (IsPlayableMedia's rule and time limit) off
// the GUI thread, so that the window keeps painting and answering while a
// whole selection is tested.
//
// Files are tested one at a time, in the order check() was called, and
// `checked` reports each one in that order, in the checker's thread. A file
// whose test passes the time limit is reported not playable, and the next
// one starts; the thread that hangs on it is abandoned, never waited for.
// Neither cancel() nor the destructor ever waits for a test.
//
// Use the checker from the thread it lives in (the GUI thread).
class TPlayabilityChecker final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPlayabilityChecker)

public:
    explicit TPlayabilityChecker(QObject *parent = nullptr);
    ~TPlayabilityChecker() override;

    // Queues a file. A file that cannot be tested at all (GStreamer does not
    // start) is reported not playable, and so is one that is no regular
    // file, without being opened (playability.h); both are reported through
    // `checked` in their turn, never from within check().
    void check(const QString &path);

    // Drops the queued files and the result of the running test; none of
    // them is reported.
    void cancel();

    // Whether a file is being tested or waits for its turn.
    bool isBusy() const;

Q_SIGNALS:
    void checked(const QString &path, bool playable);

private:
    void startNext();
    void finish(quint64 test, bool playable);
    void abandonRunning();

    std::deque<QString> m_queue;
    std::shared_ptr<DiscoveryJob> m_running;
    QString m_runningPath;
    bool m_testing = false;
    quint64 m_runningTest = 0;
    QTimer m_watchdog;
};
