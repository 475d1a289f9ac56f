// Outputs a phone can play, made by the built program with the real encoder
// and GStreamer and read back by the real probe: every shipped profile keeps
// to the codec level its file declares, fitted outputs keep to it too, the
// AMR-NB profile's sound is AMR-NB as long as the picture, the loudness
// target is reached without clipping, and a profile this machine cannot
// encode is named as such.
#include "core/profiles/convertprofiles.h"
#include "support/headlessprogram.h"
#include "support/videoprobe.h"

#include <memory>
#include <QTest>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
const QString Mms300 = u"H.263 176x144, 15 fps, AAC mono 8 kHz, MMS 300 KB"_s;
const QString Amr300 = u"H.263 176x144, 15 fps, AMR-NB, MMS 300 KB"_s;
const QString Qcif16k = u"H.263 176x144, 15 fps, AAC mono 16 kHz"_s;

// What the levels allow, as the standards give them (ITU-T H.263 Annex X,
// ISO/IEC 14496-2 Annex N): the most bits a second of the video, and the
// highest frame rate at the shipped pictures.
struct TLevelLimits
{
    double MaxBitRate;
    double MaxFrameRate;
};

std::optional<TLevelLimits> LimitsOf(const QString &codec, const QString &level)
{
    if (codec == u"h263"_s && level == u"10"_s)
        return TLevelLimits { 64000, 15 };
    if (codec == u"h263"_s && level == u"45"_s)
        return TLevelLimits { 128000, 15 };
    if (codec == u"h263"_s && level == u"30"_s)
        return TLevelLimits { 384000, 30 };
    // Simple Profile level 3: 11880 macroblocks a second, 300 at QVGA.
    if (codec == u"mpeg4"_s && level == u"3"_s)
        return TLevelLimits { 384000, 39.6 };
    return std::nullopt;
}

double FrameRateOf(const QString &fraction)
{
    const QStringList parts = fraction.split(u'/');
    return parts.size() == 2 && parts.at(1).toDouble() > 0 ? parts.at(0).toDouble() / parts.at(1).toDouble()
                                                           : -1;
}

double SecondsOf(const QJsonObject &stream)
{
    return stream.value(u"duration"_s).toString().toDouble();
}
} // namespace

class TestConvertPhone : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void shippedProfilesKeepTheirLevel_data();
    void shippedProfilesKeepTheirLevel();
    void fittedOutputsKeepTheLevel();
    void amrNbSound();
    void loudness_data();
    void loudness();
    void profileThisMachineCannotEncode();

private:
    // Converts `inputs` (names of the test's clips, copied under the names
    // given) with `options` in a folder of its own; the outputs' paths in
    // the order of the inputs, or nothing (with why) when the program
    // failed.
    QStringList Convert(
        const QStringList &options, const QList<std::pair<QString, QString>> &inputs, QString *why);

    QTemporaryDir m_clips;
    std::vector<std::unique_ptr<QTemporaryDir>> m_folders;
    THeadlessProgram m_program;
};

void TestConvertPhone::initTestCase()
{
    QVERIFY(m_clips.isValid());
    QVERIFY(m_program.IsReady());
    const QString busy = u"testsrc2=size=640x480:rate=25,noise=alls=25:allf=t"_s;
    const QString moving = u"testsrc2=size=320x240:rate=25"_s;
    const QString picture = u"testsrc=size=160x120:rate=25"_s;
    const struct
    {
        const char *name;
        QString picture;
        QString sound;
        double seconds;
    } clips[] = {
        { "busy.avi", busy, u"anoisesrc=color=pink:amplitude=0.3:sample_rate=22050"_s, 5 },
        { "ten.avi", moving, u"sine=frequency=440:sample_rate=22050"_s, 10 },
        { "thirty.avi", moving, u"sine=frequency=440:sample_rate=22050"_s, 30 },
        { "eighty.avi", moving, u"sine=frequency=440:sample_rate=22050"_s, 80 },
        { "quiet.avi", picture, u"anoisesrc=color=pink:amplitude=0.008:sample_rate=22050"_s, 8 },
        { "loud.avi", picture, u"anoisesrc=color=pink:amplitude=1:sample_rate=22050,volume=6dB"_s, 8 },
    };
    QString error;
    for (const auto &clip : clips) {
        QVERIFY2(MediaClips::makeWithSound(m_clips.filePath(QString::fromLatin1(clip.name)), clip.picture,
                     clip.sound, clip.seconds, &error),
            qPrintable(error));
    }
    QVERIFY2(MediaClips::make(m_clips.filePath(u"silent.avi"_s), MediaClips::Kind::VideoOnly, 4, &error),
        qPrintable(error));
}

