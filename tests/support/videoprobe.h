#pragma once

#include <algorithm>
#include <optional>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// What the real probe and encoder tell of an output, found out apart from
// the program's own readers: its streams, its video's bits over any two
// seconds, the level an H.263 3GP file declares, and its loudness.
// ORVENTO_FFMPEG and ORVENTO_FFPROBE name the encoder and the probe.
namespace VideoProbe {

// Runs `program` to its end (at most two minutes): its standard output and
// error, or nothing when it fails (with what it said in `error`).
inline std::optional<QByteArray> run(const QString &program, const QStringList &arguments, QString *error)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        if (error)
            *error = program + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll().right(2000));
        return std::nullopt;
    }
    return process.readAll();
}

// The streams of `path` with their codec, sizes, rates and durations, as
// the probe reports them; empty when it cannot.
inline QList<QJsonObject> streams(const QString &path, QString *error = nullptr)
{
    const std::optional<QByteArray> report = run(QStringLiteral(ORVENTO_FFPROBE),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-of"), QStringLiteral("json"),
            QStringLiteral("-show_entries"),
            QStringLiteral("stream=codec_type,codec_name,width,height,sample_rate,channels,r_frame_rate,"
                           "level,duration"),
            QStringLiteral("file:") + path },
        error);
    QList<QJsonObject> found;
    if (!report)
        return found;
    const QJsonArray list
        = QJsonDocument::fromJson(*report).object().value(QStringLiteral("streams")).toArray();
    for (const QJsonValue &stream : list)
        found.append(stream.toObject());
    return found;
}

// The first stream of `type` ("video", "audio"); empty when there is none.
inline QJsonObject streamOf(const QList<QJsonObject> &all, const QString &type)
{
    for (const QJsonObject &stream : all) {
        if (stream.value(QStringLiteral("codec_type")).toString() == type)
            return stream;
    }
    return {};
}

// The most bits a second over any `window` seconds of the first video
// stream, from the probe's packets; -1 when they cannot be read.
inline double mostBitsPerSecond(const QString &path, QString *error = nullptr, double window = 2)
{
    const std::optional<QByteArray> packets = run(QStringLiteral(ORVENTO_FFPROBE),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
            QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("packet=dts_time,size"),
            QStringLiteral("-of"), QStringLiteral("csv=p=0"), QStringLiteral("file:") + path },
        error);
    if (!packets)
        return -1;
    QList<std::pair<double, qint64>> list;
    for (const QByteArray &line : packets->split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() == 2)
            list.append({ fields.at(0).toDouble(), fields.at(1).toLongLong() });
    }
    std::sort(list.begin(), list.end());
    double most = 0;
    for (qsizetype start = 0; start < list.size(); ++start) {
        qint64 bytes = 0;
        for (qsizetype i = start; i < list.size() && list.at(i).first < list.at(start).first + window - 1e-6;
             ++i)
            bytes += list.at(i).second;
        most = std::max(most, double(bytes) * 8 / window);
    }
    return most;
}

// The level an H.263 3GP file declares: the byte after the vendor and the
// decoder's version in its "d263" box; -1 without such a box.
inline int declaredH263Level(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    const qsizetype at = bytes.indexOf("d263");
    if (at < 0 || at + 9 >= bytes.size())
        return -1;
    return quint8(bytes.at(at + 9));
}

struct TLoudness
{
    // EBU R128 integrated loudness, LUFS, and the true peak, dBFS.
    double Integrated = 0;
    double TruePeak = 0;
};

// The loudness of the sound of `path`, measured by the encoder's ebur128
// filter; nothing when it cannot be measured.
inline std::optional<TLoudness> loudness(const QString &path, QString *error = nullptr)
{
    const std::optional<QByteArray> report = run(QStringLiteral(ORVENTO_FFMPEG),
        { QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-i"),
            QStringLiteral("file:") + path, QStringLiteral("-vn"), QStringLiteral("-af"),
            QStringLiteral("ebur128=peak=true"), QStringLiteral("-f"), QStringLiteral("null"),
            QStringLiteral("-") },
        error);
    if (!report)
        return std::nullopt;
    const QString text = QString::fromLocal8Bit(*report);
    const qsizetype summary = text.lastIndexOf(QStringLiteral("Summary:"));
    static const QRegularExpression integrated(QStringLiteral("I:\\s+(-?[0-9.]+) LUFS"));
    static const QRegularExpression peak(QStringLiteral("Peak:\\s+(-?[0-9.]+) dBFS"));
    const QRegularExpressionMatch i = integrated.match(text, std::max<qsizetype>(summary, 0));
    const QRegularExpressionMatch p = peak.match(text, std::max<qsizetype>(summary, 0));
    if (summary < 0 || !i.hasMatch() || !p.hasMatch()) {
        if (error)
            *error = QStringLiteral("no loudness summary: ") + text.right(1000);
        return std::nullopt;
    }
    return TLoudness { i.captured(1).toDouble(), p.captured(1).toDouble() };
}

} // namespace VideoProbe
