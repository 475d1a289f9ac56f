#pragma once

// Media for the media tests: small clips that the real ffmpeg makes from its
// lavfi sources in a temporary folder, broken files cut or written from
// them, hard links with hostile names, and FIFOs that block whoever opens
// them for reading.

#include "core/media/mediaframework.h"
#include "support/mediaclips.h"

#include <fcntl.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <sys/stat.h>
#include <unistd.h>

class MediaFolder
{
public:
    struct Clip
    {
        const char *name;
        QStringList encoding; // ffmpeg's arguments after the two sources
        bool video;
        bool audio;
    };

    // Clips of one second, small enough to make in well under a second each.
    static QList<Clip> clips()
    {
        using namespace Qt::StringLiterals;
        using L = QStringList;
        return {
            { "clip.wmv", L { u"-c:v"_s, u"wmv2"_s, u"-c:a"_s, u"wmav2"_s, u"-f"_s, u"asf"_s }, true, true },
            { "clip.avi", L { u"-c:v"_s, u"mpeg4"_s, u"-c:a"_s, u"libmp3lame"_s, u"-f"_s, u"avi"_s }, true,
                true },
            { "pcm.avi", L { u"-c:v"_s, u"mpeg4"_s, u"-c:a"_s, u"pcm_s16le"_s, u"-f"_s, u"avi"_s }, true,
                true },
            { "clip.mpg", L { u"-c:v"_s, u"mpeg1video"_s, u"-c:a"_s, u"mp2"_s, u"-f"_s, u"mpeg"_s }, true,
                true },
            { "clip2.mpg", L { u"-c:v"_s, u"mpeg2video"_s, u"-c:a"_s, u"mp2"_s, u"-f"_s, u"vob"_s }, true,
                true },
            { "audio.wma", L { u"-c:a"_s, u"wmav2"_s, u"-f"_s, u"asf"_s }, false, true },
            { "video.avi", L { u"-c:v"_s, u"mpeg4"_s, u"-f"_s, u"avi"_s }, true, false },
        };
    }

    // Makes every clip; the error text names what failed.
    QString make()
    {
        using namespace Qt::StringLiterals;
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        for (const Clip &clip : clips()) {
            QStringList arguments;
            if (clip.video)
                arguments << u"-f"_s << u"lavfi"_s << u"-i"_s << u"testsrc=size=160x120:rate=25:duration=1"_s;
            if (clip.audio)
                arguments << u"-f"_s << u"lavfi"_s << u"-i"_s
                          << u"sine=frequency=440:sample_rate=44100:duration=1"_s;
            arguments << clip.encoding << path(QString::fromLatin1(clip.name));
            QString error;
            if (!MediaClips::runEncoder(arguments, &error))
                return QString::fromLatin1(clip.name) + QStringLiteral(": ") + error;
        }
        return QString();
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    bool write(const QString &name, const QByteArray &content) const
    {
        QFile file(path(name));
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    // The first `bytes` bytes of a clip, as a file of its own.
    bool truncate(const QString &clip, const QString &name, qint64 bytes) const
    {
        QFile source(path(clip));
        return source.open(QIODevice::ReadOnly) && write(name, source.read(bytes));
    }

    // Another name for the same file: same content, same dates.
    bool link(const QString &clip, const QString &name) const
    {
        return ::link(QFile::encodeName(path(clip)).constData(), QFile::encodeName(path(name)).constData())
            == 0;
    }

    bool makeFifo(const QString &name) const
    {
        return ::mkfifo(QFile::encodeName(path(name)).constData(), 0600) == 0;
    }

    // Opens the FIFOs for writing and closes them again until no work holds
    // the media framework: a test blocked on opening one then reads
    // end-of-file and ends. False when that takes longer than `limit` ms.
    bool releaseFifos(const QStringList &names, int limit = 30000) const
    {
        const QDeadlineTimer deadline(limit);
        while (MediaFrameworkUseCount() > 0) {
            if (deadline.hasExpired())
                return false;
            for (const QString &name : names) {
                const int fd
                    = ::open(QFile::encodeName(path(name)).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
            }
            QThread::msleep(10);
        }
        return true;
    }

    QStringList entries() const
    {
        return QDir(m_dir.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
    }

private:
    QTemporaryDir m_dir;
};