QStringList TestConvertPhone::Convert(
    const QStringList &options, const QList<std::pair<QString, QString>> &inputs, QString *why)
{
    m_folders.push_back(std::make_unique<QTemporaryDir>());
    const QTemporaryDir &folder = *m_folders.back();
    QStringList files;
    QStringList outputs;
    for (const auto &[clip, name] : inputs) {
        files << folder.filePath(name);
        outputs << folder.filePath(QFileInfo(name).completeBaseName() + u".3gp"_s);
        if (!QFile::copy(m_clips.filePath(clip), files.constLast())) {
            *why = u"cannot copy "_s + clip;
            return {};
        }
    }
    const THeadlessProgram::TResult result
        = m_program.Run(QStringList { u"--convert"_s, u"--json"_s } + options + files, QString(), 180000);
    if (result.Crashed || result.ExitCode != 0) {
        *why = u"exit %1: %2 %3"_s.arg(result.ExitCode)
                   .arg(QString::fromLocal8Bit(result.Err), QString::fromLocal8Bit(result.Out.right(2000)));
        return {};
    }
    return outputs;
}

void TestConvertPhone::shippedProfilesKeepTheirLevel_data()
{
    QTest::addColumn<QString>("profile");
    const TXMLKindsType kinds
        = LoadProfilesDef(QStringLiteral(ORVENTO_SOURCE_DIR) + u"/data/ConvertProfiles.xml"_s).Kinds(0);
    for (int i = 0; i < kinds.Count(); ++i)
        QTest::newRow(qPrintable(kinds.Profile(i).Name())) << kinds.Profile(i).Name();
}

// A busy, noisy picture wants far more than the lower levels allow; every
// output still keeps to the level it declares, its picture and frame rate
// within it and its video within the level's rate over any two seconds.
void TestConvertPhone::shippedProfilesKeepTheirLevel()
{
    QFETCH(QString, profile);
    const std::optional<TXMLProfileType> chosen = FindProfile(
        LoadProfilesDef(QStringLiteral(ORVENTO_SOURCE_DIR) + u"/data/ConvertProfiles.xml"_s), profile);
    QVERIFY(chosen);
    const std::optional<TLevelLimits> limits = LimitsOf(chosen->VideoFormat(), chosen->Level());
    QVERIFY2(limits, qPrintable(chosen->Level()));

    QString why;
    const QStringList outputs
        = Convert({ u"--profile"_s, profile }, { { u"busy.avi"_s, u"busy.avi"_s } }, &why);
    QVERIFY2(!outputs.isEmpty(), qPrintable(why));
    const QString output = outputs.constFirst();
    const QJsonObject video = VideoProbe::streamOf(VideoProbe::streams(output, &why), u"video"_s);
    QVERIFY2(!video.isEmpty(), qPrintable(why));
    QCOMPARE(video.value(u"codec_name"_s).toString(), chosen->VideoFormat());
    QCOMPARE(video.value(u"width"_s).toInt(), chosen->Width());
    QCOMPARE(video.value(u"height"_s).toInt(), chosen->Height());
    QVERIFY(FrameRateOf(video.value(u"r_frame_rate"_s).toString()) <= limits->MaxFrameRate * 1.001);
    if (chosen->VideoFormat() == u"h263"_s)
        QCOMPARE(VideoProbe::declaredH263Level(output), chosen->Level().toInt());
    else
        QCOMPARE(video.value(u"level"_s).toInt(), chosen->Level().toInt());
    const double most = VideoProbe::mostBitsPerSecond(output, &why);
    QVERIFY2(most > 0 && most <= limits->MaxBitRate,
        qPrintable(
            u"%1 bits/s over 2 s, the level allows %2 %3"_s.arg(most).arg(limits->MaxBitRate).arg(why)));
    if (chosen->MaxFileSize() > 0)
        QVERIFY(QFileInfo(output).size() <= chosen->MaxFileSize());
}

