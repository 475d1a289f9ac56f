#include "base/commandline.h"
#include "base/orventoerror.h"
#include "base/programdir.h"
#include "core/conversion/batchdriver.h"
#include "core/filelist/fileitem.h"
#include "core/logs/errorlog.h"
#include "core/media/mediaquery.h"
#include "core/process/redirect.h"
#include "core/profiles/encodercommandline.h"
#include "settings/globals.h"
#include "settings/settings.h"
#include "support/childprocesses.h"
#include "support/mediaclips.h"
#include "support/scripteddialogs.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int ConversionTimeoutMs = 90000;

// The main window as the batch sees it: rows, a selection that the panel
// follows, the panel's command line built by the program's own builder from
// the chosen profile, and a record of everything shown.
class FakeView final : public IBatchView
{
public:
    QList<TFileItem> rows;
    int selected = -1;
    QString panelFile;
    QString profile;
    QList<int> selections;
    // Every text the file-name label was given, in order.
    QStringList fileNameLabels;
    QString fileNameLabel = u"(untouched)"_s;
    QString remainingLabel = u"(untouched)"_s;
    // Every text the remaining label was given, in order.
    QStringList remainingLabels;
    QList<std::pair<int, std::optional<QString>>> progress;
    int logViewerOpened = 0;
    QStringList logViewerLines;
    // Each BatchEnded call: files, failed, and how many dialogs had been
    // shown by then.
    struct BatchEnd
    {
        int files;
        int failed;
        qsizetype dialogsBefore;
        friend bool operator==(const BatchEnd &, const BatchEnd &) = default;
    };
    QList<BatchEnd> batchEnds;
    const ScriptedDialogs *dialogs = nullptr;

    // A click into the list by the user.
    void userSelect(int index)
    {
        selected = index;
        panelFile = index >= 0 && index < rows.size() ? rows.at(index).FullPath() : QString();
    }
    // The files whose conversion started, in order.
    QStringList started() const
    {
        QStringList result;
        for (const QString &label : fileNameLabels) {
            if (!label.isEmpty())
                result << label;
        }
        return result;
    }

    int FileCount() const override { return int(rows.size()); }
    TFileItem FileAt(int index) const override { return rows.at(index); }
    void SelectFile(int index) override
    {
        selections << index;
        userSelect(index);
    }
    QString GetCommandLine() const override
    {
        if (panelFile.isEmpty() || profile.isEmpty())
            return QString();
        return BuildEncoderCommandLine(panelFile, profile, ResolvedEncoderPath());
    }
    QString GetFileName() const override { return panelFile; }
    void SetFileNameLabel(const QString &text) override
    {
        fileNameLabel = text;
        fileNameLabels << text;
    }
    void SetRemainingLabel(const QString &text) override
    {
        remainingLabel = text;
        remainingLabels << text;
    }
    int ProgressFrameWidth() const override { return 625; }
    void ShowProgress(int barWidth, const std::optional<QString> &caption) override
    {
        progress.append({ barWidth, caption });
    }
    void ShowLogViewer() override
    {
        ++logViewerOpened;
        logViewerLines = LoadLogLines();
    }
    void BatchEnded(int files, int failed) override
    {
        batchEnds.append({ files, failed, dialogs ? dialogs->shown().size() : -1 });
    }
};

char *toString(const FakeView::BatchEnd &end)
{
    return QTest::toString(
        u"files %1, failed %2, %3 dialogs before"_s.arg(end.files).arg(end.failed).arg(end.dialogsBefore));
}

class FakeRecompressor final : public IRecompressor
{
public:
    QStringList inputs;
    bool refuse = false;

    void StartRecompression(const QString &inputPath) override
    {
        inputs << inputPath;
        if (refuse)
            throw OrventoError(u"cannot start"_s);
    }
};

// The scripted answerer, with a hook that runs while a dialog is open, as
// the user (or the runner's events) would act in the dialog's event loop.
class HookedDialogs final : public IUserDialogs
{
public:
    ScriptedDialogs script;
    std::function<void(const ScriptedDialogs::Shown &)> hook;

    int showDialog(const QString &message, const QString &title, TMsgDlgType type, TMsgDlgButtons buttons,
        const QStringList &captions) override
    {
        const int answer = script.showDialog(message, title, type, buttons, captions);
        runHook();
        return answer;
    }
    int showMessageBox(const QString &text, const QString &title, unsigned flags) override
    {
        const int answer = script.showMessageBox(text, title, flags);
        runHook();
        return answer;
    }
    void showMessage(const QString &text) override
    {
        script.showMessage(text);
        runHook();
    }
    void showError(const QString &text) override
    {
        script.showError(text);
        runHook();
    }

    QStringList texts() const
    {
        QStringList result;
        for (const ScriptedDialogs::Shown &shown : script.shown())
            result << shown.text;
        return result;
    }
    qsizetype count(const QString &text) const { return texts().count(text); }
    QStringList errors() const
    {
        QStringList result;
        for (const ScriptedDialogs::Shown &shown : script.shown()) {
            if (shown.kind == ScriptedDialogs::Kind::Error)
                result << shown.text;
        }
        return result;
    }
    qsizetype questionsAbout(const QString &output) const { return count(overwriteQuestion(output)); }
    static QString overwriteQuestion(const QString &output)
    {
        return u"File \"%1\" already exists.\r\n\r\nAre you sure you want to overwrite it?"_s.arg(output);
    }

private:
    void runHook()
    {
        const auto copy = hook;
        if (copy)
            copy(script.shown().last());
    }
};

const QString allDone = u"All work has been done!"_s;
const QString viewLogs = u"Would you like to view the logs?"_s;
const QString failedText = u"failed"_s;

QString failureLine(const QString &input)
{
    return input + u" Encode failed, Input file format unsupported!"_s;
}

QString mustDifferText(const QString &output)
{
    return u"Input file and output file must be different!\r\n\r\nPlease correct this for \"%1\"."_s.arg(
        output);
}

struct RunResult
{
    int exitCode = -1;
    QByteArray output;
};

RunResult run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return { -1, "did not finish" };
    }
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAll() };
}

// What ffprobe says of a file, or nothing when it cannot read it whole.
std::optional<QJsonObject> probe(const QString &path)
{
    const RunResult result = run(QStringLiteral(ORVENTO_FFPROBE),
        { u"-v"_s, u"error"_s, u"-show_entries"_s,
            u"format=format_name:format_tags=major_brand:stream=codec_type,codec_name,width,height,"
            u"sample_rate,channels,r_frame_rate"_s,
            u"-of"_s, u"json"_s, u"file:"_s + path });
    if (result.exitCode != 0)
        return std::nullopt;
    return QJsonDocument::fromJson(result.output).object();
}

// The duration ffprobe reads from a file's streams, or nothing.
std::optional<double> probedDuration(const QString &path)
{
    const RunResult result = run(QStringLiteral(ORVENTO_FFPROBE),
        { u"-v"_s, u"error"_s, u"-show_entries"_s, u"format=duration"_s, u"-of"_s, u"csv=p=0"_s,
            u"file:"_s + path });
    bool ok = false;
    const double seconds = result.output.trimmed().toDouble(&ok);
    if (result.exitCode != 0 || !ok)
        return std::nullopt;
    return seconds;
}

struct Expected3gp
{
    QString video;
    int width;
    int height;
    QString frameRate;
    QString audio;
    QString sampleRate;
    int channels;
};

const Expected3gp goodStreams { u"h263"_s, 176, 144, u"15/1"_s, u"aac"_s, u"8000"_s, 1 };
const Expected3gp mpeg4Streams { u"mpeg4"_s, 352, 288, u"15/1"_s, u"aac"_s, u"16000"_s, 2 };

// Empty when `path` is a 3GP file with exactly the expected streams; else
// what differs.
QString mismatch3gp(const QString &path, const Expected3gp &expected)
{
    const std::optional<QJsonObject> info = probe(path);
    if (!info)
        return u"not readable: "_s + path;
    const QJsonObject format = info->value(u"format"_s).toObject();
    if (!format.value(u"tags"_s).toObject().value(u"major_brand"_s).toString().startsWith(u"3gp"_s))
        return u"not 3GP: "_s + QString::fromUtf8(QJsonDocument(format).toJson());
    const QJsonArray streams = info->value(u"streams"_s).toArray();
    if (streams.size() != 2)
        return u"streams: "_s + QString::number(streams.size());
    for (const QJsonValue &value : streams) {
        const QJsonObject stream = value.toObject();
        const bool video = stream.value(u"codec_type"_s).toString() == u"video"_s;
        const bool fits = video ? stream.value(u"codec_name"_s).toString() == expected.video
                && stream.value(u"width"_s).toInt() == expected.width
                && stream.value(u"height"_s).toInt() == expected.height
                && stream.value(u"r_frame_rate"_s).toString() == expected.frameRate
                                : stream.value(u"codec_name"_s).toString() == expected.audio
                && stream.value(u"sample_rate"_s).toString() == expected.sampleRate
                && stream.value(u"channels"_s).toInt() == expected.channels;
        if (!fits)
            return u"stream: "_s + QString::fromUtf8(QJsonDocument(stream).toJson(QJsonDocument::Compact));
    }
    return QString();
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The nice level of a running process, from /proc.
std::optional<int> niceOf(qint64 pid)
{
    const QByteArray stat = contentOf(u"/proc/%1/stat"_s.arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // After the name come the fields from the third on; the nice level is
    // the nineteenth.
    if (fields.size() < 17)
        return std::nullopt;
    return fields.at(16).toInt();
}

const char catalogue[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ProfilesDef version="1.0">
  <Kinds KindName="3GP">
%1
  </Kinds>
</ProfilesDef>
)";

QString profileXml(const QString &name, const QString &video, const QString &size, const QString &audio,
    int frequency, int channels, int frameRate = 15)
{
    const QStringList wh = size.split(u'x');
    return uR"(    <Profile>
      <Name>%1</Name>
      <Description>test</Description>
      <Comment/>
      <VideoFormat>%2</VideoFormat>
      <FileType>3gp</FileType>
      <FrameRate>%9</FrameRate>
      <FrameSize>%3</FrameSize>
      <Width>%4</Width>
      <Height>%5</Height>
      <AudioFormat>%6</AudioFormat>
      <Frequency>%7</Frequency>
      <Channel>%8</Channel>
    </Profile>
)"_s.arg(name, video, size, wh.value(0), wh.value(1), audio, QString::number(frequency),
        QString::number(channels), QString::number(frameRate));
}

} // namespace

