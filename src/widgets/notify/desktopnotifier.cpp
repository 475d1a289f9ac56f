/*
 * Reports the end of a batch through a chain of asynchronous bus calls: first whether the
 * notification name has an owner, then whether it can be activated, then the Notify call itself,
 * with the tray as the fallback. Each step hands its Batch by value to the lambda that handles the
 * answer, so reports that overlap do not disturb each other. Only the tray icon and its hide timer
 * are shared between them. Each path ends in one emission of notified().
 */
#include "widgets/notify/desktopnotifier.h"

#include "widgets/notify/batchendedtext.h"

#include <QApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QIcon>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace {
const QString NotificationsService = u"org.freedesktop.Notifications"_s;
const QString NotificationsPath = u"/org/freedesktop/Notifications"_s;

// The hint's type is a byte on the wire; a daemon may drop any other.
constexpr uchar NormalUrgency = 1;
constexpr uchar CriticalUrgency = 2;

QDBusMessage busDaemonCall(const QString &method)
{
    return QDBusMessage::createMethodCall(
        u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s, u"org.freedesktop.DBus"_s, method);
}

bool answeredTrue(const QDBusMessage &reply)
{
    // An error or an empty reply counts as "no", so askOwner() goes on to the activatable names
    // instead of ending the report.
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().toBool();
}

bool timedOut(const QDBusMessage &reply)
{
    return reply.type() == QDBusMessage::ErrorMessage
        && (reply.errorName() == u"org.freedesktop.DBus.Error.NoReply"_s
            || reply.errorName() == u"org.freedesktop.DBus.Error.Timeout"_s);
}
} // namespace

TDesktopNotifier::TDesktopNotifier(QObject *parent)
    : QObject(parent)
{ }

TDesktopNotifier::TDesktopNotifier(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{ }

TDesktopNotifier::~TDesktopNotifier() = default;

void TDesktopNotifier::notifyBatchEnded(int files, int failed, int poor)
{
    // Only failed files set the flag that raises the urgency; poor pictures change the text alone.
    askOwner(Batch { BatchEndedText(files, failed, poor), failed != 0 });
}

QDBusConnection TDesktopNotifier::bus() const
{
    // QDBusConnection is a handle to a shared connection, so returning it by value opens no second
    // one.
    return m_bus ? *m_bus : QDBusConnection::sessionBus();
}

// Answers always come from the event loop, a bus that is not connected
// included: its call fails at once, and a watcher on that call never
// signals, so the error is handed over through the event loop here.
void TDesktopNotifier::call(const QDBusMessage &message, Answer answer)
{
    const QDBusConnection connection = bus();
    if (!connection.isConnected()) {
        // lastError() may hold no error on an unconnected bus; the Disconnected fallback keeps the
        // reply a proper error message for the answer functions.
        const QDBusMessage error = message.createErrorReply(connection.lastError().isValid()
                ? connection.lastError()
                : QDBusError(QDBusError::Disconnected, {}));
        // With `this` as the context, the queued call is dropped if the notifier is destroyed
        // first, so the `this` captured inside the answer is not used afterwards.
        QMetaObject::invokeMethod(
            this, [error, answer = std::move(answer)] { answer(error); }, Qt::QueuedConnection);
        return;
    }
    // The watcher is a child of the notifier and dies with it, which is what drops answers still
    // due.
    auto *watcher = new QDBusPendingCallWatcher(connection.asyncCall(message, m_replyTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, answer = std::move(answer)] {
        // The watcher is still emitting its signal and its reply is read next, so it must not be
        // deleted on the spot.
        watcher->deleteLater();
        answer(watcher->reply());
    });
}

void TDesktopNotifier::askOwner(const Batch &batch)
{
    QDBusMessage message = busDaemonCall(u"NameHasOwner"_s);
    message << NotificationsService;
    // The batch is captured by value: the reference points to a temporary of notifyBatchEnded(),
    // which is gone when the answer arrives.
    call(message, [this, batch](const QDBusMessage &reply) {
        if (answeredTrue(reply))
            sendNotify(batch);
        else
            askActivatable(batch);
    });
}

// A daemon that the bus starts on the first Notify has no owner yet;
// sending to it is what starts it.
void TDesktopNotifier::askActivatable(const Batch &batch)
{
    call(busDaemonCall(u"ListActivatableNames"_s), [this, batch](const QDBusMessage &reply) {
        const bool activatable = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
            && reply.arguments().constFirst().toStringList().contains(NotificationsService);
        if (activatable)
            sendNotify(batch);
        else
            showTrayMessage(batch);
    });
}

void TDesktopNotifier::sendNotify(const Batch &batch)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        NotificationsService, NotificationsPath, NotificationsService, u"Notify"_s);
    // fromValue() keeps the uchar type, which QtDBus sends as a byte; an int in its place would
    // change the type on the wire.
    const QVariantMap hints {
        { u"desktop-entry"_s, u"orvento"_s },
        { u"urgency"_s, QVariant::fromValue(batch.failures ? CriticalUrgency : NormalUrgency) },
    };
    // QtDBus derives the call's signature from the C++ types streamed here, so their order and the
    // uint and int conversions matter. The 0 means that no earlier notification is replaced.
    message << u"Orvento"_s << uint(0) << u"orvento"_s << batch.text << QString() << QStringList() << hints
            << int(-1);
    call(message, [this, batch](const QDBusMessage &reply) {
        if (reply.type() == QDBusMessage::ReplyMessage || timedOut(reply))
            Q_EMIT notified(Route::Notification);
        else
            showTrayMessage(batch);
    });
}

void TDesktopNotifier::showTrayMessage(const Batch &batch)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        Q_EMIT notified(Route::Nothing);
        return;
    }
    // This call must come before m_trayHide is used, since it creates the timer together with the
    // icon.
    QSystemTrayIcon *icon = trayIcon();
    icon->show();
    icon->showMessage(batch.text, QString(),
        batch.failures ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information, TrayMessageDuration);
    // Starting a running timer restarts it, so a second message shown 4 s after the first keeps
    // the icon for its own full duration.
    m_trayHide->start(TrayMessageDuration);
    Q_EMIT notified(Route::TrayMessage);
}

// The installed theme icon, else the window's, else a stock one: the tray
// shows no icon without one, and no message without an icon.
QSystemTrayIcon *TDesktopNotifier::trayIcon()
{
    // Icon and timer are made on the first fallback and then reused; both are children of the
    // notifier.
    if (!m_trayIcon) {
        QIcon fallback = QApplication::windowIcon();
        if (fallback.isNull())
            fallback = QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
        m_trayIcon = new QSystemTrayIcon(QIcon::fromTheme(u"orvento"_s, fallback), this);
        m_trayIcon->setToolTip(u"Orvento"_s);
        m_trayHide = new QTimer(this);
        m_trayHide->setSingleShot(true);
        connect(m_trayHide, &QTimer::timeout, m_trayIcon, &QSystemTrayIcon::hide);
    }
    return m_trayIcon;
}