// Fitted under 300 KB, a clip of 10 or 30 s is capped by level 10 rather
// than by the limit: it comes out under the limit, by far for the shorter;
// one of 80 s is capped by the limit and comes out close under it. Each
// declares the level and keeps to its rate. Two jobs side by side.
void TestConvertPhone::fittedOutputsKeepTheLevel()
{
    QString why;
    const QStringList outputs = Convert({ u"--profile"_s, Mms300, u"--jobs"_s, u"2"_s },
        { { u"ten.avi"_s, u"ten.avi"_s }, { u"thirty.avi"_s, u"thirty.avi"_s },
            { u"eighty.avi"_s, u"eighty.avi"_s } },
        &why);
    QVERIFY2(outputs.size() == 3, qPrintable(why));
    for (const QString &output : outputs) {
        const qint64 size = QFileInfo(output).size();
        QVERIFY2(size > 0 && size <= 300000, qPrintable(u"%1: %2 bytes"_s.arg(output).arg(size)));
        QCOMPARE(VideoProbe::declaredH263Level(output), 10);
        const double most = VideoProbe::mostBitsPerSecond(output, &why);
        QVERIFY2(most > 0 && most <= 64000, qPrintable(u"%1: %2 bits/s %3"_s.arg(output).arg(most).arg(why)));
    }
    // Ten seconds at 64 kbit/s and the sound are far under 300 KB.
    QVERIFY(QFileInfo(outputs.at(0)).size() < 150000);
    QVERIFY2(QFileInfo(outputs.at(2)).size() > 270000,
        qPrintable(QString::number(QFileInfo(outputs.at(2)).size())));
}

// The AMR-NB profile: picture by the encoder, sound by GStreamer's AMR-NB
// encoder, joined without encoding again: 8 kHz mono AMR-NB as long as the
// picture, under the limit, at the loudness the profile names. Names a
// shell or the encoder would take for something else reach both intact; an
// input without sound gives the picture alone.
void TestConvertPhone::amrNbSound()
{
    QString why;
    const QString hostile = u"-a \"b\" $(x) \u00e9t\u00e9.avi"_s;
    const QStringList outputs = Convert({ u"--profile"_s, Amr300, u"--jobs"_s, u"2"_s },
        { { u"quiet.avi"_s, hostile }, { u"silent.avi"_s, u"silent.avi"_s } }, &why);
    QVERIFY2(outputs.size() == 2, qPrintable(why));

    const QString output = outputs.at(0);
    QVERIFY(QFileInfo(output).size() <= 300000);
    const QList<QJsonObject> streams = VideoProbe::streams(output, &why);
    const QJsonObject video = VideoProbe::streamOf(streams, u"video"_s);
    const QJsonObject audio = VideoProbe::streamOf(streams, u"audio"_s);
    QVERIFY2(!video.isEmpty() && !audio.isEmpty(), qPrintable(why));
    QCOMPARE(video.value(u"codec_name"_s).toString(), u"h263"_s);
    QCOMPARE(audio.value(u"codec_name"_s).toString(), u"amr_nb"_s);
    QCOMPARE(audio.value(u"sample_rate"_s).toString(), u"8000"_s);
    QCOMPARE(audio.value(u"channels"_s).toInt(), 1);
    QVERIFY2(qAbs(SecondsOf(video) - 8) < 0.2 && qAbs(SecondsOf(audio) - SecondsOf(video)) < 0.2,
        qPrintable(u"video %1 s, audio %2 s"_s.arg(SecondsOf(video)).arg(SecondsOf(audio))));
    QCOMPARE(VideoProbe::declaredH263Level(output), 10);
    const std::optional<VideoProbe::TLoudness> measured = VideoProbe::loudness(output, &why);
    QVERIFY2(measured, qPrintable(why));
    QVERIFY2(qAbs(measured->Integrated + 16) <= 1.5, qPrintable(QString::number(measured->Integrated)));

    const QList<QJsonObject> silent = VideoProbe::streams(outputs.at(1), &why);
    QVERIFY2(!VideoProbe::streamOf(silent, u"video"_s).isEmpty(), qPrintable(why));
    QVERIFY(VideoProbe::streamOf(silent, u"audio"_s).isEmpty());
}

