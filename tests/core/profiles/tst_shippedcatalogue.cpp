#include "base/commandline.h"
#include "base/programdir.h"
#include "core/profiles/codeclevel.h"
#include "core/profiles/convertprofiles.h"
#include "core/profiles/encodercommandline.h"
#include "settings/globals.h"

#include <optional>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The catalogue that ships beside the executable, and real conversions with
// every one of its 3GP profiles.
class TestShippedCatalogue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void shippedBesideExecutable();
    void profilesAreSound();
    void sizeLimitedProfilesForMms();
    void helpPageShowsTheFilter();
    void convert_data();
    void convert();
    void relativeNameIsNoOption();

private:
    QList<TXMLProfileType> profiles3GP() const;
    void makeClip(const QString &name, const QStringList &codecArguments);

    QTemporaryDir m_dir;
    QStringList m_clips;
};

namespace {
// The program's own line: the encoder that the Encoder setting names.
QString lineFor(const QString &input, const QString &profileName)
{
    return BuildEncoderCommandLine(input, profileName, ResolvedEncoderPath());
}

const QString programDir = QStringLiteral(ORVENTO_PROGRAM_DIR "/");

QByteArray run(const QString &program, const QStringList &arguments, const QString &workingDir)
{
    QProcess process;
    process.setWorkingDirectory(workingDir);
    // The encoder asks on standard input before it overwrites; a closed input
    // answers "no" at once instead of leaving it waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return "did not finish: " + process.readAll().right(2000);
    }
    const QByteArray output = process.readAll();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return "failed: " + output.right(2000);
    return output;
}

// AMR-NB's modes, bits a second.
const QList<int> AmrModes { 4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200 };

double frameRateOf(const QString &fraction)
{
    const QStringList parts = fraction.split(u'/');
    if (parts.size() != 2 || parts.at(1).toDouble() == 0)
        return -1;
    return parts.at(0).toDouble() / parts.at(1).toDouble();
}
} // namespace

void TestShippedCatalogue::initTestCase()
{
    QVERIFY(m_dir.isValid());
    SetProgramDirectory(programDir);
    GlobalVars.EncoderPath = DefaultEncoderPath();

    // Names that a shell would mangle: they must reach the encoder intact.
    const QString hostile = u"-rf \"%1\" $(touch x) `touch y` \u00E9"_s;
    makeClip(hostile.arg(u"wmv"_s) + u".wmv"_s, { u"-vcodec"_s, u"wmv2"_s, u"-acodec"_s, u"wmav2"_s });
    makeClip(hostile.arg(u"avi"_s) + u".avi"_s, { u"-vcodec"_s, u"mpeg4"_s, u"-acodec"_s, u"libmp3lame"_s });
    makeClip(hostile.arg(u"mpg"_s) + u".mpg"_s,
        { u"-vcodec"_s, u"mpeg1video"_s, u"-acodec"_s, u"mp2"_s, u"-f"_s, u"mpeg"_s });
}

void TestShippedCatalogue::cleanupTestCase()
{
    SetProgramDirectory(QString());
    GlobalVars.EncoderPath.clear();
}

void TestShippedCatalogue::makeClip(const QString &name, const QStringList &codecArguments)
{
    const QString path = m_dir.filePath(name);
    const QStringList arguments = QStringList { u"-nostdin"_s, u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s,
        u"-i"_s, u"testsrc=size=160x120:rate=25:duration=1"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
        u"sine=frequency=440:sample_rate=44100:duration=1"_s, u"-ac"_s, u"2"_s }
        + codecArguments + QStringList { u"file:"_s + path };
    const QByteArray result = run(QStringLiteral(ORVENTO_FFMPEG), arguments, m_dir.path());
    QVERIFY2(QFileInfo(path).size() > 0, result.constData());
    m_clips << path;
}

QList<TXMLProfileType> TestShippedCatalogue::profiles3GP() const
{
    QList<TXMLProfileType> result;
    const TXMLProfilesDefType root = LoadProfilesDef(ProfilesDefPath());
    for (int k = 0; k < root.Count(); ++k) {
        const TXMLKindsType kind = root.Kinds(k);
        if (kind.KindName() != u"3GP")
            continue;
        for (int p = 0; p < kind.Count(); ++p)
            result << kind.Profile(p);
    }
    return result;
}

