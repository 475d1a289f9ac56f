#pragma once

#include "support/builtprogram.h"
#include "support/mediaclips.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

// The built program in a copy of its program folder, run as a script or a
// server runs it: no display, no session bus, and a home of its own.
// ORVENTO_PROGRAM_DIR names the built program folder, ORVENTO_FFMPEG the
// encoder the folder's "Ffmpeg" link points to.
class THeadlessProgram
{
public:
    THeadlessProgram()
    {
        if (!m_folder.isValid() || !m_home.isValid())
            return;
        m_ready = CopyBuiltProgram(m_folder.path()) && WriteSettings({});
    }

    // The folder's settings file: normal priority for the encoders (an idle
    // one starves while other work keeps the machine busy, and a test must
    // not need an idle machine), and the lines of `system` in [System].
    bool WriteSettings(const QByteArrayList &system) const
    {
        QFile file(m_folder.filePath(QStringLiteral("orvento.ini")));
        const QByteArray text = "[System]\r\nPriority=1\r\n" + system.join("\r\n") + "\r\n";
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    }

    bool IsReady() const { return m_ready; }
    QString Path() const { return m_folder.filePath(QStringLiteral("orvento")); }
    QString FolderPath() const { return m_folder.path(); }
    // The failures of the last batch, as the program writes them.
    QString LogPath() const { return m_folder.filePath(QStringLiteral("Log.txt")); }

    // The environment of a start without a display or a session bus.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString &name : { QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                 QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("XDG_RUNTIME_DIR"),
                 QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("XDG_DATA_HOME") })
            environment.remove(name);
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
            QStringLiteral("unix:path=/nonexistent/orvento-test-bus"));
        return environment;
    }

    struct TResult
    {
        int ExitCode = -1;
        bool Crashed = false;
        QByteArray Out;
        QByteArray Err;
    };

    // Runs the program to its end (at most `timeoutMs`) in `directory`,
    // with `extra` added to its environment.
    TResult Run(const QStringList &arguments, const QString &directory = QString(), int timeoutMs = 120000,
        const QMap<QString, QString> &extra = {}) const
    {
        QProcess program;
        QProcessEnvironment environment = Environment();
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            environment.insert(it.key(), it.value());
        program.setProcessEnvironment(environment);
        if (!directory.isEmpty())
            program.setWorkingDirectory(directory);
        program.start(Path(), arguments);
        TResult result;
        if (!program.waitForFinished(timeoutMs)) {
            program.kill();
            program.waitForFinished();
            result.Crashed = true;
        }
        result.Crashed = result.Crashed || program.exitStatus() != QProcess::NormalExit;
        result.ExitCode = program.exitCode();
        result.Out = program.readAllStandardOutput();
        result.Err = program.readAllStandardError();
        return result;
    }

private:
    QTemporaryDir m_folder;
    QTemporaryDir m_home;
    bool m_ready = false;
};

// The bytes of a file as a hash, to tell that it is as it was; empty for a
// file that cannot be read.
inline QByteArray FileChecksum(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The events of a --json run, one object per line; a line that is not a
// JSON object makes the list empty and names itself in `error`.
inline QList<QJsonObject> JsonEvents(const QByteArray &out, QString *error = nullptr)
{
    QList<QJsonObject> events;
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
        if (!document.isObject()) {
            if (error)
                *error = QString::fromUtf8(line);
            return {};
        }
        events.append(document.object());
    }
    return events;
}

// The last event of `file` that ends it (converted, failed, skipped,
// stopped); an empty object when there is none.
inline QJsonObject EndOf(const QList<QJsonObject> &events, const QString &file)
{
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        const QString event = it->value(QStringLiteral("event")).toString();
        if (it->value(QStringLiteral("file")).toString() == file && event != QStringLiteral("started")
            && event != QStringLiteral("progress"))
            return *it;
    }
    return {};
}