void TestConvertPhone::loudness_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<double>("least");
    QTest::addColumn<double>("most");
    QTest::addColumn<QStringList>("options");
    // What the clips measure before: the quiet one far under a phone's
    // speaker, the loud one near clipping.
    const QStringList asked { u"--profile"_s, Qcif16k, u"--loudness"_s, u"-16"_s };
    QTest::newRow("quiet") << u"quiet.avi"_s << -60.0 << -34.0 << asked;
    QTest::newRow("loud") << u"loud.avi"_s << -12.0 << 0.0 << asked;
    // Fitted under a limit by a profile that names the target: measured
    // while the first pass reads the clip.
    QTest::newRow("quiet, fitted by its profile")
        << u"quiet.avi"_s << -60.0 << -34.0 << QStringList { u"--profile"_s, Mms300 };
}

// A target loudness (--loudness, or the profile's) brings any sound within
// 1.5 LU of it, and the limiter keeps its peaks under full scale.
void TestConvertPhone::loudness()
{
    QFETCH(QString, clip);
    QFETCH(double, least);
    QFETCH(double, most);
    QFETCH(QStringList, options);
    QString why;
    const std::optional<VideoProbe::TLoudness> before = VideoProbe::loudness(m_clips.filePath(clip), &why);
    QVERIFY2(before, qPrintable(why));
    QVERIFY2(before->Integrated >= least && before->Integrated <= most,
        qPrintable(QString::number(before->Integrated)));

    const QStringList outputs = Convert(options, { { clip, clip } }, &why);
    QVERIFY2(outputs.size() == 1, qPrintable(why));
    const std::optional<VideoProbe::TLoudness> after = VideoProbe::loudness(outputs.constFirst(), &why);
    QVERIFY2(after, qPrintable(why));
    QVERIFY2(qAbs(after->Integrated + 16) <= 1.5, qPrintable(QString::number(after->Integrated)));
    QVERIFY2(after->TruePeak < 0, qPrintable(QString::number(after->TruePeak)));
}

// An encoder built without H.263 (a scripted one that lists no h263): the
// H.263 profiles are named unavailable with the missing piece, the others
// listed; converting with one fails at once, and nothing is written.
void TestConvertPhone::profileThisMachineCannotEncode()
{
    THeadlessProgram program;
    QVERIFY(program.IsReady());
    QVERIFY(program.WriteSettings({ "Encoder=" HELPER_SCRIPTEDENCODER }));
    const THeadlessProgram::TResult listed = program.Run({ u"--list-profiles"_s });
    QCOMPARE(listed.ExitCode, 0);
    const QString out = QString::fromUtf8(listed.Out);
    const QString err = QString::fromUtf8(listed.Err);
    QVERIFY2(out.contains(u"MPEG-4 320x240, 15 fps, AAC stereo 22 kHz"_s), qPrintable(out));
    QVERIFY(!out.contains(u"H.263"_s));
    QVERIFY2(err.contains(u"orvento: unavailable: H.263 176x144, 15 fps, AAC mono 8 kHz (this "
                          u"helper_scriptedencoder has no h263 encoder)"_s),
        qPrintable(err));

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString input = folder.filePath(u"ten.avi"_s);
    QVERIFY(QFile::copy(m_clips.filePath(u"ten.avi"_s), input));
    const THeadlessProgram::TResult converted
        = program.Run({ u"--convert"_s, u"--profile"_s, Mms300, input });
    QCOMPARE(converted.ExitCode, 1);
    QVERIFY2(QString::fromUtf8(converted.Err)
                 .contains(u"the profile \"%1\" cannot be used here: this helper_scriptedencoder has no h263 "
                           u"encoder"_s.arg(Mms300)),
        converted.Err.constData());
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { u"ten.avi"_s });
}

QTEST_GUILESS_MAIN(TestConvertPhone)
#include "tst_convertphone.moc"
