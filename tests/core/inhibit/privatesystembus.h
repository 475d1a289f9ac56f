#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A system bus of the test's own: a dbus-daemon child on a socket in a
// temporary folder, whose policy lets any connection own any name and call
// anything, so that the test can stand in for system services without
// reaching the machine's own bus. Create it before the application: the
// constructor points DBUS_SYSTEM_BUS_ADDRESS at the new bus (so that
// QDBusConnection::systemBus() is this one), or at a path where no bus
// listens when the daemon cannot be started (errorString() then says why).
// The destructor ends the daemon.
class PrivateSystemBus
{
public:
    PrivateSystemBus();
    ~PrivateSystemBus();

    PrivateSystemBus(const PrivateSystemBus &) = delete;
    PrivateSystemBus &operator=(const PrivateSystemBus &) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    QString errorString() const { return m_error; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_error;
};
