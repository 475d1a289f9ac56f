// A file's plan fed with the ends of its runs, as its job would feed it:
// the runs it asks for, in order, for a target loudness and for AMR-NB
// sound made apart, and what it makes of what each run left.
#include "base/sizetext.h"
#include "core/conversion/encodeplan.h"
#include "core/profiles/codeclevel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
using TStep = TEncodePlan::TStep;
using TProgram = TStep::TProgram;

// The summary the encoder's ebur128 filter prints at its end.
QByteArray LoudnessReport(const QByteArray &lufs)
{
    return "[Parsed_ebur128_0 @ 0x55] Summary:\n\n  Integrated loudness:\n    I:         " + lufs
        + " LUFS\n    Threshold: -48.3 LUFS\n\n  Loudness range:\n    LRA:         2.1 LU\n";
}

TEncodePlan::TRunEnd EndWith(const QByteArray &report = {})
{
    TEncodePlan::TRunEnd end;
    end.Report = report;
    end.Took = std::chrono::milliseconds(100);
    return end;
}

// Leaves `bytes` at `path`, as a run that wrote the file would.
void Write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(bytes);
}

// The smallest file with a movie box, padded to `size` bytes: what the
// AMR-NB helper leaves when it has made the sound.
QByteArray MovieOf(qint64 size)
{
    QByteArray bytes("\x00\x00\x00\x08moov", 8);
    if (size <= 16)
        return bytes;
    const quint32 rest = quint32(size - 8);
    const char length[4] = { char(rest >> 24), char(rest >> 16), char(rest >> 8), char(rest) };
    bytes.append(length, 4).append("free");
    bytes.resize(size, '\0');
    return bytes;
}

QString ValueAfter(const QStringList &arguments, const QString &option)
{
    const qsizetype at = arguments.indexOf(option);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}
} // namespace

class TestEncodePlan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void measuredLoudness_data();
    void measuredLoudness();
    void loudnessOfProfileSound_data();
    void loudnessOfProfileSound();
    void amrSoundBroughtToTheTarget();
    void amrSoundFittedWithTheLevel();
    void amrWithoutSound();
    void amrHelperFails();
    void rangeReadsOnlyTheStretch();
    void cutCandidates();
    void chooseCut_data();
    void chooseCut();
    void splitIntoParts();
    void trimToTheStartThatFits();
    void clipThatFitsGoesOn();
    void trimARange();
    void fittedLoudnessMeasuredInTheFirstPass();

private:
    TXMLProfileType Profile(const QByteArray &elements);

    QTemporaryDir m_dir;
    int m_catalogues = 0;
};

TXMLProfileType TestEncodePlan::Profile(const QByteArray &elements)
{
    const QString path = m_dir.filePath(u"catalogue%1.xml"_s.arg(++m_catalogues));
    Write(path,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ProfilesDef version=\"1.0\"><Kinds KindName=\"3GP\">"
        "<Profile><Name>P</Name><VideoFormat>h263</VideoFormat><FrameRate>15</FrameRate>"
        "<FrameSize>176x144</FrameSize>"
            + elements + "</Profile></Kinds></ProfilesDef>\n");
    return *FindProfile(LoadProfilesDef(path), u"P"_s);
}

void TestEncodePlan::measuredLoudness_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<std::optional<double>>("loudness");

    QTest::newRow("summary") << LoudnessReport("-23.4") << std::optional<double>(-23.4);
    QTest::newRow("after progress lines")
        << "t: 9.9 TARGET:-23 LUFS M: -20.1 S: -21.0 I: -22.0 LUFS LRA: 1.0 LU\n" + LoudnessReport("-38.0")
        << std::optional<double>(-38.0);
    // Each progress line has an "I:" too, but only the summary counts.
    QTest::newRow("progress only") << QByteArray("t: 9.9 M: -20.1 S: -21.0 I: -22.0 LUFS LRA: 1.0 LU\n")
                                   << std::optional<double>();
    QTest::newRow("silence") << LoudnessReport("-70.0") << std::optional<double>();
    QTest::newRow("minus infinity") << LoudnessReport("-inf") << std::optional<double>();
    QTest::newRow("nothing") << QByteArray() << std::optional<double>();
}

