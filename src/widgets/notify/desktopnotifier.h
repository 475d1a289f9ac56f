#pragma once

#include <functional>
#include <optional>
#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusMessage;
class QSystemTrayIcon;
class QTimer;

// Tells the desktop that a batch has ended, with BatchEndedText as the
// notification's summary. The window calls it when a batch ends while it is
// not the active window; the report dialogs follow as usual.
//
// Which way it goes, decided anew for every call:
//  1. A freedesktop notification (org.freedesktop.Notifications.Notify on the
//     session bus) when the bus answers that the name has an owner, or that
//     it can start one on demand (a daemon that D-Bus activates, as many
//     desktops ship). Urgency is normal, critical when files failed; the
//     daemon decides how long it stays (expire_timeout -1).
//  2. Otherwise, or when the Notify call comes back with an error (the
//     daemon refused it, left the bus, or could not be started), the system
//     tray's message, when QSystemTrayIcon::isSystemTrayAvailable(). The
//     tray icon is shown for as long as the message and then hidden.
//  3. Otherwise nothing: with no notification service and no tray the
//     desktop has no place to show it.
// A Notify call that gets no answer within the reply timeout counts as
// sent: the daemon has the message and may well have shown it, and a tray
// message on top would tell the user twice.
//
// Nothing here waits for the bus: every call on it is asynchronous and the
// answers come back through the event loop, so a slow or hung daemon never
// stalls the window. The one blocking step is connecting to the session bus,
// on the first call (a local socket; it fails at once where there is none).
// Each call to notifyBatchEnded() is reported exactly once by notified(),
// always later from the event loop, never from inside the call. Destroying
// the notifier drops the answers still due; nothing is reported for them.
// GUI thread only.
class TDesktopNotifier final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TDesktopNotifier)

public:
    enum class Route {
        Notification, // sent to the notification service
        TrayMessage, // shown as the tray icon's message
        Nothing, // neither was possible
    };
    Q_ENUM(Route)

    static constexpr int DefaultReplyTimeout = 10000;
    static constexpr int TrayMessageDuration = 10000;

    // Uses the session bus, connected on the first notification.
    explicit TDesktopNotifier(QObject *parent = nullptr);
    // Uses `bus` (tests pass a private or a dead one).
    explicit TDesktopNotifier(const QDBusConnection &bus, QObject *parent = nullptr);
    ~TDesktopNotifier() override;

    void notifyBatchEnded(int files, int failed, int poor = 0);

    // How long one bus call may take before its answer is given up on.
    void setReplyTimeout(int msecs) { m_replyTimeout = msecs; }
    int replyTimeout() const { return m_replyTimeout; }

Q_SIGNALS:
    void notified(TDesktopNotifier::Route route);

private:
    struct Batch
    {
        QString text;
        bool failures;
    };
    using Answer = std::function<void(const QDBusMessage &reply)>;

    QDBusConnection bus() const;
    void call(const QDBusMessage &message, Answer answer);
    void askOwner(const Batch &batch);
    void askActivatable(const Batch &batch);
    void sendNotify(const Batch &batch);
    void showTrayMessage(const Batch &batch);
    QSystemTrayIcon *trayIcon();

    std::optional<QDBusConnection> m_bus;
    int m_replyTimeout = DefaultReplyTimeout;
    QSystemTrayIcon *m_trayIcon = nullptr;
    QTimer *m_trayHide = nullptr;
};