void TestShippedCatalogue::shippedBesideExecutable()
{
    QCOMPARE(ProfilesDefPath(), programDir + u"ConvertProfiles.xml"_s);
    QFile shipped(ProfilesDefPath());
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QFile source(QStringLiteral(ORVENTO_SOURCE_DIR "/data/ConvertProfiles.xml"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QCOMPARE(shipped.readAll(), source.readAll());

    QVERIFY(QFileInfo(DefaultEncoderPath()).isExecutable());
    QVERIFY(profiles3GP().size() > 0);
}

void TestShippedCatalogue::profilesAreSound()
{
    // Sizes the H.263 encoder accepts.
    const QSet<QString> h263Sizes {
        u"128x96"_s,
        u"176x144"_s,
        u"352x288"_s,
    };
    QSet<QString> names;
    for (const TXMLProfileType &profile : profiles3GP()) {
        const QString name = profile.Name();
        QVERIFY2(!name.isEmpty() && name.trimmed() == name, qPrintable(name));
        QVERIFY2(!names.contains(name), qPrintable(name));
        names.insert(name);
        QVERIFY2(!profile.Description().isEmpty(), qPrintable(name));
        QCOMPARE(profile.FileType(), u"3gp"_s);
        QCOMPARE(
            profile.FrameSize(), QString::number(profile.Width()) + u'x' + QString::number(profile.Height()));
        QVERIFY2(profile.VideoFormat() == u"h263" || profile.VideoFormat() == u"mpeg4", qPrintable(name));
        if (profile.VideoFormat() == u"h263")
            QVERIFY2(h263Sizes.contains(profile.FrameSize()), qPrintable(name));
        QVERIFY2(profile.AudioFormat() == u"aac" || profile.AudioFormat() == u"amr_nb", qPrintable(name));
        // AMR-NB is speech: 8 kHz, one channel, at one of its modes.
        if (profile.AudioFormat() == u"amr_nb") {
            QCOMPARE(profile.Frequency(), 8000);
            QCOMPARE(profile.Channel(), 1);
            QVERIFY2(AmrModes.contains(profile.AudioBitRate()), qPrintable(name));
        }
        QVERIFY(profile.FrameRate() > 0);
        QVERIFY(profile.Frequency() > 0);
        QVERIFY(profile.Channel() == 1 || profile.Channel() == 2);
        QVERIFY2(profile.KeepAspect(), qPrintable(name));
        // Every profile is made for a level its picture keeps to.
        const std::optional<TCodecLevel> level = FindCodecLevel(profile.VideoFormat(), profile.Level());
        QVERIFY2(level, qPrintable(name));
        QCOMPARE(
            LevelPictureBreach(*level, profile.Width(), profile.Height(), profile.FrameRate()), QString());
    }
}

// Three profiles fit their outputs under the sizes an MMS takes, at the
// level every MMS phone plays and with the sound brought to a loudness a
// phone's speaker carries; they come after the others, so the default
// profile has no limit.
void TestShippedCatalogue::sizeLimitedProfilesForMms()
{
    const QList<TXMLProfileType> profiles = profiles3GP();
    QCOMPARE(profiles.constFirst().MaxFileSize(), qint64(0));
    QList<qint64> limits;
    bool limitSeen = false;
    for (const TXMLProfileType &profile : profiles) {
        const qint64 limit = profile.MaxFileSize();
        QVERIFY2(limit > 0 || !limitSeen, qPrintable(profile.Name()));
        limitSeen = limitSeen || limit > 0;
        if (limit == 0)
            continue;
        limits << limit;
        const QString kilobytes = u"MMS %1 KB"_s.arg(limit / 1000);
        QVERIFY2(profile.Name().contains(kilobytes), qPrintable(profile.Name()));
        QVERIFY2(profile.Description().contains(u"MMS"_s), qPrintable(profile.Description()));
        QCOMPARE(profile.VideoFormat(), u"h263"_s);
        QCOMPARE(profile.FrameSize(), u"176x144"_s);
        QCOMPARE(profile.FrameRate(), 15.0);
        QCOMPARE(profile.Frequency(), 8000);
        QCOMPARE(profile.Channel(), 1);
        QCOMPARE(profile.Level(), u"10"_s);
        QCOMPARE(profile.Loudness(), std::optional<double>(-16));
        if (profile.AudioFormat() == u"amr_nb")
            QVERIFY2(profile.Name().contains(u"AMR-NB"_s), qPrintable(profile.Name()));
    }
    QCOMPARE(limits, (QList<qint64> { 300000, 600000, 300000 }));
}

// The help page shows the filter of a QCIF H.263 profile as the program
// writes it, quoted for a shell, so that it can be tried by hand.
void TestShippedCatalogue::helpPageShowsTheFilter()
{
    QString name;
    for (const TXMLProfileType &profile : profiles3GP()) {
        if (profile.VideoFormat() == u"h263" && profile.FrameSize() == u"176x144")
            name = profile.Name();
    }
    QVERIFY(!name.isEmpty());
    const QStringList arguments = SplitCommandLine(lineFor(u"/v/a.wmv"_s, name));
    QCOMPARE(arguments.at(7), u"-vf"_s);
    QFile page(QStringLiteral(ORVENTO_SOURCE_DIR "/data/Orvento.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());
    const QString shown = u"-vf \""_s + arguments.at(8).toHtmlEscaped() + u'"';
    QVERIFY2(text.contains(shown), qPrintable(shown));
}

void TestShippedCatalogue::convert_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<QString>("profileName");

    for (const TXMLProfileType &profile : profiles3GP()) {
        // The line alone makes no AMR-NB sound: the program makes it apart
        // (the command line's tests convert with that profile).
        if (profile.AudioFormat() == u"amr_nb")
            continue;
        for (const QString &clip : std::as_const(m_clips)) {
            const QString row = QFileInfo(clip).suffix() + u": "_s + profile.Name();
            QTest::newRow(qPrintable(row)) << clip << profile.Name();
        }
    }
}

void TestShippedCatalogue::convert()
{
    QFETCH(QString, clip);
    QFETCH(QString, profileName);

    std::optional<TXMLProfileType> profile;
    for (const TXMLProfileType &candidate : profiles3GP()) {
        if (candidate.Name() == profileName)
            profile = candidate;
    }
    QVERIFY(profile);
    const std::optional<TCodecLevel> level = FindCodecLevel(profile->VideoFormat(), profile->Level());
    QVERIFY(level);

    const QString line = lineFor(clip, profileName);
    const QStringList arguments = SplitCommandLine(line);
    QCOMPARE(arguments.size(), 16 + LevelArguments(*level).size());
    QCOMPARE(arguments.at(2), clip);
    const QString output = OutputPathFor(clip);
    QCOMPARE(arguments.constLast(), output);

    QFile::remove(output);
    QVERIFY(!QFile::exists(output));
    const QByteArray log = run(arguments.constFirst(), arguments.mid(1), m_dir.path());
    QVERIFY2(QFileInfo(output).size() > 0, log.constData());

    const QByteArray probe = run(QStringLiteral(ORVENTO_FFPROBE),
        { u"-v"_s, u"error"_s, u"-of"_s, u"json"_s, u"-show_entries"_s,
            u"format_tags=major_brand:stream=codec_type,codec_name,width,"
            u"height,sample_aspect_ratio,sample_rate,channels,r_frame_rate,level"_s,
            u"file:"_s + output },
        m_dir.path());
    const QJsonObject report = QJsonDocument::fromJson(probe).object();
    QVERIFY2(report.value(u"format"_s)[u"tags"_s][u"major_brand"_s].toString().startsWith(u"3gp"_s),
        probe.constData());

    QJsonObject video;
    QJsonObject audio;
    for (const QJsonValue &stream : report.value(u"streams"_s).toArray()) {
        if (stream[u"codec_type"_s] == u"video"_s)
            video = stream.toObject();
        else if (stream[u"codec_type"_s] == u"audio"_s)
            audio = stream.toObject();
    }
    QVERIFY2(!video.isEmpty() && !audio.isEmpty(), probe.constData());
    QCOMPARE(video[u"codec_name"_s].toString(), profile->VideoFormat());
    QCOMPARE(video[u"width"_s].toInt(), profile->Width());
    QCOMPARE(video[u"height"_s].toInt(), profile->Height());
    // The container says the pixel shape the stream has: 12:11 is fixed by
    // H.263, MPEG-4 pixels are square.
    QCOMPARE(video[u"sample_aspect_ratio"_s].toString(),
        profile->VideoFormat() == u"h263" ? u"12:11"_s : u"1:1"_s);
    QCOMPARE(frameRateOf(video[u"r_frame_rate"_s].toString()), profile->FrameRate());
    // An MPEG-4 stream declares its level itself (an H.263 file's level is
    // written by the program after the encoder).
    if (profile->VideoFormat() == u"mpeg4")
        QCOMPARE(video[u"level"_s].toInt(), level->Indication & 0x0f);
    QCOMPARE(audio[u"codec_name"_s].toString(), profile->AudioFormat());
    QCOMPARE(audio[u"sample_rate"_s].toString().toInt(), profile->Frequency());
    QCOMPARE(audio[u"channels"_s].toInt(), profile->Channel());

    QFile::remove(output);
}

// A relative input whose name starts with "-" is still a file to the encoder,
// and so is the output derived from it.
void TestShippedCatalogue::relativeNameIsNoOption()
{
    const QString clip = u"-y.wmv"_s;
    QVERIFY(QFile::copy(m_clips.constFirst(), m_dir.filePath(clip)));
    const QString profileName = profiles3GP().constFirst().Name();

    const QStringList arguments = SplitCommandLine(lineFor(clip, profileName));
    QCOMPARE(arguments.at(2), u"./-y.wmv"_s);
    QCOMPARE(arguments.constLast(), u"./-y.3gp"_s);

    const QByteArray log = run(arguments.constFirst(), arguments.mid(1), m_dir.path());
    QVERIFY2(QFileInfo(m_dir.filePath(u"-y.3gp"_s)).size() > 0, log.constData());
}

QTEST_GUILESS_MAIN(TestShippedCatalogue)
#include "tst_shippedcatalogue.moc"