void TestEncodePlan::measuredLoudness()
{
    QFETCH(QByteArray, report);
    QFETCH(std::optional<double>, loudness);
    QCOMPARE(MeasuredLoudness(report), loudness);
}

// A target loudness with the profile's own sound: the sound is measured as
// the profile will carry it, then one gain and the limiter go into the
// output's run; silence gets no gain.
void TestEncodePlan::loudnessOfProfileSound_data()
{
    QTest::addColumn<QByteArray>("sound");
    QTest::addColumn<QString>("measuring");
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("filter");

    const QByteArray mono = "<AudioFormat>aac</AudioFormat><Frequency>16000</Frequency><Channel>1</Channel>";
    const QByteArray stereo
        = "<AudioFormat>aac</AudioFormat><Frequency>22050</Frequency><Channel>2</Channel>";
    QTest::newRow("quiet mono") << mono << u"aresample=16000,aformat=channel_layouts=mono,ebur128"_s
                                << LoudnessReport("-38.0")
                                << u"volume=22.00dB,alimiter=limit=0.84:level=0:latency=1"_s;
    QTest::newRow("loud stereo") << stereo << u"aresample=22050,aformat=channel_layouts=stereo,ebur128"_s
                                 << LoudnessReport("-9.5")
                                 << u"volume=-6.50dB,alimiter=limit=0.84:level=0:latency=1"_s;
    QTest::newRow("silence") << mono << u"aresample=16000,aformat=channel_layouts=mono,ebur128"_s
                             << LoudnessReport("-70.0") << QString();
}

void TestEncodePlan::loudnessOfProfileSound()
{
    QFETCH(QByteArray, sound);
    QFETCH(QString, measuring);
    QFETCH(QByteArray, report);
    QFETCH(QString, filter);

    TPlanInput input(Profile(sound));
    input.Input = u"/v/-a b.wmv"_s;
    input.WorkFile = m_dir.filePath(u".a.3gp.orvento-x"_s);
    input.Loudness = -16;
    const std::unique_ptr<TEncodePlan> plan = MakeEncodePlan(input);
    QVERIFY(!plan->NeedsDuration());

    const TStep measure = plan->First(std::nullopt);
    QCOMPARE(measure.Action, TStep::TAction::Run);
    QCOMPARE(measure.Program, TProgram::Encoder);
    QCOMPARE(measure.Arguments,
        (QStringList { u"-nostdin"_s, u"-i"_s, input.Input, u"-vn"_s, u"-af"_s, measuring, u"-f"_s, u"null"_s,
            u"-"_s }));
    QCOMPARE(measure.StateText, u"measuring the loudness"_s);

    const TStep output = plan->Next(EndWith(report));
    QCOMPARE(output.Action, TStep::TAction::Run);
    QCOMPARE(output.Program, TProgram::ProfileLine);
    QCOMPARE(output.Extras.Output, input.WorkFile);
    const QStringList tail { u"-f"_s, u"3gp"_s, u"-y"_s };
    const QStringList expected = filter.isEmpty() ? tail : QStringList { u"-af"_s, filter } + tail;
    QCOMPARE(output.Extras.ArgumentsBeforeOutput, expected);

    const TStep done = plan->Next(EndWith());
    QCOMPARE(done.Action, TStep::TAction::Done);
    QVERIFY(done.Failure.isEmpty());
    QVERIFY(done.Keep.isEmpty());
}

