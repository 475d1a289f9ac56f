#include "errorlog.h"

#include "base/orventoerror.h"
#include "base/programdir.h"

#include <QFile>
#include <QSaveFile>

using namespace Qt::StringLiterals;

TErrorLog ErrorLog;

QString LogFileName()
{
    return ProgramDirectory() + u"Log.txt"_s;
}

void SaveErrorLog()
{
    SaveLogLines(ErrorLog.lines());
}

void SaveLogLines(const QStringList &lines)
{
    QByteArray content;
    for (const QString &line : lines)
        content += line.toLocal8Bit() + "\r\n";
    // Written beside the old file and renamed over it, so a failure leaves
    // the old log as it was.
    const QString fileName = LogFileName();
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw OrventoError(u"Cannot create file \"%1\". %2"_s.arg(fileName, file.errorString()));
}

QStringList LoadLogLines()
{
    const QString fileName = LogFileName();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw OrventoError(u"Cannot open file \"%1\". %2"_s.arg(fileName, file.errorString()));
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw OrventoError(u"Cannot read file \"%1\". %2"_s.arg(fileName, file.errorString()));
    return SplitLogLines(content);
}

QStringList SplitLogLines(const QByteArray &content)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = content.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = content.at(i);
        if (c != '\r' && c != '\n')
            continue;
        lines.append(QString::fromLocal8Bit(content.mid(start, i - start)));
        if (c == '\r' && i + 1 < size && content.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(QString::fromLocal8Bit(content.mid(start)));
    return lines;
}
