#pragma once

#include <csignal>
#include <QFile>
#include <QString>

// Whether the process `pid` has a handler of its own for `signalNumber`,
// from the kernel's record: a program told to end before it set up its
// handler dies of the signal instead of ending as it should.
inline bool CatchesSignal(qint64 pid, int signalNumber)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signalNumber - 1)) & 1;
    }
    return false;
}