// AMR-NB sound: decoded and measured, brought to the target, encoded by the
// helper, measured again and mended once (the codec carries it quieter),
// then taken as it is into the output's run; the plan's folder goes with
// the plan, and the bar never runs backwards.
void TestEncodePlan::amrSoundBroughtToTheTarget()
{
    TPlanInput input(
        Profile("<AudioFormat>amr_nb</AudioFormat><Frequency>8000</Frequency><Channel>1</Channel>"
                "<AudioBitRate>7950</AudioBitRate><Level>10</Level>"));
    input.Input = u"/v/a.wmv"_s;
    input.WorkFile = m_dir.filePath(u".a.3gp.orvento-y"_s);
    input.Loudness = -16;
    std::unique_ptr<TEncodePlan> plan = MakeEncodePlan(input);
    QVERIFY(!plan->NeedsDuration());
    TEncoderProgress half;
    half.TotalSeconds = 10;
    half.DoneSeconds = 5;
    double shown = -1;
    const auto moves = [&] {
        const TEncoderProgress now = plan->Shown(half);
        const double fraction = now.DoneSeconds / now.TotalSeconds;
        const bool forward = fraction >= shown && fraction < 1;
        shown = fraction;
        return forward;
    };

    const TStep decode = plan->First(std::nullopt);
    QCOMPARE(decode.Program, TProgram::Encoder);
    QCOMPARE(
        ValueAfter(decode.Arguments, u"-af"_s), u"aresample=8000,aformat=channel_layouts=mono,ebur128"_s);
    QCOMPARE(ValueAfter(decode.Arguments, u"-ar"_s), u"8000"_s);
    QCOMPARE(ValueAfter(decode.Arguments, u"-ac"_s), u"1"_s);
    const QString raw = decode.Arguments.constLast();
    const QString folder = QFileInfo(raw).path();
    QVERIFY2(QFileInfo(folder).fileName().startsWith(FitFolderPrefix), qPrintable(folder));
    QVERIFY(moves());
    Write(raw, "RIFF....WAVE");

    const TStep gain = plan->Next(EndWith(LoudnessReport("-38.0")));
    QCOMPARE(gain.Program, TProgram::Encoder);
    QCOMPARE(ValueAfter(gain.Arguments, u"-i"_s), raw);
    QCOMPARE(ValueAfter(gain.Arguments, u"-af"_s), u"volume=22.00dB,alimiter=limit=0.84:level=0:latency=1"_s);
    const QString loud = gain.Arguments.constLast();
    QVERIFY(moves());
    Write(loud, "RIFF....WAVE");

    const TStep encode = plan->Next(EndWith());
    QCOMPARE(encode.Program, TProgram::AmrHelper);
    QCOMPARE(encode.Arguments.mid(0, 2), (QStringList { u"7950"_s, loud }));
    QCOMPARE(encode.StateText, u"making the sound: AMR-NB"_s);
    const QString sound = encode.Arguments.at(2);
    QVERIFY(moves());
    Write(sound, MovieOf(4000));

    const TStep measure = plan->Next(EndWith());
    QCOMPARE(measure.Program, TProgram::Encoder);
    QCOMPARE(ValueAfter(measure.Arguments, u"-i"_s), sound);
    QCOMPARE(ValueAfter(measure.Arguments, u"-af"_s), u"ebur128"_s);
    QVERIFY(moves());

    // 1.8 LU short: the gain is mended by as much, once.
    const TStep mended = plan->Next(EndWith(LoudnessReport("-17.8")));
    QCOMPARE(
        ValueAfter(mended.Arguments, u"-af"_s), u"volume=23.80dB,alimiter=limit=0.84:level=0:latency=1"_s);
    QVERIFY(moves());
    const TStep again = plan->Next(EndWith());
    QCOMPARE(again.Program, TProgram::AmrHelper);
    QVERIFY(moves());

    const TStep output = plan->Next(EndWith());
    QCOMPARE(output.Program, TProgram::ProfileLine);
    QCOMPARE(output.Extras.MoreInputs, QStringList { sound });
    QCOMPARE(output.Extras.ArgumentsBeforeOutput,
        (QStringList { u"-map"_s, u"0:v:0"_s, u"-map"_s, u"1:a:0"_s, u"-c:a"_s, u"copy"_s, u"-f"_s, u"3gp"_s,
            u"-y"_s }));
    QCOMPARE(output.Extras.Output, input.WorkFile);
    QVERIFY(moves());

    const TStep done = plan->Next(EndWith());
    QCOMPARE(done.Action, TStep::TAction::Done);
    QVERIFY(done.Failure.isEmpty());
    QVERIFY(QFileInfo::exists(folder));
    plan.reset();
    QVERIFY(!QFileInfo::exists(folder));
}

