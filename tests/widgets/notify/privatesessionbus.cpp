/*
 * Writes a session bus configuration and its service files into a temporary folder, starts a
 * daemon on them and puts the bus address into the process environment. Changes to the service
 * files go to disk first and then through reloadConfig(), which reaches the daemon over Qt's
 * shared session connection. Each step that fails returns early or falls through with its reason
 * in m_error.
 */
#include "privatesessionbus.h"

#include "support/busdaemon.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace {
bool writeFile(const QString &fileName, const QByteArray &content)
{
    QFile file(fileName);
    // A short write counts as failure too. The file is closed, and so flushed, on return, before
    // the daemon is told to read it.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// The bus splits Exec= like a shell: single quotes keep every character but
// the quote itself.
QString quotedForExec(const QString &argument)
{
    QString quoted = argument;
    // A quote ends the quoted run, adds an escaped quote and opens a new run: it's becomes
    // 'it'\''s'.
    quoted.replace(u"'"_s, u"'\\''"_s);
    return u"'"_s % quoted % u"'"_s;
}
} // namespace

PrivateSessionBus::PrivateSessionBus()
{
    const QString services = m_dir.filePath(u"services"_s);
    const QString config = m_dir.filePath(u"session.conf"_s);
    const QByteArray configText
        = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
          " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
          "<busconfig>\n"
          "  <type>session</type>\n"
          "  <listen>unix:dir="
        + m_dir.path().toUtf8()
        + "</listen>\n"
          "  <servicedir>"
        + services.toUtf8()
        + "</servicedir>\n"
          "  <policy context=\"default\">\n"
          "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
          "    <allow eavesdrop=\"true\"/>\n"
          "    <allow own=\"*\"/>\n"
          "  </policy>\n"
          "</busconfig>\n";
    if (!m_dir.isValid() || !QDir().mkpath(services) || !writeFile(config, configText)) {
        m_error = u"cannot write the bus configuration in "_s % m_dir.path();
    } else {
        m_address = StartBusDaemon(m_daemon, m_dir, config, m_error);
    }
    // isRunning() looks only at m_address, which is still empty if the files could not be written.
    const QString address = isRunning() ? m_address : u"unix:path="_s % m_dir.filePath(u"no-bus"_s);
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
}

PrivateSessionBus::~PrivateSessionBus()
{
    // Runs before the members are destroyed, so the folder outlives the daemon that uses it.
    StopBusDaemon(m_daemon);
}

bool PrivateSessionBus::addActivatableService(const QString &name, const QStringList &command)
{
    QStringList exec;
    for (const QString &argument : command)
        exec.append(quotedForExec(argument));
    const QByteArray text
        = "[D-BUS Service]\nName=" + name.toUtf8() + "\nExec=" + exec.join(u' ').toUtf8() + "\n";
    // The file is named after the service, so adding a name again replaces its earlier command.
    if (!writeFile(m_dir.filePath(u"services/"_s % name % u".service"_s), text)) {
        m_error = u"cannot write the service file for "_s % name;
        return false;
    }
    return reloadConfig();
}

bool PrivateSessionBus::removeActivatableServices()
{
    QDir services(m_dir.filePath(u"services"_s));
    // removeRecursively() deletes the folder itself, and writeFile() creates no folders, so it
    // must be made again.
    if (!services.removeRecursively() || !QDir().mkpath(services.path())) {
        m_error = u"cannot empty "_s % services.path();
        return false;
    }
    return reloadConfig();
}

// The daemon also watches its service folder, but only the reload's answer
// says when it has read the change.
bool PrivateSessionBus::reloadConfig()
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s, u"org.freedesktop.DBus"_s, u"ReloadConfig"_s));
    // A refusal, a timeout and a lost connection all arrive as an error message, so this one check
    // covers them.
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    m_error = u"the bus did not re-read its configuration: "_s % reply.errorMessage();
    return false;
}
