/*
 * Writes a daemon configuration into the temporary folder, starts the daemon from it and publishes
 * an address in the environment; m_address stays empty if the configuration cannot be written.
 */
#include "privatesystembus.h"

#include "support/busdaemon.h"

#include <QFile>

using namespace Qt::StringLiterals;

PrivateSystemBus::PrivateSystemBus()
{
    const QString config = m_dir.filePath(u"system.conf"_s);
    const QByteArray configText
        = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
          " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
          "<busconfig>\n"
          "  <type>system</type>\n"
          "  <listen>unix:path="
        + m_dir.filePath(u"system_bus_socket"_s).toUtf8()
        + "</listen>\n"
          "  <auth>EXTERNAL</auth>\n"
          "  <policy context=\"default\">\n"
          "    <allow user=\"*\"/>\n"
          "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
          "    <allow eavesdrop=\"true\"/>\n"
          "    <allow own=\"*\"/>\n"
          "  </policy>\n"
          "</busconfig>\n";
    QFile file(config);
    // A short write counts as a failure too, since it would leave a cut-off configuration.
    if (!m_dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(configText) != configText.size()) {
        m_error = u"cannot write the bus configuration in "_s % m_dir.path();
    } else {
        // The daemon is another process, so the buffered text must be on disk before it starts.
        file.close();
        m_address = StartBusDaemon(m_daemon, m_dir, config, m_error);
    }
    // With the variable unset, clients would turn to the machine's default system bus.
    const QString address = isRunning() ? m_address : u"unix:path="_s % m_dir.filePath(u"no-bus"_s);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
}

PrivateSystemBus::~PrivateSystemBus()
{
    StopBusDaemon(m_daemon);
}