// Under a size limit the sound is made first and counts at its exact rate;
// no pass asks the encoder for more than the level allows, the second pass
// takes the sound in as it is, and a try that breaks the level is too
// large.
void TestEncodePlan::amrSoundFittedWithTheLevel()
{
    TPlanInput input(
        Profile("<AudioFormat>amr_nb</AudioFormat><Frequency>8000</Frequency><Channel>1</Channel>"
                "<Level>10</Level>"));
    input.Input = u"/v/a.wmv"_s;
    input.WorkFile = m_dir.filePath(u".a.3gp.orvento-z"_s);
    input.SizeLimit = 300000;
    const std::unique_ptr<TEncodePlan> plan = MakeEncodePlan(input);
    QVERIFY(plan->NeedsDuration());
    QCOMPARE(plan->SizeLimit(), qint64(300000));

    const TStep decode = plan->First(10.0);
    QVERIFY(!decode.Arguments.contains(u"-af"_s));
    Write(decode.Arguments.constLast(), "RIFF....WAVE");
    const TStep encode = plan->Next(EndWith());
    QCOMPARE(encode.Program, TProgram::AmrHelper);
    // Without AudioBitRate the highest mode.
    QCOMPARE(encode.Arguments.constFirst(), u"12200"_s);
    QCOMPARE(encode.Arguments.at(1), decode.Arguments.constLast());
    Write(encode.Arguments.at(2), MovieOf(16000));

    const TStep first = plan->Next(EndWith());
    QCOMPARE(first.Program, TProgram::ProfileLine);
    QCOMPARE(ValueAfter(first.Extras.ArgumentsBeforeOutput, u"-pass"_s), u"1"_s);
    QVERIFY(first.Extras.ArgumentsBeforeOutput.contains(u"-an"_s));
    QVERIFY(first.Extras.MoreInputs.isEmpty());
    const double rate = ValueAfter(first.Extras.ArgumentsBeforeOutput, u"-b:v"_s).toDouble();
    QVERIFY2(rate > 0 && rate <= LevelVideoRate(*FindCodecLevel(u"h263"_s, u"10"_s)),
        qPrintable(QString::number(rate)));
    Write(ValueAfter(first.Extras.ArgumentsBeforeOutput, u"-passlogfile"_s) + u"-0.log"_s, "pass log");

    const TStep second = plan->Next(EndWith());
    QCOMPARE(ValueAfter(second.Extras.ArgumentsBeforeOutput, u"-pass"_s), u"2"_s);
    QCOMPARE(second.Extras.MoreInputs, QStringList { encode.Arguments.at(2) });
    QVERIFY(second.Extras.ArgumentsBeforeOutput.contains(u"1:a:0"_s));
    QVERIFY(!second.Extras.ArgumentsBeforeOutput.contains(u"-b:a"_s));
    QCOMPARE(ValueAfter(second.Extras.ArgumentsBeforeOutput, u"-b:v"_s).toDouble(), rate);
    QVERIFY(second.Extras.Output != input.WorkFile);

    // A try whose picture cannot be read as keeping the level counts as too
    // large, however small: the next try asks less.
    Write(second.Extras.Output, QByteArray(60000, 'x'));
    const TStep lower = plan->Next(EndWith("video:50kB audio:16kB other streams:0kB"));
    QCOMPARE(lower.Action, TStep::TAction::Run);
    QCOMPARE(ValueAfter(lower.Extras.ArgumentsBeforeOutput, u"-pass"_s), u"2"_s);
    QCOMPARE(lower.Extras.MoreInputs, QStringList { encode.Arguments.at(2) });
    QVERIFY(ValueAfter(lower.Extras.ArgumentsBeforeOutput, u"-b:v"_s).toDouble() < rate);
}

// An input without sound: the decode leaves nothing, and the output is the
// picture alone.
void TestEncodePlan::amrWithoutSound()
{
    TPlanInput input(
        Profile("<AudioFormat>amr_nb</AudioFormat><Frequency>8000</Frequency><Channel>1</Channel>"));
    input.Input = u"/v/silent.avi"_s;
    input.WorkFile = m_dir.filePath(u".s.3gp.orvento-w"_s);
    input.Loudness = -16;
    const std::unique_ptr<TEncodePlan> plan = MakeEncodePlan(input);
    plan->First(std::nullopt);
    const TStep output = plan->Next(EndWith("Output file #0 does not contain any stream"));
    QCOMPARE(output.Program, TProgram::ProfileLine);
    QVERIFY(output.Extras.MoreInputs.isEmpty());
    QCOMPARE(output.Extras.ArgumentsBeforeOutput.constFirst(), u"-an"_s);
}

