#pragma once

#include <optional>
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QObject>
#include <QString>

class QDBusMessage;
class QDBusPendingCallWatcher;

// Keeps the machine from going to sleep while encoders run. The window and
// the command line hold it for the length of a batch.
//
// Which way, tried in turn at each Hold() that finds nothing held:
//  1. logind's inhibitor lock on the system bus
//     (org.freedesktop.login1.Manager.Inhibit, "sleep:idle", mode "block"):
//     a file descriptor whose closing is the release;
//  2. otherwise, when logind is absent, refuses or does not answer within
//     the reply timeout, the screen saver's
//     inhibition on the session bus (org.freedesktop.ScreenSaver.Inhibit),
//     released by UnInhibit with the cookie it answered;
//  3. otherwise nothing. That is no error for the caller: the batch runs
//     anyway, only the machine may sleep. LastError() says why.
//
// Nothing here waits for a bus: every call is asynchronous and its answer
// comes back through the event loop, so a slow or hung service never stalls
// the window. Hold() returns at once; Settled() tells how the attempt ended.
// Release() lets go at once of what is held (logind sees its lock closed once
// the bus library has also dropped its copy of the answer, which it does as
// soon as it has handed the answer over); an answer that comes after it
// (or after a newer Hold()) is let go of as it arrives, so however Hold()
// and Release() are interleaved, at most one inhibitor is held, and exactly
// one when the last call was Hold() and a way was open. The destructor
// releases too, without waiting: an answer still due then is let go of when
// it arrives, as long as the application lives.
//
// Never throws. GUI thread only.
class TSleepInhibitor final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSleepInhibitor)

public:
    enum class Way {
        None, // nothing held
        Logind, // logind's lock on the system bus
        ScreenSaver, // the screen saver's inhibition on the session bus
    };
    Q_ENUM(Way)

    static constexpr int DefaultReplyTimeout = 10000;

    // Uses the system bus and the session bus, connected on the first Hold().
    explicit TSleepInhibitor(QObject *parent = nullptr);
    // Uses the buses given (tests pass private or unconnected ones).
    TSleepInhibitor(
        const QDBusConnection &systemBus, const QDBusConnection &sessionBus, QObject *parent = nullptr);
    ~TSleepInhibitor() override;

    // Asks for an inhibitor, giving `why` to the service, unless one is held
    // or being asked for already.
    void Hold(const QString &why);
    // Lets go of what is held and of any answer still due. Idempotent.
    void Release();

    bool IsHeld() const { return m_way != Way::None; }
    Way HeldWay() const { return m_way; }
    // True from Hold() until its attempt has settled or is released.
    bool IsPending() const { return m_pending; }
    // Why the last attempt did not end with logind's lock, one line for each
    // way that failed; empty when it did, or before any attempt.
    QString LastError() const { return m_lastError; }

    // How long one bus call may take before its answer is given up on.
    void SetReplyTimeout(int msecs) { m_replyTimeout = msecs; }
    int ReplyTimeout() const { return m_replyTimeout; }

Q_SIGNALS:
    // The attempt that Hold() started has ended, holding `way` (None when
    // neither way was open). Always from the event loop, once per attempt;
    // an attempt cut short by Release() or the destructor reports nothing.
    void Settled(TSleepInhibitor::Way way);

private:
    enum class Call { Logind, ScreenSaver };
    // What a call's answer brought, read out of the message at once: the
    // message keeps its own copy of a lock for as long as it lives.
    struct Answer
    {
        QDBusUnixFileDescriptor lock; // logind's
        std::optional<uint> cookie; // the screen saver's
        QString error; // why neither came
    };

    static Answer readAnswer(const QDBusMessage &reply);
    static void letGo(Answer answer, const QDBusConnection &sessionBus);
    QDBusConnection systemBus();
    QDBusConnection sessionBus();
    void askLogind();
    void askScreenSaver();
    void call(const QDBusConnection &bus, const QDBusMessage &message, Call kind);
    void answered(Answer answer, Call kind, quint64 attempt);
    void logindAnswered(Answer answer);
    void screenSaverAnswered(const Answer &answer);
    void settle(Way way);
    void orphanCalls();

    std::optional<QDBusConnection> m_systemBus;
    std::optional<QDBusConnection> m_sessionBus;
    int m_replyTimeout = DefaultReplyTimeout;

    QString m_why;
    quint64 m_attempt = 0; // answers of other attempts are let go of
    bool m_pending = false;
    QList<QDBusPendingCallWatcher *> m_calls; // every call not yet answered

    Way m_way = Way::None;
    QDBusUnixFileDescriptor m_lock; // logind's; closing it is the release
    uint m_cookie = 0; // the screen saver's
    QString m_lastError;
};
