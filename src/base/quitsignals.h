#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the signals that ask a program to end (SIGTERM at log-out or from
// kill, SIGINT from Ctrl+C, SIGHUP when its terminal closes, unless the
// program was started with it ignored, as nohup does) into a Qt signal of the thread that made the
// object, so that the program can end as it does when it is closed (its
// encoders stopped, unfinished outputs deleted, files closed properly)
// instead of being cut off mid-write.
//
// The signal handler only writes the signal's number into a socket pair;
// `received` is emitted from the event loop, once per signal delivered
// (several quick ones may come as one). Only one object may exist at a
// time; it puts the handlers that were there before back when destroyed.
// The event loop must run for `received` to come: a program that is stuck
// is still ended by a second signal only if the caller gives up the
// handlers (destroys the object) meanwhile.
class TQuitSignals final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TQuitSignals)

public:
    // Throws OrventoError when the socket pair cannot be made.
    explicit TQuitSignals(QObject *parent = nullptr);
    ~TQuitSignals() override;

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readSignals();

    QSocketNotifier *m_notifier = nullptr;
};
