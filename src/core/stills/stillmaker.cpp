#include "stillmaker.h"

#include "base/parentdeath.h"
#include "core/media/mediafacts.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <unistd.h>

using namespace Qt::StringLiterals;

QString DefaultStillCacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + u"/stills"_s;
}

namespace {
QString digestOf(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// The first part of the names of a file's stills: a digest of its path.
QString pathPart(const QFileInfo &info)
{
    return digestOf(info.absoluteFilePath()) + u'-';
}
} // namespace

QString StillFileFor(const QString &cacheFolder, const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return QString();
    const QString version
        = QString::number(info.size()) + u'\n' + QString::number(info.lastModified().toMSecsSinceEpoch());
    return cacheFolder + u'/' + pathPart(info) + digestOf(version) + u".png"_s;
}

void TrimStillCache(const QString &cacheFolder, const QString &keep, qint64 limit)
{
    const QDir folder(cacheFolder);
    // Newest first: the oldest go while the rest weighs more than the limit.
    const QFileInfoList stills
        = folder.entryInfoList({ u"*.png"_s }, QDir::Files | QDir::NoSymLinks, QDir::Time);
    const QFileInfo kept(keep);
    const QString sameFile = kept.fileName().section(u'-', 0, 0) + u'-';
    qint64 total = 0;
    for (const QFileInfo &still : stills) {
        const bool older = still.fileName() != kept.fileName() && still.fileName().startsWith(sameFile);
        if (!keep.isEmpty() && older) {
            QFile::remove(still.filePath());
            continue;
        }
        if (total + still.size() > limit && still.fileName() != kept.fileName()
            && QFile::remove(still.filePath()))
            continue;
        total += still.size();
    }
}

TStillMaker::TStillMaker(QString encoder, TMediaFacts &media, QString cacheFolder, int atOnce, QObject *parent)
    : QObject(parent)
    , m_encoder(std::move(encoder))
    , m_media(media)
    , m_cacheFolder(std::move(cacheFolder))
    , m_atOnce(std::max(atOnce, 1))
{
    connect(&m_media, &TMediaFacts::Read, this, &TStillMaker::durationRead);
}

TStillMaker::~TStillMaker()
{
    for (const QPointer<QProcess> &encoder : std::as_const(m_encoders)) {
        if (encoder) {
            encoder->disconnect(this);
            encoder->kill();
            encoder->waitForFinished(1000);
        }
    }
}

std::optional<QString> TStillMaker::CachedStill(const QString &path) const
{
    const QString still = StillFileFor(m_cacheFolder, path);
    if (!still.isEmpty() && QFileInfo(still).size() > 0)
        return still;
    return std::nullopt;
}

std::optional<QString> TStillMaker::Request(const QString &path)
{
    const QString still = StillFileFor(m_cacheFolder, path);
    if (still.isEmpty() || m_failedStills.contains(still))
        return std::nullopt;
    if (QFileInfo(still).size() > 0)
        return still;
    if (!m_pending.contains(path)) {
        m_pending.insert(path);
        m_waiting.append(path);
        // From the event loop, so that no signal comes inside this call.
        QTimer::singleShot(0, this, &TStillMaker::startNext);
    }
    return std::nullopt;
}

void TStillMaker::startNext()
{
    while (m_running < m_atOnce && !m_waiting.isEmpty()) {
        const QString path = m_waiting.takeFirst();
        // The file may have changed while it waited: its still is then
        // another one.
        const QString still = StillFileFor(m_cacheFolder, path);
        ++m_running;
        if (still.isEmpty()) {
            done(path, still, false);
            continue;
        }
        m_reading.insert(path, still);
        m_media.Request(path);
        if (!m_media.IsPending(path)) {
            // Known already: from the event loop all the same.
            QTimer::singleShot(0, this, [this, path] { durationRead(path); });
        }
    }
}

void TStillMaker::durationRead(const QString &path)
{
    const auto found = m_reading.constFind(path);
    if (found == m_reading.cend() || m_media.IsPending(path))
        return;
    const QString still = *found;
    m_reading.erase(found);
    durationKnown(path, still);
}

// No video stream, or a file MediaInfo cannot read, has no still; a reading
// that did not finish says nothing about the file, which is then tried from
// its start.
void TStillMaker::durationKnown(const QString &path, const QString &still)
{
    const std::optional<TMediaReading> reading = m_media.Known(path);
    if (reading && reading->Completed && (!reading->Streams || reading->Streams->VideoStreams == 0)) {
        done(path, still, false);
        return;
    }
    const double seconds = reading ? reading->Duration().value_or(0.0) : 0.0;
    runEncoder(path, still, seconds > 0 ? seconds / 10 : 0.0);
}

void TStillMaker::runEncoder(const QString &path, const QString &still, double seekSeconds)
{
    if (!QDir().mkpath(m_cacheFolder)) {
        done(path, still, false);
        return;
    }
    const QString part = still + u".part"_s;
    auto *encoder = new QProcess(this);
    m_encoders.append(encoder);
    // The encoder says nothing at this level unless something is wrong;
    // a damaged file still decodes to a frame, of grey garbage.
    encoder->setProcessChannelMode(QProcess::MergedChannels);
    const pid_t program = getpid();
    encoder->setChildProcessModifier([program] { DieWithParent(program); });
    // "file:" before each absolute path: a name is a file, never a protocol
    // or an option. "-update 1" writes the one image under its own name, not
    // as a numbered pattern.
    const QStringList arguments { u"-nostdin"_s, u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-ss"_s,
        QString::number(seekSeconds, 'f', 3), u"-i"_s, u"file:"_s + QFileInfo(path).absoluteFilePath(),
        u"-map"_s, u"0:v:0"_s, u"-frames:v"_s, u"1"_s, u"-vf"_s, u"scale=%1:-2"_s.arg(StillWidth), u"-an"_s,
        u"-f"_s, u"image2"_s, u"-update"_s, u"1"_s, u"-c:v"_s, u"png"_s, u"-y"_s, u"file:"_s + part };
    auto *limit = new QTimer(encoder);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, encoder, &QProcess::kill);
    connect(encoder, &QProcess::finished, this,
        [this, encoder, path, still, part, seekSeconds](int exitCode, QProcess::ExitStatus status) {
            m_encoders.removeAll(encoder);
            encoder->deleteLater();
            const bool clean
                = status == QProcess::NormalExit && exitCode == 0 && encoder->readAll().trimmed().isEmpty();
            const bool written = clean && QFileInfo(part).size() > 0;
            if (written) {
                QFile::remove(still);
                const bool made = QFile::rename(part, still);
                if (made)
                    TrimStillCache(m_cacheFolder, still, m_cacheLimit);
                done(path, still, made);
                return;
            }
            QFile::remove(part);
            // A duration past the last picture gives none: the first one then.
            if (clean && seekSeconds > 0) {
                runEncoder(path, still, 0.0);
                return;
            }
            done(path, still, false);
        });
    connect(
        encoder, &QProcess::errorOccurred, this, [this, encoder, path, still](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            m_encoders.removeAll(encoder);
            encoder->deleteLater();
            done(path, still, false);
        });
    ++m_encoderRuns;
    limit->start(EncoderTimeLimitMs);
    encoder->start(m_encoder, arguments);
}

void TStillMaker::done(const QString &path, const QString &still, bool made)
{
    --m_running;
    m_pending.remove(path);
    if (made) {
        Q_EMIT Made(path, still);
    } else {
        if (!still.isEmpty())
            m_failedStills.insert(still);
        Q_EMIT Failed(path);
    }
    startNext();
}