// The helper made no sound: the plan ends with the helper's last words.
void TestEncodePlan::amrHelperFails()
{
    TPlanInput input(
        Profile("<AudioFormat>amr_nb</AudioFormat><Frequency>8000</Frequency><Channel>1</Channel>"));
    input.Input = u"/v/a.avi"_s;
    input.WorkFile = m_dir.filePath(u".a.3gp.orvento-v"_s);
    const std::unique_ptr<TEncodePlan> plan = MakeEncodePlan(input);
    const TStep decode = plan->First(std::nullopt);
    Write(decode.Arguments.constLast(), "RIFF....WAVE");
    const TStep encode = plan->Next(EndWith());
    QCOMPARE(encode.Program, TProgram::AmrHelper);
    Write(encode.Arguments.at(2), "half a fil");
    const TStep failed
        = plan->Next(EndWith("Duration: 00:00:01.00\norvento-amrnb: GStreamer has no element amrnbenc\n"));
    QCOMPARE(failed.Action, TStep::TAction::Done);
    QCOMPARE(failed.Failure, u"the AMR-NB sound could not be made: GStreamer has no element amrnbenc"_s);
}

// A range: every run that reads the input reads only it (the loudness too),
// and the bar counts its length, not the input's.
void TestEncodePlan::rangeReadsOnlyTheStretch()
{
    TPlanInput input(
        Profile("<AudioFormat>aac</AudioFormat><Frequency>8000</Frequency><Channel>1</Channel>"));
    input.Input = u"/v/-a b.wmv"_s;
    input.WorkFile = m_dir.filePath(u".a.3gp.orvento-r"_s);
    input.Loudness = -16;
    input.Range = TTimeRange { 10, 40 };
    const std::unique_ptr<TEncodePlan> plan = MakeEncodePlan(input);
    // Up to half a frame (at 15 a second) before the end: the encoder makes
    // exactly the frames of 30 s.
    const QStringList from { u"-ss"_s, u"10.000000"_s };
    const QStringList length { u"-t"_s, u"29.966667"_s };

    const TStep measure = plan->First(120.0);
    const QStringList readingTheInput = from + QStringList { u"-i"_s, input.Input } + length;
    QCOMPARE(measure.Arguments.mid(1, 6), readingTheInput);
    const TStep output = plan->Next(EndWith(LoudnessReport("-20.0")));
    QCOMPARE(output.Program, TProgram::ProfileLine);
    QCOMPARE(output.Extras.InputOptions, from);
    QCOMPARE(output.Extras.ArgumentsBeforeOutput.mid(0, 2), length);

    // The encoder says the input lasts 120 s; the plan's two stages count
    // 30 s each, the loudness's at its weight.
    TEncoderProgress run;
    run.TotalSeconds = 120;
    run.DoneSeconds = 15;
    const TEncoderProgress shown = plan->Shown(run);
    QVERIFY2(qAbs(shown.DoneSeconds / shown.TotalSeconds - (0.3 * 30 + 15) / (1.3 * 30)) < 1e-9,
        qPrintable(u"%1 of %2"_s.arg(shown.DoneSeconds).arg(shown.TotalSeconds)));

    // From a start on, to the end: no length.
    input.Range = TTimeRange { 5, std::nullopt };
    input.Loudness.reset();
    const TStep alone = MakeEncodePlan(input)->First(std::nullopt);
    QCOMPARE(alone.Extras.InputOptions, (QStringList { u"-ss"_s, u"5.000000"_s }));
    QVERIFY(!alone.Extras.ArgumentsBeforeOutput.contains(u"-t"_s));
}

