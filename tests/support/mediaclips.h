#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Short clips made with the real encoder's own test sources, for tests that
// need media the system can play. ORVENTO_FFMPEG names the encoder.
namespace MediaClips {

// The container and codecs of a clip.
enum class Kind { Avi, Wmv, Mpeg, AudioOnly, VideoOnly };

inline QStringList encoderArguments(Kind kind)
{
    switch (kind) {
    case Kind::Avi:
        return { QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-c:a"),
            QStringLiteral("pcm_s16le"), QStringLiteral("-f"), QStringLiteral("avi") };
    case Kind::Wmv:
        return { QStringLiteral("-c:v"), QStringLiteral("wmv2"), QStringLiteral("-c:a"),
            QStringLiteral("wmav2"), QStringLiteral("-f"), QStringLiteral("asf") };
    case Kind::Mpeg:
        return { QStringLiteral("-c:v"), QStringLiteral("mpeg1video"), QStringLiteral("-c:a"),
            QStringLiteral("mp2"), QStringLiteral("-f"), QStringLiteral("mpeg") };
    case Kind::AudioOnly:
        return { QStringLiteral("-vn"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"),
            QStringLiteral("-f"), QStringLiteral("avi") };
    case Kind::VideoOnly:
        return { QStringLiteral("-an"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-f"),
            QStringLiteral("avi") };
    }
    return {};
}

// Runs the encoder with `arguments` (after its own quiet, never-ask
// options); returns false (with the encoder's report in `error`) when it
// fails or takes more than a minute.
inline bool runEncoder(const QStringList &arguments, QString *error = nullptr)
{
    QProcess encoder;
    encoder.setProcessChannelMode(QProcess::MergedChannels);
    encoder.start(QStringLiteral(ORVENTO_FFMPEG),
        QStringList { QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"),
            QStringLiteral("error") }
            + arguments);
    const bool done = encoder.waitForFinished(60000) && encoder.exitStatus() == QProcess::NormalExit
        && encoder.exitCode() == 0;
    if (!done && error)
        *error = QString::fromLocal8Bit(encoder.readAll());
    return done;
}

// Writes a clip of `seconds` (test picture and a sine tone) to `path`;
// returns false (with the encoder's report in `error`) when it fails.
inline bool make(const QString &path, Kind kind, double seconds = 1.0, QString *error = nullptr)
{
    const QString duration = QString::number(seconds);
    QStringList arguments { QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("testsrc=size=176x144:rate=25:duration=") + duration, QStringLiteral("-f"),
        QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("sine=frequency=440:sample_rate=22050:duration=") + duration };
    arguments += encoderArguments(kind);
    arguments.append(path);
    return runEncoder(arguments, error);
}

// Writes `seconds` of the encoder's picture source `picture` (a lavfi
// description without its duration, e.g. "testsrc2=size=640x480:rate=25")
// with the sound of the lavfi description `sound`, as MPEG-4 and PCM in
// AVI, to `path`.
inline bool makeWithSound(const QString &path, const QString &picture, const QString &sound, double seconds,
    QString *error = nullptr)
{
    const QString duration = QString::number(seconds);
    return runEncoder({ QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), picture,
                          QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), sound,
                          QStringLiteral("-t"), duration, QStringLiteral("-c:v"), QStringLiteral("mpeg4"),
                          QStringLiteral("-q:v"), QStringLiteral("3"), QStringLiteral("-c:a"),
                          QStringLiteral("pcm_s16le"), QStringLiteral("-f"), QStringLiteral("avi"), path },
        error);
}

// The same with a sine tone.
inline bool makeOf(const QString &path, const QString &picture, double seconds, QString *error = nullptr)
{
    return makeWithSound(
        path, picture, QStringLiteral("sine=frequency=440:sample_rate=22050"), seconds, error);
}

// A minute of a 640x480 test picture, without sound, at a high quality: a
// clip that keeps the encoder busy for a few seconds, so that a test can
// act while it converts.
inline bool makeBusy(const QString &path, QString *error = nullptr)
{
    return runEncoder({ QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("testsrc=size=640x480:rate=25:duration=60"), QStringLiteral("-c:v"),
                          QStringLiteral("mpeg4"), QStringLiteral("-q:v"), QStringLiteral("2"),
                          QStringLiteral("-f"), QStringLiteral("avi"), path },
        error);
}

} // namespace MediaClips
