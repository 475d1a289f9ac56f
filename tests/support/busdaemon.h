#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A dbus-daemon child of a test, on the configuration file `config` (the
// caller writes it into `dir`): its address once it listens; empty, with
// the reason in `error`, when it did not start.
inline QString StartBusDaemon(
    QProcess &daemon, const QTemporaryDir &dir, const QString &config, QString &error)
{
    daemon.setStandardErrorFile(dir.filePath(QStringLiteral("daemon.err")));
    daemon.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--nosyslog"),
            QStringLiteral("--print-address=1") });
    QString address;
    if (daemon.waitForStarted(5000) && daemon.waitForReadyRead(10000))
        address = QString::fromUtf8(daemon.readLine().trimmed());
    if (address.isEmpty())
        error = QStringLiteral("dbus-daemon did not start: ") + daemon.errorString();
    return address;
}

// Ends the daemon, killing it when it does not end by itself.
inline void StopBusDaemon(QProcess &daemon)
{
    if (daemon.state() == QProcess::NotRunning)
        return;
    daemon.terminate();
    if (!daemon.waitForFinished(5000)) {
        daemon.kill();
        daemon.waitForFinished(5000);
    }
}