namespace {
// What the encoder prints for a run that looks for cuts: a key frame, a
// scene change that is a key frame too, a progress line in between.
const QByteArray CutReport
    = "[Parsed_metadata_1 @ 0x56] frame:0    pts:0       pts_time:0\n"
      "[Parsed_metadata_1 @ 0x56] lavfi.scene_score=0.000000\n"
      "[Parsed_showinfo_2 @ 0x56] n:   0 pts:      0 pts_time:0       pos:   275736 "
      "fmt:yuv420p sar:1/1 s:320x240 i:P iskey:1 type:I checksum:D67AD31E\n"
      "frame=    1 fps=0.0 q=-0.0 size=N/A time=00:00:00.04 bitrate=N/A speed=14.3x    \r"
      "[Parsed_metadata_1 @ 0x56] frame:1    pts:50      pts_time:2\n"
      "[Parsed_metadata_1 @ 0x56] lavfi.scene_score=0.738963\n"
      "[Parsed_showinfo_2 @ 0x56] n:   1 pts:     50 pts_time:2.04    pos:   596888 "
      "fmt:yuv420p sar:1/1 s:320x240 i:P iskey:0 type:P checksum:9DB12C2F\n"
      "[Parsed_metadata_1 @ 0x56] frame:2    pts:100     pts_time:4\n"
      "[Parsed_metadata_1 @ 0x56] lavfi.scene_score=0.000000\n"
      "[Parsed_showinfo_2 @ 0x56] n:   2 pts:    100 pts_time:4       pos:   605342 "
      "fmt:yuv420p sar:1/1 s:320x240 i:P iskey:1 type:I checksum:9DB12C2F\n";

// A profile for outputs fitted under 300 KB at level 10.
const QByteArray Mms = "<Width>176</Width><Height>144</Height><AudioFormat>aac</AudioFormat>"
                       "<Frequency>8000</Frequency><Channel>1</Channel><Level>10</Level>";
} // namespace

void TestEncodePlan::cutCandidates()
{
    const QList<TCutCandidate> found = CutCandidates(CutReport);
    QCOMPARE(found.size(), 3);
    QCOMPARE(found.at(0).Seconds, 0.0);
    QVERIFY(found.at(0).Key);
    QCOMPARE(found.at(1).Seconds, 2.04);
    QVERIFY(!found.at(1).Key);
    QCOMPARE(found.at(1).Scene, 0.738963);
    QCOMPARE(found.at(2).Scene, 0.0);
    QVERIFY(CutCandidates("nothing of the kind\n").isEmpty());
}

// A scene change beats a key frame; the nearest one wins, or the latest.
void TestEncodePlan::chooseCut_data()
{
    QTest::addColumn<QList<double>>("scenes");
    QTest::addColumn<QList<double>>("keys");
    QTest::addColumn<double>("target");
    QTest::addColumn<bool>("latest");
    QTest::addColumn<double>("cut");
    QTest::newRow("nearest scene change")
        << QList<double> { 10, 13.5 } << QList<double> { 12 } << 12.5 << false << 13.5;
    QTest::newRow("latest scene change")
        << QList<double> { 10, 11 } << QList<double> { 12 } << 12.5 << true << 11.0;
    QTest::newRow("key frame without a scene change")
        << QList<double>() << QList<double> { 9, 11.2, 14 } << 12.0 << false << 11.2;
    QTest::newRow("nothing to cut at") << QList<double>() << QList<double>() << 12.0 << false << 12.0;
}

void TestEncodePlan::chooseCut()
{
    QFETCH(QList<double>, scenes);
    QFETCH(QList<double>, keys);
    QFETCH(double, target);
    QFETCH(bool, latest);
    QFETCH(double, cut);
    QList<TCutCandidate> candidates;
    for (const double seconds : scenes)
        candidates.append({ seconds, false, 0.8 });
    for (const double seconds : keys)
        candidates.append({ seconds, true, 0.01 });
    QCOMPARE(ChooseCut(candidates, target, latest), cut);
}

