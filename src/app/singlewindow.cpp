/*
 * Passes file paths from a later start to the window already open, over D-Bus. The later start
 * calls HandOverToRunningWindow, which reaches Open in the serving process; Open queues the paths,
 * and deliver gives them to the window from the event loop. Claim may come before SetWindow: until
 * a window is set, the queue just grows.
 */
#include "singlewindow.h"

#include "core/filelist/filearguments.h"
#include "formmain.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QTimer>

using namespace Qt::StringLiterals;

const QString TSingleWindowService::ServiceName = u"com.tarselsoft.Orvento"_s;
const QString TSingleWindowService::ObjectPath = u"/com/tarselsoft/Orvento"_s;
const QString TSingleWindowService::InterfaceName = u"com.tarselsoft.Orvento"_s;

// QDBusConnection has no default constructor, so an unconnected one stands in until Claim
// succeeds.
TSingleWindowService::TSingleWindowService(QObject *parent)
    : QObject(parent)
    , m_bus(QString())
{ }

TSingleWindowService::~TSingleWindowService()
{
    if (!m_serving)
        return;
    m_bus.unregisterService(ServiceName);
    m_bus.unregisterObject(ObjectPath);
}

bool TSingleWindowService::Claim(const QDBusConnection &bus)
{
    if (m_serving || !bus.isConnected())
        return m_serving;
    // The object comes first: whoever sees the name owned finds it there.
    QDBusConnection connection = bus;
    if (!connection.registerObject(ObjectPath, this, QDBusConnection::ExportScriptableSlots))
        return false;
    // By default registerService neither queues for the name nor replaces its owner, so it fails
    // when another process has it.
    if (!connection.registerService(ServiceName)) {
        connection.unregisterObject(ObjectPath);
        return false;
    }
    m_bus = connection;
    m_serving = true;
    return true;
}

void TSingleWindowService::SetWindow(TFormMain *window)
{
    m_window = window;
    m_windowSet = true;
    if (!m_pending.isEmpty())
        QTimer::singleShot(0, this, &TSingleWindowService::deliver);
}

bool TSingleWindowService::windowGone() const
{
    // Before SetWindow the window counts as still to come, not as gone, so early calls are queued
    // and not refused.
    return m_windowSet && (!m_window || !m_window->isVisible());
}

void TSingleWindowService::Open(const QStringList &paths)
{
    if (windowGone()) {
        // An error reply is possible only inside a D-Bus call. It makes the caller's hand-over
        // return false.
        if (calledFromDBus())
            sendErrorReply(QDBusError::Failed, u"The window has been closed."_s);
        return;
    }
    QStringList files;
    for (const QString &path : paths) {
        if (QDir::isAbsolutePath(path))
            files.append(path);
    }
    // An empty list is queued too: it adds no files but still brings the window to the front.
    m_pending.append(files);
    if (m_windowSet)
        QTimer::singleShot(0, this, &TSingleWindowService::deliver);
}

void TSingleWindowService::deliver()
{
    // Each list leaves the queue before it is opened, so a nested event loop cannot deliver it
    // twice. The window is checked again for each one, since it may close in between.
    while (!m_pending.isEmpty() && m_window && !windowGone())
        OpenInWindow(*m_window, m_pending.takeFirst());
}

bool HandOverToRunningWindow(const QDBusConnection &bus, const QStringList &files, int timeout)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(TSingleWindowService::ServiceName,
        TSingleWindowService::ObjectPath, TSingleWindowService::InterfaceName, u"Open"_s);
    call.setArguments({ files });
    call.setAutoStartService(false);
    // An error reply and a timeout both arrive as an error message, so both give false.
    return bus.call(call, QDBus::Block, timeout).type() == QDBusMessage::ReplyMessage;
}

void OpenInWindow(TFormMain &window, const QStringList &paths)
{
    // Only the minimised bit is cleared, so a maximised window stays maximised.
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
    if (!paths.isEmpty())
        window.AddHandedOver(FilesOfPaths(paths));
}