// The batch driver with the real encoder on generated clips, helper
// programs as encoders where a fault must be made to order, and a scripted
// user.
class TestBatchDriver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void convertsInListOrder();
    void emptyOutputIsFailure();
    void missingOutputIsFailure();
    void emptyList();
    void failedRecompressionStartIsSwallowed();
    void encodeChecks_data();
    void encodeChecks();
    void getOutputDir_data();
    void getOutputDir();
    void failedOverwriteCheckStartsNothing_data();
    void failedOverwriteCheckStartsNothing();
    void priorityTable_data();
    void priorityTable();

    void stopDuringConversion();
    void stopRefusedOrIdle();
    void goWhileConverting();
    void closeRefusedWhileConverting();
    void clearListDuringConversion_data();
    void clearListDuringConversion();

    void existingOutputs_data();
    void existingOutputs();
    void linkAtOutputIsExistingOutput();
    void encodeYesCoversOneStart();
    void inputThatIsItsOwnOutputSurvives();
    void otherRowSelectedMidConversion();
    void hostileName();

    void killedFromOutside_data();
    void killedFromOutside();
    void hangingEncoderIsStopped();
    void floodingEncoder();
    void startErrors_data();
    void startErrors();
    void outputCannotBeWritten_data();
    void outputCannotBeWritten();

    void goWhileFailedBoxOpen_data();
    void goWhileFailedBoxOpen();
    void clearListWhileFailedBoxOpen();
    void closeAndStopWhileStepWaits();
    void goWhileOverwriteQuestionOpen();
    void rowsChangeWhileQuestionOpen();
    void startErrorAfterEncoderEnd();

    void verifiedOutputs_data();
    void verifiedOutputs();
    void stallGuard_data();
    void stallGuard();
    void progressingEncoderIsNotStalled();
    void batchEnded_data();
    void batchEnded();
    void batchEndedCountsThisBatchOnly();
    void batchEndedNotForStoppedOrUnstarted();

    void heldUpGuiThreadIsNoStall_data();
    void heldUpGuiThreadIsNoStall();
    void slowMediaInfoNeverHoldsTheBatch();
    void batchActionsWhileJudging_data();
    void batchActionsWhileJudging();
    void shutdownEndsEverything();

private:
    void makeClip(const QString &path, const QStringList &arguments);
    QString addFile(const QString &name, const QString &source);
    QString addClip(const QString &name) { return addFile(name, m_clip); }
    bool waitIdle()
    {
        return QTest::qWaitFor([this] { return !m_driver->IsEncoding(); }, ConversionTimeoutMs);
    }
    bool waitForReport()
    {
        return QTest::qWaitFor([this] { return m_dialogs->count(allDone) + m_dialogs->count(viewLogs) > 0; },
            ConversionTimeoutMs);
    }
    bool waitForOutput(const QString &output)
    {
        return QTest::qWaitFor([&output] { return QFileInfo(output).size() > 0; }, ConversionTimeoutMs);
    }
    QString programFile(const QString &name) const { return m_program->filePath(name); }

    QTemporaryDir m_media;
    QString m_clip;
    QString m_longClip;
    QString m_clip3gp;
    QString m_silentClip;
    QString m_cutClip;
    // A small damaged 3GP that MediaInfo takes minutes over.
    QString m_slowClip;
    std::unique_ptr<QTemporaryDir> m_program;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<FakeView> m_view;
    std::unique_ptr<FakeRecompressor> m_recompressor;
    std::unique_ptr<HookedDialogs> m_dialogs;
    std::unique_ptr<TErrorLog> m_log;
    std::unique_ptr<TBatchDriver> m_driver;
};

void TestBatchDriver::makeClip(const QString &path, const QStringList &arguments)
{
    QString error;
    QVERIFY2(MediaClips::runEncoder(arguments + QStringList { u"file:"_s + path }, &error)
            && QFileInfo(path).size() > 0,
        qPrintable(error));
}

void TestBatchDriver::initTestCase()
{
    SetMediaInfoHelperPath(QStringLiteral(ORVENTO_MEDIAINFO_HELPER));
    QVERIFY(m_media.isValid());
    m_clip = m_media.filePath(u"clip.avi"_s);
    makeClip(m_clip,
        { u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=160x120:rate=25:duration=1"_s, u"-f"_s, u"lavfi"_s,
            u"-i"_s, u"sine=frequency=440:sample_rate=44100:duration=1"_s, u"-ac"_s, u"2"_s, u"-vcodec"_s,
            u"mpeg4"_s, u"-acodec"_s, u"libmp3lame"_s });
    // Small and quick to make, slow to blow up to 1408x1152: a conversion
    // that is still running when the test acts on it.
    m_longClip = m_media.filePath(u"long.avi"_s);
    makeClip(m_longClip,
        { u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=176x144:rate=15:duration=300"_s, u"-vcodec"_s,
            u"mpeg4"_s, u"-q:v"_s, u"31"_s });
    m_clip3gp = m_media.filePath(u"clip.3gp"_s);
    makeClip(m_clip3gp,
        { u"-i"_s, m_clip, u"-vcodec"_s, u"h263"_s, u"-s"_s, u"176x144"_s, u"-r"_s, u"15"_s, u"-acodec"_s,
            u"aac"_s, u"-ar"_s, u"8000"_s, u"-ac"_s, u"1"_s });
    m_silentClip = m_media.filePath(u"silent.avi"_s);
    makeClip(m_silentClip,
        { u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=160x120:rate=25:duration=1"_s, u"-vcodec"_s,
            u"mpeg4"_s });
    // The first half of a 6-second AVI: its header still promises 6 s, and
    // the encoder converts the 3 s that are there and ends with success.
    const QString whole = m_media.filePath(u"whole.avi"_s);
    makeClip(whole,
        { u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=160x120:rate=25:duration=6"_s, u"-f"_s, u"lavfi"_s,
            u"-i"_s, u"sine=frequency=440:sample_rate=44100:duration=6"_s, u"-ac"_s, u"2"_s, u"-vcodec"_s,
            u"mpeg4"_s, u"-acodec"_s, u"libmp3lame"_s });
    const QByteArray bytes = contentOf(whole);
    m_cutClip = m_media.filePath(u"cut.avi"_s);
    QVERIFY(writeFile(m_cutClip, bytes.left(bytes.size() / 2)));
    m_slowClip = QStringLiteral(ORVENTO_SOURCE_DIR "/tests/data/damaged-slow-mediainfo.3gp");
    QVERIFY(QFileInfo(m_slowClip).isFile());
}

void TestBatchDriver::init()
{
    m_program = std::make_unique<QTemporaryDir>();
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_program->isValid() && m_work->isValid());
    SetProgramDirectory(m_program->path() + u'/');
    QVERIFY(QFile::link(QStringLiteral(ORVENTO_FFMPEG), programFile(u"Ffmpeg"_s)));
    const QString profiles = profileXml(u"Good"_s, u"h263"_s, u"176x144"_s, u"aac"_s, 8000, 1)
        + profileXml(u"Mpeg4"_s, u"mpeg4"_s, u"352x288"_s, u"aac"_s, 16000, 2)
        // H.263 refuses the size: the encoder leaves an empty output.
        + profileXml(u"Refused"_s, u"h263"_s, u"320x240"_s, u"aac"_s, 8000, 1)
        // No such encoder: no output at all.
        + profileXml(u"Unknown"_s, u"nosuchcodec"_s, u"176x144"_s, u"aac"_s, 8000, 1)
        + profileXml(u"Slow"_s, u"h263"_s, u"1408x1152"_s, u"aac"_s, 8000, 1)
        // For helper_scriptedencoder: the video format is its script, the
        // frame rate its time in seconds.
        + profileXml(u"Stall"_s, u"stall"_s, u"176x144"_s, u"aac"_s, 8000, 1)
        + profileXml(u"Repeat"_s, u"repeat"_s, u"176x144"_s, u"aac"_s, 8000, 1)
        + profileXml(u"Tick"_s, u"tick"_s, u"176x144"_s, u"aac"_s, 8000, 1, 2)
        + profileXml(u"Pause"_s, u"pause"_s, u"176x144"_s, u"aac"_s, 8000, 1, 1);
    QVERIFY(writeFile(
        programFile(u"ConvertProfiles.xml"_s), QString::fromLatin1(catalogue).arg(profiles).toUtf8()));
    SetDefaultSettings();
    // Normal priority: an idle encoder may starve on a busy machine.
    GlobalVars.Priority = 1;

    m_view = std::make_unique<FakeView>();
    m_view->profile = u"Good"_s;
    m_recompressor = std::make_unique<FakeRecompressor>();
    m_dialogs = std::make_unique<HookedDialogs>();
    m_view->dialogs = &m_dialogs->script;
    m_log = std::make_unique<TErrorLog>();
    m_driver = std::make_unique<TBatchDriver>(
        std::make_unique<TRedirector>(), *m_log, *m_dialogs, *m_view, *m_recompressor);
}

void TestBatchDriver::cleanup()
{
    if (m_dialogs)
        m_dialogs->hook = nullptr;
    m_driver.reset();
    m_log.reset();
    m_dialogs.reset();
    m_recompressor.reset();
    m_view.reset();
    SetProgramDirectory(QString());
    SetDefaultSettings();
    m_work.reset();
    m_program.reset();
}

QString TestBatchDriver::addFile(const QString &name, const QString &source)
{
    const QString path = m_work->filePath(name);
    if (!QFile::copy(source, path))
        return QString();
    m_view->rows << MakeFileItem(path);
    return path;
}