// 150 s do not fit in 300 KB: four parts of about 37.5 s, each cut looked
// for in the six seconds around where it should go, at the scene change
// found there (on the output's frames), and the plan ends naming them.
void TestEncodePlan::splitIntoParts()
{
    TPlanInput input(Profile(Mms));
    input.Input = u"/v/long.avi"_s;
    input.WorkFile = m_dir.filePath(u".long.3gp.orvento-s"_s);
    input.SizeLimit = 300000;
    input.TooLong = TTooLong::Split;
    const std::unique_ptr<TEncodePlan> plan = MakeEncodePlan(input);
    QVERIFY(plan->NeedsDuration());
    TStep step = plan->First(150.0);
    QList<double> windows;
    for (int cut = 1; cut <= 3; ++cut) {
        QCOMPARE(step.Program, TProgram::Encoder);
        QCOMPARE(step.StateText, u"finding where to cut"_s);
        QCOMPARE(ValueAfter(step.Arguments, u"-i"_s), input.Input);
        const double from = ValueAfter(step.Arguments, u"-ss"_s).toDouble();
        QCOMPARE(from, 37.5 * cut - 3);
        QCOMPARE(ValueAfter(step.Arguments, u"-to"_s).toDouble(), 37.5 * cut + 3);
        windows.append(from);
        // A scene change 2.04 s into the window: 2.04 s after its start.
        step = plan->Next(EndWith(CutReport));
    }
    QCOMPARE(step.Action, TStep::TAction::Done);
    QVERIFY(step.Failure.isEmpty());
    QCOMPARE(step.Parts.size(), 4);
    // 36.54 s on frames of 1/15 s: 36.6.
    QCOMPARE(step.Parts.at(0).Start, 0.0);
    QVERIFY(qAbs(*step.Parts.at(0).End - 36.6) < 1e-9);
    QCOMPARE(step.Parts.at(1).Start, *step.Parts.at(0).End);
    QVERIFY(qAbs(*step.Parts.at(2).End - (windows.at(2) + 2.04 + 0.06)) < 1e-9);
    QCOMPARE(step.Parts.at(3).End, std::optional<double>());
}

// Trimmed: the start that fits at the watchable rate, ended at the latest
// cut in its last five seconds; the output's runs read only that, and the
// plan says what it kept.
void TestEncodePlan::trimToTheStartThatFits()
{
    TPlanInput input(Profile(Mms));
    input.Input = u"/v/long.avi"_s;
    input.WorkFile = m_dir.filePath(u".long.3gp.orvento-t"_s);
    input.SizeLimit = 300000;
    input.TooLong = TTooLong::Trim;
    const std::unique_ptr<TEncodePlan> plan = MakeEncodePlan(input);
    const TStep look = plan->First(150.0);
    QCOMPARE(look.StateText, u"finding where to end"_s);
    const double from = ValueAfter(look.Arguments, u"-ss"_s).toDouble();
    const double to = ValueAfter(look.Arguments, u"-to"_s).toDouble();
    QVERIFY2(to > 30 && to < 60 && qAbs(to - from - 5) < 1e-3, qPrintable(u"%1 to %2"_s.arg(from).arg(to)));
    // The scene change 2.04 s into the window, before its last key frame.
    const TStep first = plan->Next(EndWith(CutReport));
    QCOMPARE(ValueAfter(first.Extras.ArgumentsBeforeOutput, u"-pass"_s), u"1"_s);
    const double kept = ValueAfter(first.Extras.ArgumentsBeforeOutput, u"-t"_s).toDouble() + 0.5 / 15;
    QVERIFY2(kept >= from + 2.04 && kept < from + 2.04 + 1.0 / 15, qPrintable(QString::number(kept)));
    QVERIFY(first.Extras.InputOptions.isEmpty());
    Write(ValueAfter(first.Extras.ArgumentsBeforeOutput, u"-passlogfile"_s) + u"-0.log"_s, "pass log");
    const TStep second = plan->Next(EndWith());
    Write(second.Extras.Output, QByteArray(10, 'x'));
    // Whatever the end, the note says what was kept.
    TStep done = second;
    for (int i = 0; i < 8 && done.Action == TStep::TAction::Run; ++i)
        done = plan->Next(EndWith("video:1kB audio:1kB"));
    QCOMPARE(done.Action, TStep::TAction::Done);
    QCOMPARE(done.Note, u"kept 0:00\u2013%1 of 2:30"_s.arg(DurationText(kept)));
}

