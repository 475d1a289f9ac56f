#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A session bus of the test's own: a dbus-daemon child whose configuration
// knows only the service files that the test writes, so that no daemon
// installed on the machine is started behind the test's back, and nothing
// reaches the user's own bus. Create it before the application, so before
// anything connects to the session bus: the constructor points
// DBUS_SESSION_BUS_ADDRESS at the new bus, or at a path where no bus listens
// when the daemon cannot be started (errorString() then says why). The
// daemon inherits the environment of the moment, DISPLAY included, and so
// do the services it starts. The destructor ends the daemon.
class PrivateSessionBus
{
public:
    PrivateSessionBus();
    ~PrivateSessionBus();

    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    QString errorString() const { return m_error; }

    // Lets the bus start `command` when a message is sent to `name` while
    // nothing owns it. Needs the application (it asks the bus to re-read its
    // configuration); returns false and sets errorString() on failure.
    bool addActivatableService(const QString &name, const QStringList &command);
    // Forgets every service added by addActivatableService().
    bool removeActivatableServices();

private:
    bool reloadConfig();

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_error;
};