void TestBatchDriver::convertsInListOrder()
{
    const QString a = addClip(u"a.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    const QString c = addClip(u"c.avi"_s);
    m_view->userSelect(2);
    m_driver->Go();
    QCOMPARE(m_driver->BatchIndex(), 1);
    // The profile chosen when a file starts is the one it gets.
    m_view->profile = u"Mpeg4"_s;
    QVERIFY(waitForReport());

    QCOMPARE(m_view->selections, (QList<int> { 0, 1, 2 }));
    QCOMPARE(m_view->started(), (QStringList { a, b, c }));
    QCOMPARE(m_view->fileNameLabel, QString());
    QCOMPARE(m_dialogs->texts(), QStringList { allDone });
    QCOMPARE(m_driver->BatchIndex(), 3);
    QVERIFY(m_log->lines().isEmpty());
    QVERIFY(!QFileInfo::exists(LogFileName()));
    QCOMPARE(mismatch3gp(OutputPathFor(a), goodStreams), QString());
    QCOMPARE(mismatch3gp(OutputPathFor(b), mpeg4Streams), QString());
    QCOMPARE(mismatch3gp(OutputPathFor(c), mpeg4Streams), QString());

    // Each file starts on an empty bar at "0%", the encoder's report moves
    // it, and the end of the batch empties it.
    const auto &progress = m_view->progress;
    QCOMPARE(progress.count({ 0, u"0%"_s }), 3);
    QVERIFY(std::any_of(progress.begin(), progress.end(),
        [](const auto &shown) { return shown.first > 0 && shown.first <= 623 && shown.second; }));
    QCOMPARE(progress.last(), (std::pair<int, std::optional<QString>>(0, std::nullopt)));
    QVERIFY(m_recompressor->inputs.isEmpty());
}

void TestBatchDriver::emptyOutputIsFailure()
{
    const QString a = addClip(u"a b.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    m_view->profile = u"Refused"_s;
    // The profile really makes the encoder leave an empty file.
    m_view->userSelect(0);
    const QStringList line = SplitCommandLine(m_view->GetCommandLine());
    run(line.first(), line.mid(1));
    QVERIFY(QFileInfo::exists(OutputPathFor(a)));
    QCOMPARE(QFileInfo(OutputPathFor(a)).size(), 0);
    QVERIFY(QFile::remove(OutputPathFor(a)));

    // The log file of an earlier batch is replaced.
    QVERIFY(writeFile(LogFileName(), "old line\r\nother\r\n"));
    m_dialogs->script.answer(IDYES);
    m_driver->Go();
    QVERIFY(waitForReport());

    QVERIFY(!QFileInfo::exists(OutputPathFor(a)));
    QVERIFY(!QFileInfo::exists(OutputPathFor(b)));
    QCOMPARE(m_dialogs->texts(), (QStringList { failedText, failedText, viewLogs }));
    const ScriptedDialogs::Shown &question = m_dialogs->script.shown().last();
    QCOMPARE(question.kind, ScriptedDialogs::Kind::MessageBox);
    QCOMPARE(question.title, u"Error Detected"_s);
    QCOMPARE(question.flags, unsigned(MB_YESNO));
    QCOMPARE(m_dialogs->script.shown().first().kind, ScriptedDialogs::Kind::Message);
    const QStringList lines { failureLine(a), failureLine(b) };
    QCOMPARE(m_log->lines(), lines);
    QCOMPARE(contentOf(LogFileName()), (failureLine(a) + u"\r\n"_s + failureLine(b) + u"\r\n"_s).toUtf8());
    QCOMPARE(m_view->logViewerOpened, 1);
    QCOMPARE(m_view->logViewerLines, lines);
    QCOMPARE(m_recompressor->inputs, (QStringList { a, b }));
    QCOMPARE(m_driver->BatchIndex(), 2);

    // Answered No, the viewer stays shut.
    m_dialogs->script.clear();
    m_dialogs->script.answer(IDNO);
    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(m_view->logViewerOpened, 1);
    QCOMPARE(m_log->count(), 2);
}

// An encoder that leaves no output (an unknown codec) failed; only Go
// empties the log, so the Encode command reports earlier failures again.
void TestBatchDriver::missingOutputIsFailure()
{
    const QString a = addClip(u"a.avi"_s);
    m_view->profile = u"Unknown"_s;
    m_driver->Go();
    QVERIFY(waitForReport());
    QVERIFY(!QFileInfo::exists(OutputPathFor(a)));
    QCOMPARE(m_dialogs->texts(), (QStringList { failedText, viewLogs }));
    QCOMPARE(m_log->lines(), QStringList { failureLine(a) });
    QCOMPARE(m_recompressor->inputs, QStringList { a });

    m_dialogs->script.clear();
    m_driver->Encode();
    QVERIFY(waitForReport());
    QCOMPARE(m_log->lines(), (QStringList { failureLine(a), failureLine(a) }));
    QCOMPARE(SplitLogLines(contentOf(LogFileName())), m_log->lines());

    m_dialogs->script.clear();
    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(m_log->lines(), QStringList { failureLine(a) });
    QCOMPARE(m_recompressor->inputs.size(), 3);
}

void TestBatchDriver::emptyList()
{
    m_log->add(u"earlier failure"_s);
    m_driver->Encode();
    QCOMPARE(m_dialogs->script.shown().size(), 1);
    const ScriptedDialogs::Shown &hint = m_dialogs->script.shown().first();
    QCOMPARE(hint.text, u"There are no files to encode!"_s);
    QCOMPARE(hint.title, u"Hint"_s);
    QCOMPARE(hint.flags, unsigned(MB_ICONWARNING));
    QCOMPARE(m_log->count(), 1);

    // Go empties the log first, so the report at once is a success.
    m_dialogs->script.clear();
    m_driver->Go();
    QVERIFY(!m_driver->IsEncoding());
    QCOMPARE(m_dialogs->texts(), QStringList { allDone });
    QCOMPARE(m_driver->BatchIndex(), 0);
}

void TestBatchDriver::failedRecompressionStartIsSwallowed()
{
    const QString a = addClip(u"a.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    m_view->profile = u"Unknown"_s;
    m_recompressor->refuse = true;
    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(m_view->started(), (QStringList { a, b }));
    QCOMPARE(m_recompressor->inputs, (QStringList { a, b }));
    QCOMPARE(m_log->count(), 2);
    QVERIFY(m_dialogs->errors().isEmpty());
}

void TestBatchDriver::encodeChecks_data()
{
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<bool>("passes");
    QTest::newRow("default link") << QString() << true;
    QTest::newRow("relative to the program folder") << u"Ffmpeg"_s << true;
    QTest::newRow("missing") << u"NoEncoder"_s << false;
    QTest::newRow("dangling link") << u"Dangling"_s << false;
}

// The encoder the command line names is the one checked; the message names
// the settings file to fix.
void TestBatchDriver::encodeChecks()
{
    QFETCH(QString, encoder);
    QFETCH(bool, passes);
    QVERIFY(QFile::link(programFile(u"gone"_s), programFile(u"Dangling"_s)));
    if (!encoder.isEmpty())
        GlobalVars.EncoderPath = encoder;
    const QString a = addClip(u"a.avi"_s);
    QCOMPARE(m_driver->CheckEncoderExists(), passes);
    if (passes) {
        QVERIFY(m_dialogs->script.shown().isEmpty());
        return;
    }
    QCOMPARE(m_dialogs->script.shown().size(), 1);
    const ScriptedDialogs::Shown &shown = m_dialogs->script.shown().first();
    QCOMPARE(shown.text,
        u"The file \"%1\" couldn't be found.\r\nPlease set the correct location of the encoder as "
        u"\"Encoder\" in the [System] section of \"%2\"."_s.arg(programFile(encoder), SettingsFileName()));
    QCOMPARE(shown.title, u"Hint"_s);
    QCOMPARE(shown.flags, unsigned(MB_ICONWARNING));

    // The Encode command stops there: nothing starts.
    m_dialogs->script.clear();
    m_driver->Encode();
    QCOMPARE(m_dialogs->script.shown().size(), 1);
    QVERIFY(!m_driver->IsEncoding());
    QVERIFY(m_view->selections.isEmpty());
    QVERIFY(!QFileInfo::exists(OutputPathFor(a)));
}

void TestBatchDriver::getOutputDir_data()
{
    QTest::addColumn<bool>("useInputDir");
    QTest::addColumn<QString>("outDir");
    QTest::addColumn<bool>("outDirWins");
    QTest::newRow("input folder") << true << u"OUT"_s << false;
    QTest::newRow("existing out folder") << false << u"OUT"_s << true;
    QTest::newRow("blank out folder") << false << u"  "_s << false;
    QTest::newRow("missing out folder") << false << u"OUT/missing"_s << false;
}

// The checks of the Encode command look where GetOutputDir says: an input
// is its own output only in its own folder.
void TestBatchDriver::getOutputDir()
{
    QFETCH(bool, useInputDir);
    QFETCH(QString, outDir);
    QFETCH(bool, outDirWins);
    QVERIFY(QDir(m_work->path()).mkdir(u"out"_s));
    const QString out = m_work->filePath(u"out"_s);
    MP3Settings.UseInputDir = useInputDir;
    MP3Settings.OutDir = QString(outDir).replace(u"OUT"_s, out);
    const QString folder = u"/some/where/"_s;
    QCOMPARE(m_driver->GetOutputDir(folder), outDirWins ? MP3Settings.OutDir : folder);

    const QString own = addFile(u"own.3gp"_s, m_clip3gp);
    QCOMPARE(m_driver->CheckInputOutputDiffer(u".3gp"_s), outDirWins);
    QCOMPARE(m_driver->CheckInputOutputDiffer(u".mp4"_s), true);
    if (!outDirWins)
        QCOMPARE(m_dialogs->texts(), QStringList { mustDifferText(own) });
}

void TestBatchDriver::failedOverwriteCheckStartsNothing_data()
{
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("questions");
    QTest::newRow("No") << QList<int> { mrNo } << 1;
    QTest::newRow("Cancel") << QList<int> { mrCancel } << 1;
    QTest::newRow("Yes to All, then No") << QList<int> { mrYesToAll, IDNO } << 2;
    QTest::newRow("Yes to All, then Cancel") << QList<int> { mrYesToAll, IDCANCEL } << 2;
}

// A failed overwrite check of the Encode command: nothing starts and nothing
// more is said.
void TestBatchDriver::failedOverwriteCheckStartsNothing()
{
    QFETCH(QList<int>, answers);
    QFETCH(int, questions);
    const QString a = addClip(u"a.avi"_s);
    addClip(u"b.avi"_s);
    QVERIFY(writeFile(OutputPathFor(a), "old"));
    for (const int answer : answers)
        m_dialogs->script.answer(answer);
    m_driver->Encode();
    QCOMPARE(m_dialogs->script.shown().size(), questions);
    const ScriptedDialogs::Shown &first = m_dialogs->script.shown().first();
    QCOMPARE(first.text, HookedDialogs::overwriteQuestion(OutputPathFor(a)));
    QCOMPARE(first.title, u"Overwrite file?"_s);
    QCOMPARE(first.type, TMsgDlgType::mtConfirmation);
    QCOMPARE(
        first.buttons, TMsgDlgBtn::mbYes | TMsgDlgBtn::mbNo | TMsgDlgBtn::mbCancel | TMsgDlgBtn::mbYesToAll);
    if (questions == 2) {
        const ScriptedDialogs::Shown &second = m_dialogs->script.shown().last();
        QCOMPARE(second.text, u"Are you sure to overwrite all existing files?"_s);
        QCOMPARE(second.title, u"Overwrite files?"_s);
        QCOMPARE(second.flags, unsigned(MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2));
    }
    QVERIFY(!m_driver->IsEncoding());
    QVERIFY(!m_driver->OverwriteAll());
    QVERIFY(m_view->selections.isEmpty());
    QVERIFY(m_view->fileNameLabels.isEmpty());
    QCOMPARE(contentOf(OutputPathFor(a)), QByteArray("old"));
    QCOMPARE(m_driver->BatchIndex(), 0);
}

void TestBatchDriver::priorityTable_data()
{
    QTest::addColumn<int>("priority");
    QTest::addColumn<int>("runnerPriority");
    QTest::addColumn<int>("nice");
    const bool root = geteuid() == 0;
    QTest::newRow("0 idle") << 0 << int(ppIdle) << 19;
    QTest::newRow("1 normal") << 1 << int(ppNormal) << 0;
    QTest::newRow("2 high") << 2 << int(ppHigh) << (root ? -10 : 0);
    QTest::newRow("3 real time") << 3 << int(ppRealTime) << (root ? -20 : 0);
    QTest::newRow("4 idle") << 4 << int(ppIdle) << 19;
    QTest::newRow("255 idle") << 255 << int(ppIdle) << 19;
}

void TestBatchDriver::priorityTable()
{
    QFETCH(int, priority);
    QFETCH(int, runnerPriority);
    QFETCH(int, nice);
    if (getpriority(PRIO_PROCESS, 0) != 0)
        QSKIP("the test itself does not run at nice level 0");
    GlobalVars.Priority = quint8(priority);
    GlobalVars.EncoderPath = QStringLiteral(HELPER_HANG);
    addClip(u"a.avi"_s);
    m_driver->Go();
    QVERIFY(m_driver->IsEncoding());
    QCOMPARE(int(m_driver->Runner().InitialPriority()), runnerPriority);
    QCOMPARE(niceOf(m_driver->Runner().ProcessId()), std::optional<int>(nice));
    m_driver->Runner().Terminate(0);
    QVERIFY(waitIdle());
}

void TestBatchDriver::stopDuringConversion()
{
    const QString a = addFile(u"long.avi"_s, m_longClip);
    const QString b = addClip(u"b.avi"_s);
    m_view->profile = u"Slow"_s;
    m_driver->Go();
    QVERIFY(waitForOutput(OutputPathFor(a)));
    QVERIFY(m_driver->IsEncoding());
    QCOMPARE(m_view->fileNameLabel, a);
    m_view->remainingLabel = u"1:00"_s;

    m_dialogs->script.answer(IDYES);
    m_driver->Stop();
    const ScriptedDialogs::Shown &question = m_dialogs->script.shown().first();
    QCOMPARE(question.text, u"Are you sure to stop converting files?"_s);
    QCOMPARE(question.title, u"Stop converting files?"_s);
    QCOMPARE(question.flags, unsigned(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
    QCOMPARE(m_driver->BatchIndex(), -1);
    QCOMPARE(m_view->fileNameLabel, QString());
    QCOMPARE(m_view->remainingLabel, QString());
    QCOMPARE(m_view->progress.last().first, 0);

    QVERIFY(waitIdle());
    QCOMPARE(m_view->progress.last(), (std::pair<int, std::optional<QString>>(0, std::nullopt)));
    QCOMPARE(m_view->selected, -1);
    QCOMPARE(m_view->selections.last(), -1);
    QCOMPARE(m_view->started(), QStringList { a });
    QVERIFY(!QFileInfo::exists(OutputPathFor(b)));
    QCOMPARE(m_dialogs->script.shown().size(), 1);
    // Killed mid-file: the encoder never finished the output (it writes the
    // index last), so it is deleted; neither success nor failure.
    QVERIFY(m_log->lines().isEmpty());
    QVERIFY(m_recompressor->inputs.isEmpty());
    QVERIFY(!QFileInfo::exists(OutputPathFor(a)));
    QCOMPARE(m_driver->BatchIndex(), -1);
}

// Stop asks only while the encoder runs, and No changes nothing.
void TestBatchDriver::stopRefusedOrIdle()
{
    m_driver->Stop();
    QCOMPARE(m_dialogs->script.shown().size(), 1);
    const ScriptedDialogs::Shown &idle = m_dialogs->script.shown().first();
    QCOMPARE(idle.text, u"No running extracting process!"_s);
    QCOMPARE(idle.title, u"Information"_s);
    QCOMPARE(idle.type, TMsgDlgType::mtInformation);
    QCOMPARE(idle.buttons, TMsgDlgButtons(TMsgDlgBtn::mbOK));

    GlobalVars.EncoderPath = QStringLiteral(HELPER_HANG);
    const QString a = addClip(u"a.avi"_s);
    m_driver->Go();
    const qint64 pid = m_driver->Runner().ProcessId();
    m_dialogs->script.clear();
    m_dialogs->script.answer(IDNO);
    m_driver->Stop();
    QCOMPARE(m_dialogs->script.shown().size(), 1);
    QTest::qWait(200);
    QVERIFY(m_driver->IsEncoding());
    QCOMPARE(m_driver->Runner().ProcessId(), pid);
    QCOMPARE(m_driver->BatchIndex(), 1);
    QCOMPARE(m_view->fileNameLabel, a);
    // The encoder reported nothing: the line names the file and nothing more.
    QCOMPARE(m_view->remainingLabel, u"File 1 of 1"_s);
    m_driver->Runner().Terminate(0);
    QVERIFY(waitIdle());
}

// Go while a file converts: the log is emptied, the runner refuses the
// priority, and the batch carries on from the first row.
void TestBatchDriver::goWhileConverting()
{
    const QString a = addClip(u"a.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    m_driver->Go();
    const qint64 pid = m_driver->Runner().ProcessId();
    m_log->add(u"earlier"_s);
    try {
        m_driver->Go();
        QFAIL("Go while converting did not throw");
    } catch (const OrventoError &error) {
        QCOMPARE(error.message(), u"Cannot change InititalPriority while process is active"_s);
    }
    QVERIFY(m_log->lines().isEmpty());
    QCOMPARE(m_driver->BatchIndex(), 0);
    QCOMPARE(m_driver->Runner().ProcessId(), pid);

    // a's output exists by its second turn, and nothing covers it.
    m_dialogs->script.answer(mrYes);
    QVERIFY(waitForReport());
    QCOMPARE(m_view->started(), (QStringList { a, a, b }));
    QCOMPARE(
        m_dialogs->texts(), (QStringList { HookedDialogs::overwriteQuestion(OutputPathFor(a)), allDone }));
    QCOMPARE(mismatch3gp(OutputPathFor(a), goodStreams), QString());
    QCOMPARE(mismatch3gp(OutputPathFor(b), goodStreams), QString());
}

void TestBatchDriver::closeRefusedWhileConverting()
{
    QVERIFY(m_driver->CanClose());
    addClip(u"a.avi"_s);
    m_driver->Go();
    QVERIFY(!m_driver->CanClose());
    QCOMPARE(m_dialogs->script.shown().size(), 1);
    const ScriptedDialogs::Shown &shown = m_dialogs->script.shown().first();
    QCOMPARE(shown.text, u"Please Stop the extract process first!"_s);
    QCOMPARE(shown.title, u"Information"_s);
    QCOMPARE(shown.type, TMsgDlgType::mtInformation);
    QVERIFY(m_driver->IsEncoding());
    QVERIFY(waitForReport());
    QVERIFY(m_driver->CanClose());
}

void TestBatchDriver::clearListDuringConversion_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("fails");
    QTest::newRow("converts") << u"Good"_s << false;
    QTest::newRow("empty output") << u"Refused"_s << true;
}

// The list is cleared while a file converts: the batch ends with the report,
// and the file that was converting is still judged.
void TestBatchDriver::clearListDuringConversion()
{
    QFETCH(QString, profile);
    QFETCH(bool, fails);
    m_view->profile = profile;
    const QString a = addClip(u"a.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    m_driver->Go();
    m_view->rows.clear();
    m_view->userSelect(-1);
    QVERIFY(waitForReport());
    QCOMPARE(m_view->started(), QStringList { a });
    QVERIFY(!QFileInfo::exists(OutputPathFor(b)));
    if (fails) {
        QCOMPARE(m_dialogs->texts(), (QStringList { failedText, viewLogs }));
        QCOMPARE(m_log->lines(), QStringList { failureLine(a) });
        QCOMPARE(m_recompressor->inputs, QStringList { a });
    } else {
        QCOMPARE(m_dialogs->texts(), QStringList { allDone });
        QCOMPARE(mismatch3gp(OutputPathFor(a), goodStreams), QString());
    }
}

void TestBatchDriver::existingOutputs_data()
{
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QList<bool>>("converted"); // a, b, c
    QTest::addColumn<int>("dialogs");
    QTest::addColumn<bool>("overwriteAll");
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("Yes") << QList<int> { mrYes, mrYes } << QList<bool> { true, true, true } << 2 << false
                         << false;
    QTest::newRow("No") << QList<int> { mrNo, mrNo } << QList<bool> { false, false, true } << 2 << false
                        << false;
    QTest::newRow("Cancel") << QList<int> { mrCancel } << QList<bool> { false, false, false } << 1 << false
                            << true;
    QTest::newRow("no answer") << QList<int> { mrNone } << QList<bool> { false, false, false } << 1 << false
                               << true;
    QTest::newRow("Yes to All") << QList<int> { mrYesToAll, IDYES } << QList<bool> { true, true, true } << 2
                                << true << false;
    QTest::newRow("Yes to All, No") << QList<int> { mrYesToAll, IDNO, mrYes }
                                    << QList<bool> { false, true, true } << 3 << false << false;
    QTest::newRow("Yes to All, Cancel")
        << QList<int> { mrYesToAll, IDCANCEL } << QList<bool> { false, false, false } << 2 << false << true;
}

// Outputs that exist when their file's turn comes (Go checks nothing
// beforehand): the encoder never starts onto one, so it never waits on its
// own overwrite prompt.
void TestBatchDriver::existingOutputs()
{
    QFETCH(QList<int>, answers);
    QFETCH(QList<bool>, converted);
    QFETCH(int, dialogs);
    QFETCH(bool, overwriteAll);
    QFETCH(bool, cancelled);
    const QStringList inputs { addClip(u"a.avi"_s), addClip(u"b.avi"_s), addClip(u"c.avi"_s) };
    QVERIFY(writeFile(OutputPathFor(inputs.at(0)), "old a"));
    QVERIFY(writeFile(OutputPathFor(inputs.at(1)), "old b"));
    for (const int answer : answers)
        m_dialogs->script.answer(answer);
    m_view->remainingLabel = u"1:00"_s;

    m_driver->Go();
    if (cancelled) {
        QVERIFY(!m_driver->IsEncoding());
        QCOMPARE(m_driver->BatchIndex(), -1);
        QCOMPARE(m_view->selections, (QList<int> { 0, -1 }));
        QCOMPARE(m_view->fileNameLabel, QString());
        QCOMPARE(m_view->remainingLabel, QString());
    } else {
        QVERIFY(waitForReport());
        QCOMPARE(m_dialogs->script.shown().last().text, allDone);
        ++dialogs;
    }
    QCOMPARE(m_dialogs->script.shown().size(), dialogs);
    QCOMPARE(m_dialogs->script.shown().first().text,
        HookedDialogs::overwriteQuestion(OutputPathFor(inputs.at(0))));
    QCOMPARE(m_driver->OverwriteAll(), overwriteAll);
    QStringList started;
    for (int i = 0; i < inputs.size(); ++i) {
        const QString output = OutputPathFor(inputs.at(i));
        if (converted.at(i)) {
            started << inputs.at(i);
            QCOMPARE(mismatch3gp(output, goodStreams), QString());
        } else if (i < 2) {
            QCOMPARE(contentOf(output), QByteArray(i == 0 ? "old a" : "old b"));
        } else {
            QVERIFY(!QFileInfo::exists(output));
        }
    }
    QCOMPARE(m_view->started(), started);
    QVERIFY(m_log->lines().isEmpty());

    // Yes to All holds for the rest of the run: the next batch asks nothing.
    if (overwriteAll) {
        m_dialogs->script.clear();
        m_driver->Go();
        QVERIFY(waitForReport());
        QCOMPARE(m_dialogs->texts(), QStringList { allDone });
    }
}

// A link at the output place, even one to nowhere, is an existing output:
// the encoder would write through it into another folder.
void TestBatchDriver::linkAtOutputIsExistingOutput()
{
    const QString a = addClip(u"a.avi"_s);
    QVERIFY(QDir(m_work->path()).mkdir(u"elsewhere"_s));
    const QString target = m_work->filePath(u"elsewhere/target.3gp"_s);
    QVERIFY(QFile::link(target, OutputPathFor(a)));
    m_dialogs->script.answer(mrYes);
    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(
        m_dialogs->texts(), (QStringList { HookedDialogs::overwriteQuestion(OutputPathFor(a)), allDone }));
    QVERIFY(!QFileInfo(OutputPathFor(a)).isSymLink());
    QCOMPARE(mismatch3gp(OutputPathFor(a), goodStreams), QString());
    QVERIFY(!QFileInfo::exists(target));
}

// A Yes of the Encode check covers that file's start, once: a second row
// with the same output is asked about, not silently overwritten.
void TestBatchDriver::encodeYesCoversOneStart()
{
    const QString a = addClip(u"a.avi"_s);
    const QString same = addClip(u"a.mpg"_s);
    QVERIFY(writeFile(OutputPathFor(a), "old"));
    m_dialogs->script.answer(mrYes);
    m_dialogs->script.answer(mrYes);
    m_dialogs->script.answer(mrNo);
    m_driver->Encode();
    QVERIFY(waitForReport());
    const QString question = HookedDialogs::overwriteQuestion(OutputPathFor(a));
    QCOMPARE(m_dialogs->texts(), (QStringList { question, question, question, allDone }));
    QCOMPARE(m_view->started(), QStringList { a });
    QCOMPARE(mismatch3gp(OutputPathFor(a), goodStreams), QString());
    Q_UNUSED(same)
}

// An input that is its own output is never touched: Go skips it with the
// message and goes on, the Encode command refuses before starting.
void TestBatchDriver::inputThatIsItsOwnOutputSurvives()
{
    const QString own = addFile(u"own.3gp"_s, m_clip3gp);
    const QString b = addClip(u"b.avi"_s);
    const QByteArray before = contentOf(own);
    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(m_dialogs->texts(), (QStringList { mustDifferText(own), allDone }));
    const ScriptedDialogs::Shown &shown = m_dialogs->script.shown().first();
    QCOMPARE(shown.title, u"Information"_s);
    QCOMPARE(shown.type, TMsgDlgType::mtInformation);
    QCOMPARE(shown.buttons, TMsgDlgButtons(TMsgDlgBtn::mbOK));
    QCOMPARE(m_view->started(), QStringList { b });
    QCOMPARE(contentOf(own), before);

    m_dialogs->script.clear();
    m_view->fileNameLabels.clear();
    m_driver->Encode();
    QCOMPARE(m_dialogs->texts(), QStringList { mustDifferText(own) });
    QVERIFY(!m_driver->IsEncoding());
    QVERIFY(m_view->fileNameLabels.isEmpty());
    QCOMPARE(contentOf(own), before);
}

// The user selects another row while a file converts: the converted file
// is judged, not the selected one.
void TestBatchDriver::otherRowSelectedMidConversion()
{
    const QString a = addClip(u"a.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    m_view->profile = u"Refused"_s;
    m_driver->Go();
    m_view->profile = u"Good"_s;
    m_view->userSelect(1);
    QVERIFY(waitForReport());
    QCOMPARE(m_view->started(), (QStringList { a, b }));
    QCOMPARE(m_log->lines(), QStringList { failureLine(a) });
    QCOMPARE(m_recompressor->inputs, QStringList { a });
    QVERIFY(!QFileInfo::exists(OutputPathFor(a)));
    QCOMPARE(mismatch3gp(OutputPathFor(b), goodStreams), QString());
    QCOMPARE(m_view->selections, (QList<int> { 0, 1 }));
}

// Quotes, a shell's substitution, a leading "-", a line break and letters
// beyond ASCII reach the encoder as one name; nothing else runs.
void TestBatchDriver::hostileName()
{
    QTemporaryDir cwd;
    QVERIFY(cwd.isValid());
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(cwd.path()));
    const QString name = u"-a \"q\" $(touch x) `touch y`\nnew \u00e9\u4e2d.avi"_s;
    const QString input = addClip(name);
    QVERIFY(!input.isEmpty());
    m_driver->Go();
    QVERIFY(waitForReport());
    QVERIFY(QDir::setCurrent(previous));
    QCOMPARE(m_dialogs->texts(), QStringList { allDone });
    QCOMPARE(m_view->started(), QStringList { input });
    QCOMPARE(mismatch3gp(OutputPathFor(input), goodStreams), QString());
    QStringList expected { QFileInfo(input).fileName(), QFileInfo(OutputPathFor(input)).fileName() };
    expected.sort();
    QCOMPARE(
        QDir(m_work->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
        expected);
    QVERIFY(QDir(cwd.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

void TestBatchDriver::killedFromOutside_data()
{
    QTest::addColumn<bool>("waitForOutput");
    QTest::newRow("before writing") << false;
    QTest::newRow("mid-file") << true;
}

// An encoder killed by someone else: the batch goes on, and what it left is
// judged: no output is a failure, and so is a partial one (the encoder never
// wrote its index, so it holds no readable video); that is deleted.
void TestBatchDriver::killedFromOutside()
{
    QFETCH(bool, waitForOutput);
    const QString a = addFile(u"long.avi"_s, m_longClip);
    const QString b = addClip(u"b.avi"_s);
    m_view->profile = u"Slow"_s;
    m_driver->Go();
    if (waitForOutput)
        QVERIFY(this->waitForOutput(OutputPathFor(a)));
    else
        QVERIFY(!QFileInfo::exists(OutputPathFor(a)));
    QCOMPARE(kill(pid_t(m_driver->Runner().ProcessId()), SIGKILL), 0);
    QVERIFY(waitForReport());
    QCOMPARE(m_view->started(), (QStringList { a, b }));
    QVERIFY(probe(OutputPathFor(b)));
    QCOMPARE(m_log->lines(), QStringList { failureLine(a) });
    QCOMPARE(m_recompressor->inputs, QStringList { a });
    QVERIFY(!QFileInfo::exists(OutputPathFor(a)));
    QCOMPARE(m_dialogs->texts(), (QStringList { failedText, viewLogs }));
}

void TestBatchDriver::hangingEncoderIsStopped()
{
    GlobalVars.EncoderPath = QStringLiteral(HELPER_HANG);
    const QString a = addClip(u"a.avi"_s);
    addClip(u"b.avi"_s);
    m_driver->Go();
    QTest::qWait(100);
    QVERIFY(m_driver->IsEncoding());
    m_dialogs->script.answer(IDYES);
    m_driver->Stop();
    QVERIFY(waitIdle());
    QCOMPARE(m_view->started(), QStringList { a });
    QCOMPARE(m_view->selected, -1);
    // Stopped by the user: no output is no failure.
    QCOMPARE(m_dialogs->script.shown().size(), 1);
    QVERIFY(m_log->lines().isEmpty());
    QVERIFY(m_recompressor->inputs.isEmpty());
}

// A report far larger than any encoder writes, on standard error: the bar
// follows it, the event loop keeps turning, and the batch completes. What
// the flooding encoder leaves ("flooded") is no video: though it ended with
// success, each file fails and its output is deleted.
void TestBatchDriver::floodingEncoder()
{
    GlobalVars.EncoderPath = QStringLiteral(HELPER_FLOODENCODER);
    const QString a = addClip(u"a.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
    timer.start(1);
    m_driver->Go();
    QVERIFY(waitForReport());
    timer.stop();
    QVERIFY(ticks > 0);
    QCOMPARE(m_view->started(), (QStringList { a, b }));
    QVERIFY(!QFileInfo::exists(OutputPathFor(a)));
    QVERIFY(!QFileInfo::exists(OutputPathFor(b)));
    QCOMPARE(m_dialogs->texts(), (QStringList { failedText, failedText, viewLogs }));
    QCOMPARE(m_log->lines(), (QStringList { failureLine(a), failureLine(b) }));
    // 10 s of 20 s on a 625-pixel frame; shown once per file, not per read.
    QCOMPARE(m_view->progress.count({ 312, u"50%"_s }), 2);
}

void TestBatchDriver::startErrors_data()
{
    QTest::addColumn<bool>("encode");
    QTest::addColumn<bool>("removeLink");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("message");
    QTest::newRow("Go, no encoder") << false << true << u"Good"_s << u"Error creating process : 2"_s;
    QTest::newRow("Go, no profile") << false << false << QString() << u"No commandline to run"_s;
    QTest::newRow("Encode, no profile") << true << false << QString() << u"No commandline to run"_s;
}

// The first file cannot start: the error goes to the caller, which shows it.
void TestBatchDriver::startErrors()
{
    QFETCH(bool, encode);
    QFETCH(bool, removeLink);
    QFETCH(QString, profile);
    QFETCH(QString, message);
    const QString a = addClip(u"a.avi"_s);
    if (removeLink)
        QVERIFY(QFile::remove(programFile(u"Ffmpeg"_s)));
    m_view->profile = profile;
    try {
        encode ? m_driver->Encode() : m_driver->Go();
        QFAIL("no error");
    } catch (const OrventoError &error) {
        QCOMPARE(error.message(), message);
    }
    QVERIFY(!m_driver->IsEncoding());
    QCOMPARE(m_driver->BatchIndex(), 0);
    QCOMPARE(m_view->selected, 0);
    QCOMPARE(m_view->fileNameLabel, QString());
    QVERIFY(m_dialogs->script.shown().isEmpty());
    QVERIFY(!QFileInfo::exists(OutputPathFor(a)));

    // Mended, the same driver converts.
    if (removeLink)
        QVERIFY(QFile::link(QStringLiteral(ORVENTO_FFMPEG), programFile(u"Ffmpeg"_s)));
    m_view->profile = u"Good"_s;
    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(mismatch3gp(OutputPathFor(a), goodStreams), QString());
}

void TestBatchDriver::outputCannotBeWritten_data()
{
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::newRow("output path is a folder") << false;
    QTest::newRow("read-only folder") << true;
}

// The output cannot be written: the failure is reported and nothing else is
// lost; the other files convert.
void TestBatchDriver::outputCannotBeWritten()
{
    QFETCH(bool, readOnlyFolder);
    if (readOnlyFolder && geteuid() == 0)
        QSKIP("root writes into read-only folders; the folder row covers this as root");
    QVERIFY(QDir(m_work->path()).mkdir(u"in"_s));
    const QString a = addClip(u"in/a.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    const QString blocker = OutputPathFor(a);
    if (readOnlyFolder) {
        QVERIFY(QFile::setPermissions(m_work->filePath(u"in"_s),
            QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup));
    } else {
        QVERIFY(QDir().mkdir(blocker));
        QVERIFY(writeFile(blocker + u"/keep.txt"_s, "keep"));
        m_dialogs->script.answer(mrYes);
    }
    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(mismatch3gp(OutputPathFor(b), goodStreams), QString());
    if (readOnlyFolder) {
        QVERIFY(QFile::setPermissions(
            m_work->filePath(u"in"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(m_view->started(), (QStringList { a, b }));
        QCOMPARE(m_log->lines(), QStringList { failureLine(a) });
        QCOMPARE(contentOf(a), contentOf(m_clip));
        return;
    }
    QCOMPARE(m_view->started(), QStringList { b });
    QCOMPARE(m_dialogs->script.shown().size(), 3);
    QCOMPARE(m_dialogs->script.shown().at(0).text, HookedDialogs::overwriteQuestion(blocker));
    const ScriptedDialogs::Shown &error = m_dialogs->script.shown().at(1);
    QCOMPARE(error.type, TMsgDlgType::mtError);
    QVERIFY2(error.text.contains(u'"' + blocker + u'"') && error.text.contains(u'"' + a + u'"'),
        qPrintable(error.text));
    QCOMPARE(contentOf(blocker + u"/keep.txt"_s), QByteArray("keep"));
    QCOMPARE(contentOf(a), contentOf(m_clip));
}

void TestBatchDriver::goWhileFailedBoxOpen_data()
{
    QTest::addColumn<bool>("boxOutlivesNewBatch");
    QTest::newRow("box closed while the new batch runs") << false;
    QTest::newRow("box closed after the new batch's report") << true;
}

// The user presses Go while the "failed" box is open: a new batch starts at
// once, and the old one, once the box closes, starts nothing more and
// reports nothing.
void TestBatchDriver::goWhileFailedBoxOpen()
{
    QFETCH(bool, boxOutlivesNewBatch);
    const QString a = addClip(u"a.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    const QString c = addClip(u"c.avi"_s);
    m_view->profile = u"Refused"_s;
    bool pressed = false;
    m_dialogs->hook = [&](const ScriptedDialogs::Shown &shown) {
        if (shown.text != failedText || pressed)
            return;
        pressed = true;
        m_view->profile = u"Good"_s;
        m_driver->Go();
        QVERIFY(m_driver->IsEncoding());
        if (boxOutlivesNewBatch)
            QVERIFY(waitForReport());
    };
    m_driver->Go();
    QVERIFY(waitForReport());
    QVERIFY(pressed);
    QCOMPARE(m_view->started(), (QStringList { a, a, b, c }));
    QCOMPARE(m_dialogs->texts(), (QStringList { failedText, allDone }));
    QVERIFY(m_dialogs->errors().isEmpty());
    QVERIFY(m_log->lines().isEmpty());
    QCOMPARE(m_recompressor->inputs, QStringList { a });
    for (const QString &input : { a, b, c })
        QCOMPARE(mismatch3gp(OutputPathFor(input), goodStreams), QString());
    QCOMPARE(m_driver->BatchIndex(), 3);
    QVERIFY(!m_driver->IsEncoding());
}

void TestBatchDriver::clearListWhileFailedBoxOpen()
{
    const QString a = addClip(u"a.avi"_s);
    addClip(u"b.avi"_s);
    m_view->profile = u"Refused"_s;
    m_dialogs->hook = [&](const ScriptedDialogs::Shown &shown) {
        if (shown.text == failedText) {
            m_view->rows.clear();
            m_view->userSelect(-1);
        }
    };
    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(m_view->started(), QStringList { a });
    QCOMPARE(m_dialogs->texts(), (QStringList { failedText, viewLogs }));
    QCOMPARE(m_log->lines(), QStringList { failureLine(a) });
}

// While a step of the batch waits on the user, closing is refused without a
// word, and Stop finds no encoder to stop; the batch then goes on.
void TestBatchDriver::closeAndStopWhileStepWaits()
{
    const QString a = addClip(u"a.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    m_view->profile = u"Refused"_s;
    std::optional<bool> canClose;
    bool inStep = false;
    m_dialogs->hook = [&](const ScriptedDialogs::Shown &shown) {
        if (shown.text != failedText || canClose)
            return;
        inStep = m_driver->InBatchStep();
        canClose = m_driver->CanClose();
        m_driver->Stop();
    };
    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(canClose, std::optional<bool>(false));
    QVERIFY(inStep);
    QCOMPARE(m_dialogs->texts(),
        (QStringList { failedText, u"No running extracting process!"_s, failedText, viewLogs }));
    QCOMPARE(m_view->started(), (QStringList { a, b }));
    QVERIFY(!m_driver->InBatchStep());
    QVERIFY(m_driver->CanClose());
}

// Go while the overwrite question of a file's start is open: the new batch
// asks and starts the file; the old question's Yes must not delete the
// output that the new batch's encoder is writing.
void TestBatchDriver::goWhileOverwriteQuestionOpen()
{
    const QString a = addClip(u"a.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    QVERIFY(writeFile(OutputPathFor(a), "old"));
    bool pressed = false;
    m_dialogs->hook = [&](const ScriptedDialogs::Shown &shown) {
        if (shown.title != u"Overwrite file?"_s || pressed)
            return;
        pressed = true;
        m_driver->Go();
        QVERIFY(m_driver->IsEncoding());
    };
    m_dialogs->script.answer(mrYes);
    m_dialogs->script.answer(mrYes);
    m_driver->Go();
    QVERIFY(waitForReport());
    const QString question = HookedDialogs::overwriteQuestion(OutputPathFor(a));
    QCOMPARE(m_dialogs->texts(), (QStringList { question, question, allDone }));
    QCOMPARE(m_view->started(), (QStringList { a, b }));
    QCOMPARE(mismatch3gp(OutputPathFor(a), goodStreams), QString());
    QCOMPARE(mismatch3gp(OutputPathFor(b), goodStreams), QString());
    QVERIFY(m_log->lines().isEmpty());
}

// The row asked about is removed while the question is open: the answer
// was for a file no longer in the list; the row now at that place is
// looked at afresh.
void TestBatchDriver::rowsChangeWhileQuestionOpen()
{
    const QString a = addClip(u"a.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    const QString c = addClip(u"c.avi"_s);
    QVERIFY(writeFile(OutputPathFor(a), "old"));
    m_dialogs->hook = [&](const ScriptedDialogs::Shown &shown) {
        if (shown.title == u"Overwrite file?"_s)
            m_view->rows.removeFirst();
    };
    m_dialogs->script.answer(mrYes);
    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(m_view->started(), (QStringList { b, c }));
    QCOMPARE(contentOf(OutputPathFor(a)), QByteArray("old"));
    QCOMPARE(m_view->selections, (QList<int> { 0, 0, 1 }));
}

// The next file cannot start after an encoder's end: the error is shown,
// the batch stops, the runner is idle.
void TestBatchDriver::startErrorAfterEncoderEnd()
{
    const QString a = addClip(u"a.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    m_driver->Go();
    QVERIFY(QFile::remove(programFile(u"Ffmpeg"_s)));
    QVERIFY(QTest::qWaitFor([this] { return !m_dialogs->errors().isEmpty(); }, ConversionTimeoutMs));
    QCOMPARE(m_dialogs->errors(), QStringList { u"Error creating process : 2"_s });
    QCOMPARE(m_dialogs->texts(), m_dialogs->errors());
    QVERIFY(!m_driver->IsEncoding());
    QCOMPARE(m_driver->BatchIndex(), 1);
    QCOMPARE(m_view->selected, 1);
    // b's name was shown for its start and taken away when it failed.
    QCOMPARE(m_view->fileNameLabels, (QStringList { a, b, QString() }));
    QCOMPARE(mismatch3gp(OutputPathFor(a), goodStreams), QString());
    QVERIFY(!QFileInfo::exists(OutputPathFor(b)));
    QVERIFY(m_driver->CanClose());
}

void TestBatchDriver::verifiedOutputs_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<bool>("fails");
    QTest::newRow("good file") << u"clip"_s << false;
    QTest::newRow("input without audio") << u"silent"_s << false;
    QTest::newRow("header promises more than the data") << u"cut"_s << true;
}

// The encoder ends with success; what it wrote is read before the file
// counts as converted.
void TestBatchDriver::verifiedOutputs()
{
    QFETCH(QString, clip);
    QFETCH(bool, fails);
    const QString source = clip == u"clip"_s ? m_clip : clip == u"silent"_s ? m_silentClip : m_cutClip;
    const QString a = addFile(u"a.avi"_s, source);
    const QString b = addClip(u"b.avi"_s);

    // The fault is real: the encoder ends with 0 and writes a shorter file.
    if (fails) {
        m_view->userSelect(0);
        const QStringList line = SplitCommandLine(m_view->GetCommandLine());
        QCOMPARE(run(line.first(), line.mid(1)).exitCode, 0);
        const std::optional<double> written = probedDuration(OutputPathFor(a));
        QVERIFY(written);
        QVERIFY2(*written < 4.5, qPrintable(QString::number(*written)));
        QVERIFY(QFile::remove(OutputPathFor(a)));
    }

    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(m_view->started(), (QStringList { a, b }));
    QCOMPARE(mismatch3gp(OutputPathFor(b), goodStreams), QString());
    if (fails) {
        QCOMPARE(m_dialogs->texts(), (QStringList { failedText, viewLogs }));
        QCOMPARE(m_log->lines(), QStringList { failureLine(a) });
        QCOMPARE(m_recompressor->inputs, QStringList { a });
        QVERIFY(!QFileInfo::exists(OutputPathFor(a)));
    } else {
        QCOMPARE(m_dialogs->texts(), QStringList { allDone });
        QVERIFY(m_log->lines().isEmpty());
        QVERIFY(m_recompressor->inputs.isEmpty());
        QVERIFY(probe(OutputPathFor(a)));
    }
    QCOMPARE(m_view->batchEnds, (QList<FakeView::BatchEnd> { { 2, fails ? 1 : 0, fails ? 1 : 0 } }));
}

void TestBatchDriver::stallGuard_data()
{
    QTest::addColumn<bool>("scripted");
    QTest::addColumn<QString>("profile");
    QTest::newRow("header, some output, then silence") << true << u"Stall"_s;
    QTest::newRow("the same position again and again") << true << u"Repeat"_s;
    QTest::newRow("no report at all") << false << u"Good"_s;
}

// An encoder that gets nowhere is ended once the limit passes without a new
// position; its file fails like any other and the batch goes on.
void TestBatchDriver::stallGuard()
{
    QFETCH(bool, scripted);
    QFETCH(QString, profile);
    GlobalVars.EncoderPath = scripted ? QStringLiteral(HELPER_SCRIPTEDENCODER) : QStringLiteral(HELPER_HANG);
    m_view->profile = profile;
    m_driver->SetStallLimit(std::chrono::milliseconds(300));
    const QString a = addClip(u"a.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    m_driver->Go();
    if (profile == u"Stall"_s)
        QVERIFY(waitForOutput(OutputPathFor(a)));
    QVERIFY(waitForReport());
    QCOMPARE(m_view->started(), (QStringList { a, b }));
    QCOMPARE(m_dialogs->texts(), (QStringList { failedText, failedText, viewLogs }));
    QCOMPARE(m_log->lines(), (QStringList { failureLine(a), failureLine(b) }));
    QCOMPARE(m_recompressor->inputs, (QStringList { a, b }));
    QVERIFY(!QFileInfo::exists(OutputPathFor(a)));
    QVERIFY(!QFileInfo::exists(OutputPathFor(b)));
    QVERIFY(!m_driver->IsEncoding());
    QCOMPARE(m_view->batchEnds, (QList<FakeView::BatchEnd> { { 2, 2, 2 } }));
}

// An encoder that runs far longer than the limit but keeps moving is left
// alone. Its steady pace (10 s of input a second, 20 s in all) shows in the
// time-left line.
void TestBatchDriver::progressingEncoderIsNotStalled()
{
    GlobalVars.EncoderPath = QStringLiteral(HELPER_SCRIPTEDENCODER);
    m_view->profile = u"Tick"_s;
    m_driver->SetStallLimit(std::chrono::milliseconds(400));
    const QString a = addClip(u"a.avi"_s);
    const QString b = addClip(u"b.avi"_s);
    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(m_dialogs->texts(), QStringList { allDone });
    QVERIFY(m_log->lines().isEmpty());
    // The scripted encoder's output is a copy of its input.
    QCOMPARE(contentOf(OutputPathFor(a)), contentOf(m_clip));
    QCOMPARE(contentOf(OutputPathFor(b)), contentOf(m_clip));

    const QStringList &labels = m_view->remainingLabels;
    QVERIFY(!labels.isEmpty());
    QCOMPARE(labels.first(), u"File 1 of 2"_s);
    QCOMPARE(labels.last(), QString());
    QVERIFY(labels.contains(u"File 2 of 2"_s));
    static const QRegularExpression first(
        u"^File 1 of 2 \u00b7 (\\d+):(\\d\\d) left \u00b7 batch about (\\d+):(\\d\\d) left$"_s);
    static const QRegularExpression second(u"^File 2 of 2 \u00b7 (\\d+):(\\d\\d) left$"_s);
    int firstEstimates = 0;
    int secondEstimates = 0;
    QString lastFirstEstimate;
    for (const QString &label : labels) {
        if (const QRegularExpressionMatch match = first.match(label); match.hasMatch()) {
            ++firstEstimates;
            lastFirstEstimate = label;
            const int file = match.captured(1).toInt() * 60 + match.captured(2).toInt();
            const int batch = match.captured(3).toInt() * 60 + match.captured(4).toInt();
            // 20 s of input at no less than real time. Until the waiting
            // clip's duration has been read, it counts as the mean of the
            // known ones.
            QVERIFY2(file <= 20 && batch >= file, qPrintable(label));
        } else if (second.match(label).hasMatch()) {
            ++secondEstimates;
        } else {
            QVERIFY2(
                label.isEmpty() || label == u"File 1 of 2"_s || label == u"File 2 of 2"_s, qPrintable(label));
        }
    }
    QVERIFY(firstEstimates > 0);
    QVERIFY(secondEstimates > 0);
    // Read by then: the waiting clip lasts 1 s, so the batch is at most a
    // second more than the file.
    const QRegularExpressionMatch last = first.match(lastFirstEstimate);
    QVERIFY2(last.captured(3).toInt() * 60 + last.captured(4).toInt()
            <= last.captured(1).toInt() * 60 + last.captured(2).toInt() + 1,
        qPrintable(lastFirstEstimate));
    // The line moves only when there is something new to say.
    for (qsizetype i = 1; i < labels.size(); ++i)
        QVERIFY(labels.at(i) != labels.at(i - 1));
}

void TestBatchDriver::batchEnded_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("files");
    QTest::addColumn<bool>("existingOutputs");
    QTest::addColumn<FakeView::BatchEnd>("expected");
    QTest::newRow("all converted") << u"Good"_s << 2 << false << FakeView::BatchEnd { 2, 0, 0 };
    QTest::newRow("all failed") << u"Refused"_s << 2 << false << FakeView::BatchEnd { 2, 2, 2 };
    QTest::newRow("empty list") << u"Good"_s << 0 << false << FakeView::BatchEnd { 0, 0, 0 };
    // Both overwrite questions answered No: nothing runs, nothing is judged.
    QTest::newRow("every row skipped") << u"Good"_s << 2 << true << FakeView::BatchEnd { 0, 0, 2 };
}

// Called once at the end, before the report's dialog.
void TestBatchDriver::batchEnded()
{
    QFETCH(QString, profile);
    QFETCH(int, files);
    QFETCH(bool, existingOutputs);
    QFETCH(FakeView::BatchEnd, expected);
    m_view->profile = profile;
    for (int i = 0; i < files; ++i) {
        const QString input = addClip(u"%1.avi"_s.arg(i));
        if (existingOutputs) {
            QVERIFY(writeFile(OutputPathFor(input), "old"));
            m_dialogs->script.answer(mrNo);
        }
    }
    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(m_view->batchEnds, QList<FakeView::BatchEnd> { expected });
    QCOMPARE(m_dialogs->script.shown().size(), expected.dialogsBefore + 1);
}

// The counts are this batch's: the Encode command keeps the earlier
// failures in the log, but not in its count; a batch that another one took
// over never ends.
void TestBatchDriver::batchEndedCountsThisBatchOnly()
{
    const QString a = addClip(u"a.avi"_s);
    m_view->profile = u"Unknown"_s;
    m_driver->Go();
    QVERIFY(waitForReport());
    m_driver->Encode();
    QVERIFY(QTest::qWaitFor([this] { return m_view->batchEnds.size() == 2; }, ConversionTimeoutMs));
    QCOMPARE(m_log->lines(), (QStringList { failureLine(a), failureLine(a) }));
    QCOMPARE(m_view->batchEnds.last().files, 1);
    QCOMPARE(m_view->batchEnds.last().failed, 1);

    // Go while the "failed" box is open: only the new batch ends.
    m_view->batchEnds.clear();
    const QString b = addClip(u"b.avi"_s);
    bool pressed = false;
    m_dialogs->hook = [&](const ScriptedDialogs::Shown &shown) {
        if (shown.text != failedText || pressed)
            return;
        pressed = true;
        m_view->profile = u"Good"_s;
        m_driver->Go();
    };
    m_driver->Go();
    QVERIFY(QTest::qWaitFor([this] { return !m_view->batchEnds.isEmpty(); }, ConversionTimeoutMs));
    QVERIFY(waitIdle());
    QTest::qWait(100);
    QVERIFY(pressed);
    QCOMPARE(m_view->batchEnds.size(), 1);
    QCOMPARE(m_view->batchEnds.first().files, 2);
    QCOMPARE(m_view->batchEnds.first().failed, 0);
    Q_UNUSED(b)
}

// A batch that Stop or a Cancel ended, or that never started, does not
// end with BatchEnded.
void TestBatchDriver::batchEndedNotForStoppedOrUnstarted()
{
    GlobalVars.EncoderPath = QStringLiteral(HELPER_HANG);
    const QString a = addClip(u"a.avi"_s);
    m_driver->Go();
    m_dialogs->script.answer(IDYES);
    m_driver->Stop();
    QVERIFY(waitIdle());
    QTest::qWait(100);

    // Cancel at an existing output.
    QVERIFY(writeFile(OutputPathFor(a), "old"));
    m_dialogs->script.answer(mrCancel);
    m_driver->Go();
    QCOMPARE(m_driver->BatchIndex(), -1);

    // The Encode command's check answered No: nothing starts.
    m_dialogs->script.answer(mrNo);
    m_driver->Encode();
    QVERIFY(!m_driver->IsEncoding());

    // The first file cannot start.
    QVERIFY(QFile::remove(OutputPathFor(a)));
    m_view->profile = QString();
    QVERIFY_THROWS_EXCEPTION(OrventoError, m_driver->Go());
    QVERIFY(m_view->batchEnds.isEmpty());
    QCOMPARE(m_view->remainingLabel, QString());
}

// The GUI thread held up for longer than the stall limit (a dialog, a slow
// disk) while the encoder works on: its report waits in the pipe, and the
// guard must not take the wait for a stall. An encoder that ended during the
// hold-up, its last report no position, is not judged by the guard either:
// its end merely waits to be handled, and its good output stays.
void TestBatchDriver::heldUpGuiThreadIsNoStall_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("stallLimitMs");
    QTest::addColumn<int>("holdUpAtMs");
    QTest::addColumn<int>("holdUpMs");
    // Reports every 50 ms for 2 s.
    QTest::newRow("encoder still runs after it") << u"Tick"_s << 400 << 300 << 1200;
    // Reports for 1 s, then is silent for half a second, writes its summary
    // and ends: the hold-up starts in the silence and outlasts the encoder.
    QTest::newRow("encoder ended during it") << u"Pause"_s << 1000 << 1200 << 2500;
}
void TestBatchDriver::heldUpGuiThreadIsNoStall()
{
    QFETCH(QString, profile);
    QFETCH(int, stallLimitMs);
    QFETCH(int, holdUpAtMs);
    QFETCH(int, holdUpMs);
    // The scripted encoder's output is a copy of its input.
    GlobalVars.EncoderPath = QStringLiteral(HELPER_SCRIPTEDENCODER);
    m_view->profile = profile;
    m_driver->SetStallLimit(std::chrono::milliseconds(stallLimitMs));
    const QString a = addClip(u"a.avi"_s);
    m_driver->Go();
    QVERIFY(m_driver->IsEncoding());
    QTimer::singleShot(holdUpAtMs, [holdUpMs] { QThread::msleep(holdUpMs); });
    QVERIFY(waitForReport());
    QCOMPARE(m_dialogs->texts(), QStringList { allDone });
    QVERIFY(m_log->lines().isEmpty());
    QCOMPARE(contentOf(OutputPathFor(a)), contentOf(m_clip));
}

// MediaInfo takes minutes over the damaged clip, and the batch reads it three
// ways: as a waiting file's duration, as the input of its own file, and as
// an output (the scripted encoder copies it). Every reading is given up at
// the limit in its helper process; the batch runs on, nothing is judged
// wrongly, and no helper is left working.
void TestBatchDriver::slowMediaInfoNeverHoldsTheBatch()
{
    GlobalVars.EncoderPath = QStringLiteral(HELPER_SCRIPTEDENCODER);
    m_view->profile = u"Tick"_s;
    m_driver->SetMediaReadLimit(std::chrono::milliseconds(700));
    const QString good = addClip(u"good.avi"_s);
    const QString slow = addFile(u"slow.mp4"_s, m_slowClip);
    const QString after = addClip(u"after.avi"_s);
    m_driver->Go();
    QVERIFY(waitForReport());
    QCOMPARE(m_view->started(), (QStringList { good, slow, after }));
    // The damaged clip's output cannot be read in time: no verdict, and it
    // stays as the encoder left it.
    QCOMPARE(m_dialogs->texts(), QStringList { allDone });
    QVERIFY(m_log->lines().isEmpty());
    QCOMPARE(contentOf(OutputPathFor(good)), contentOf(m_clip));
    QCOMPARE(contentOf(OutputPathFor(slow)), contentOf(m_slowClip));
    QCOMPARE(contentOf(OutputPathFor(after)), contentOf(m_clip));
    QVERIFY(QTest::qWaitFor([] { return UnreapedChildren().isEmpty(); }, 10000));
}

// While the output of an ended encoder is read (here the damaged clip, for
// the whole reading limit), no encoder runs. Stop still stops the batch
// after that file's verdict; Go starts a batch that takes over, and the
// file being judged keeps its output without a verdict.
void TestBatchDriver::batchActionsWhileJudging_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("readAsWaiting");
    QTest::newRow("Stop") << u"Stop"_s << false;
    QTest::newRow("Go") << u"Go"_s << false;
    // The real encoder: the damaged clip's output is quick to read. The clip
    // waits behind a good one, so the reading of it as a waiting file is
    // what its verdict waits for.
    QTest::newRow("verdict waits for the waiting file's reading") << QString() << true;
    QTest::newRow("Stop, verdict waits for the waiting file's reading") << u"Stop"_s << true;
}
void TestBatchDriver::batchActionsWhileJudging()
{
    QFETCH(QString, action);
    QFETCH(bool, readAsWaiting);
    if (!readAsWaiting) {
        // Its output is a copy of its input: the damaged clip's output
        // takes the whole reading limit.
        GlobalVars.EncoderPath = QStringLiteral(HELPER_SCRIPTEDENCODER);
        m_view->profile = u"Tick"_s;
    }
    m_driver->SetMediaReadLimit(std::chrono::milliseconds(readAsWaiting ? 6000 : 3000));
    const QString first = readAsWaiting ? addClip(u"first.avi"_s) : QString();
    const QString slow = addFile(u"slow.mp4"_s, m_slowClip);
    const QString next = addClip(u"next.avi"_s);
    m_driver->Go();
    QVERIFY(QTest::qWaitFor(
        [this] { return m_driver->IsJudging() && m_view->fileNameLabel.endsWith(u"slow.mp4"_s); },
        ConversionTimeoutMs));
    QVERIFY(!m_driver->IsEncoding());
    if (readAsWaiting) {
        // Time for the output's quick reading; the input's goes on.
        QTest::qWait(1000);
        QVERIFY(m_driver->IsJudging());
    }
    m_dialogs->script.clear();
    const QStringList startedBefore = m_view->started();
    if (action.isEmpty()) {
        QVERIFY(waitForReport());
        QCOMPARE(m_view->started(), (QStringList { first, slow, next }));
        QCOMPARE(m_dialogs->texts(), QStringList { allDone });
        QCOMPARE(mismatch3gp(OutputPathFor(next), goodStreams), QString());
    } else if (action == u"Go"_s) {
        // The slow clip's output exists now: the new batch asks, and No
        // skips it.
        m_dialogs->script.answer(mrNo);
        m_driver->Go();
        QVERIFY(!m_driver->IsJudging());
        QVERIFY(waitForReport());
        QCOMPARE(m_view->started(), (QStringList { slow, next }));
        QCOMPARE(m_dialogs->texts(),
            (QStringList { HookedDialogs::overwriteQuestion(OutputPathFor(slow)), allDone }));
        QCOMPARE(contentOf(OutputPathFor(next)), contentOf(m_clip));
    } else {
        m_dialogs->script.answer(IDYES);
        m_driver->Stop();
        QCOMPARE(m_dialogs->texts(), QStringList { u"Are you sure to stop converting files?"_s });
        QVERIFY(QTest::qWaitFor([this] { return !m_driver->IsJudging(); }, ConversionTimeoutMs));
        QTest::qWait(200);
        QCOMPARE(m_view->started(), startedBefore);
        QCOMPARE(m_view->selected, -1);
        QCOMPARE(m_driver->BatchIndex(), -1);
        QVERIFY(!QFileInfo::exists(OutputPathFor(next)));
    }
    // The input could not be read in time: no verdict, the output stays.
    if (readAsWaiting) {
        QVERIFY(QFileInfo(OutputPathFor(slow)).size() > 0);
        QCOMPARE(mismatch3gp(OutputPathFor(first), goodStreams), QString());
    } else {
        QCOMPARE(contentOf(OutputPathFor(slow)), contentOf(m_slowClip));
    }
    QVERIFY(m_log->lines().isEmpty());
}

// The end of the program mid-file: the encoder is killed, its unfinished
// output deleted once it has gone, and nothing more starts or is shown.
void TestBatchDriver::shutdownEndsEverything()
{
    const QString a = addFile(u"long.avi"_s, m_longClip);
    const QString b = addClip(u"b.avi"_s);
    m_view->profile = u"Slow"_s;
    m_driver->Go();
    QVERIFY(waitForOutput(OutputPathFor(a)));
    const qint64 encoder = m_driver->Runner().ProcessId();
    QVERIFY(encoder > 0);
    m_driver->Shutdown();
    QVERIFY(!QFileInfo::exists(OutputPathFor(a)));
    QVERIFY(waitIdle());
    QTest::qWait(200);
    QVERIFY(m_dialogs->script.shown().isEmpty());
    QCOMPARE(m_view->started(), QStringList { a });
    QVERIFY(!QFileInfo::exists(OutputPathFor(a)));
    QVERIFY(!QFileInfo::exists(OutputPathFor(b)));
    QVERIFY(m_log->lines().isEmpty());
    QVERIFY(::kill(pid_t(encoder), 0) != 0);
    // Nothing starts after the end.
    m_driver->Go();
    QVERIFY(!m_driver->IsEncoding());
}

QTEST_GUILESS_MAIN(TestBatchDriver)

#include "tst_batchdriver.moc"