// A range: what is kept is said of the range, and a range that starts after
// the clip's end says so.
void TestEncodePlan::trimARange()
{
    TPlanInput input(Profile(Mms));
    input.Input = u"/v/long.avi"_s;
    input.WorkFile = m_dir.filePath(u".long.3gp.orvento-v"_s);
    input.SizeLimit = 300000;
    input.TooLong = TTooLong::Trim;
    input.Range = TTimeRange { 10, std::nullopt };
    const std::unique_ptr<TEncodePlan> plan = MakeEncodePlan(input);
    const TStep look = plan->First(160.0);
    QCOMPARE(look.StateText, u"finding where to end"_s);
    // The window is read in the input's times.
    QVERIFY(ValueAfter(look.Arguments, u"-ss"_s).toDouble() > 40);
    TStep step = plan->Next(EndWith());
    QCOMPARE(step.Extras.InputOptions, (QStringList { u"-ss"_s, u"10.000000"_s }));
    Write(ValueAfter(step.Extras.ArgumentsBeforeOutput, u"-passlogfile"_s) + u"-0.log"_s, "pass log");
    for (int i = 0; i < 8 && step.Action == TStep::TAction::Run; ++i) {
        if (!step.Extras.Output.isEmpty())
            Write(step.Extras.Output, QByteArray(10, 'x'));
        step = plan->Next(EndWith("video:1kB audio:1kB"));
    }
    QVERIFY2(step.Note.startsWith(u"kept 0:10\u2013"_s) && step.Note.endsWith(u" of 0:10\u20132:40"_s),
        qPrintable(step.Note));

    input.TooLong = TTooLong::Fail;
    input.Range = TTimeRange { 30, std::nullopt };
    const TStep late = MakeEncodePlan(input)->First(20.0);
    QCOMPARE(late.Action, TStep::TAction::Done);
    QCOMPARE(late.Failure, u"the range starts at 0:30, after the clip's end at 0:20"_s);
}

// A fitted output's sound is measured by the first pass, which reads the
// clip anyway (a second output of the same run, as long as the range), and
// the second passes bring it to the target.
void TestEncodePlan::fittedLoudnessMeasuredInTheFirstPass()
{
    TPlanInput input(Profile(Mms));
    input.Input = u"/v/a.avi"_s;
    input.WorkFile = m_dir.filePath(u".a.3gp.orvento-l"_s);
    input.SizeLimit = 300000;
    input.Loudness = -16;
    input.Range = TTimeRange { 0, 20 };
    const std::unique_ptr<TEncodePlan> plan = MakeEncodePlan(input);
    const TStep first = plan->First(60.0);
    QCOMPARE(ValueAfter(first.Extras.ArgumentsBeforeOutput, u"-pass"_s), u"1"_s);
    QCOMPARE(first.Extras.SecondOutput,
        (QStringList { u"-t"_s, u"19.966667"_s, u"-vn"_s, u"-af"_s,
            u"aresample=8000,aformat=channel_layouts=mono,ebur128"_s, u"-f"_s, u"null"_s, u"-"_s }));
    Write(ValueAfter(first.Extras.ArgumentsBeforeOutput, u"-passlogfile"_s) + u"-0.log"_s, "pass log");
    const TStep second = plan->Next(EndWith(LoudnessReport("-30.0")));
    QCOMPARE(ValueAfter(second.Extras.ArgumentsBeforeOutput, u"-pass"_s), u"2"_s);
    QCOMPARE(ValueAfter(second.Extras.ArgumentsBeforeOutput, u"-af"_s),
        u"volume=14.00dB,alimiter=limit=0.84:level=0:latency=1"_s);
    QVERIFY(second.Extras.SecondOutput.isEmpty());
}

// A clip that fits whole is fitted as it is, nothing looked for.
void TestEncodePlan::clipThatFitsGoesOn()
{
    for (const TTooLong choice : { TTooLong::Split, TTooLong::Trim }) {
        TPlanInput input(Profile(Mms));
        input.Input = u"/v/short.avi"_s;
        input.WorkFile = m_dir.filePath(u".short.3gp.orvento-u"_s);
        input.SizeLimit = 300000;
        input.TooLong = choice;
        const TStep first = MakeEncodePlan(input)->First(20.0);
        QCOMPARE(first.Program, TProgram::ProfileLine);
        QCOMPARE(ValueAfter(first.Extras.ArgumentsBeforeOutput, u"-pass"_s), u"1"_s);
    }
}

QTEST_GUILESS_MAIN(TestEncodePlan)
#include "tst_encodeplan.moc"
