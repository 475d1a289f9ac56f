#pragma once

// The rig of the batch driver's tests: a view, a re-compressor and a user
// made to order, the real encoder's clips, a catalogue with profiles that
// make the real encoder (or a helper standing in for it) fail on cue, and a
// fresh program folder and driver for each test, with the settings a batch
// takes from the globals as the window gives them.
#include "base/commandline.h"
#include "base/orventoerror.h"
#include "base/programdir.h"
#include "core/conversion/batchdriver.h"
#include "core/filelist/fileitem.h"
#include "core/filelist/jobstate.h"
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
#include <QMap>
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

namespace BatchTests {

inline constexpr int ConversionTimeoutMs = 90000;

// The main window as the batch sees it: rows, a selection, the profile
// chosen in the panel, and a record of everything shown.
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
    // Each row's last state and reason, and every change, in order.
    QMap<int, std::pair<TJobState, QString>> rowStates;
    // Every reason shown, in order.
    QStringList reasons;
    QList<std::pair<int, TJobState>> stateChanges;
    // Each row's work file, as the batch last told it, and the profile each
    // row started with.
    QMap<int, TWorkFileRecord> workFiles;
    QMap<int, QString> startedWith;
    // Runs after each state change, as the user or the machine would act
    // at that moment.
    std::function<void(int, TJobState)> onState;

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
    QString ChosenProfile() const override { return profile; }
    void SetRowState(int index, TJobState state, const QString &reason) override
    {
        rowStates[index] = { state, reason };
        stateChanges.append({ index, state });
        reasons.append(reason);
        if (const auto hook = onState)
            hook(index, state);
    }
    void SetRowWorkFile(int index, const TWorkFileRecord &work) override { workFiles[index] = work; }
    // The command line the batch builds for a row with the chosen profile.
    QString commandLineFor(int index) const
    {
        return BuildEncoderCommandLine(rows.at(index).FullPath(), profile, ResolvedEncoderPath());
    }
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
    // The bar as a frame of 625 pixels draws it.
    void ShowProgress(double fraction, const std::optional<QString> &caption) override
    {
        progress.append({ ProgressBarWidth(fraction, 625), caption });
    }
    void RowStartedWith(int index, const QString &profile) override { startedWith[index] = profile; }
    void ShowLogViewer() override
    {
        ++logViewerOpened;
        logViewerLines = LoadLogLines();
    }
    void BatchEnded(int files, int failed, int poor) override
    {
        poorCounts.append(poor);
        batchEnds.append({ files, failed, dialogs ? dialogs->shown().size() : -1 });
    }
    // The rows told to wait for their picture's score, in order; each row's
    // score, text and whether it is under the floor, as last told.
    QList<int> qualityPending;
    struct Quality
    {
        std::optional<double> score;
        QString text;
        bool belowFloor = false;
    };
    QMap<int, Quality> qualities;
    // How many outputs each BatchEnded call counted poor.
    QList<int> poorCounts;
    void RowQualityPending(int index) override { qualityPending.append(index); }
    void SetRowQuality(int index, std::optional<double> score, const QString &text, bool belowFloor) override
    {
        qualities[index] = { score, text, belowFloor };
    }
};

inline char *toString(const FakeView::BatchEnd &end)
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

inline const QString allDone = u"All work has been done!"_s;
inline const QString viewLogs = u"Would you like to view the logs?"_s;
inline const QString failedText = u"failed"_s;

inline QString failureLine(const QString &input)
{
    return input + u" Encode failed, Input file format unsupported!"_s;
}

inline QString mustDifferText(const QString &output)
{
    return u"Input file and output file must be different!\r\n\r\nPlease correct this for \"%1\"."_s.arg(
        output);
}

struct RunResult
{
    int exitCode = -1;
    QByteArray output;
};

inline RunResult run(const QString &program, const QStringList &arguments)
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
inline std::optional<QJsonObject> probe(const QString &path)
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
inline std::optional<double> probedDuration(const QString &path)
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

inline const Expected3gp goodStreams { u"h263"_s, 176, 144, u"15/1"_s, u"aac"_s, u"8000"_s, 1 };
inline const Expected3gp mpeg4Streams { u"mpeg4"_s, 352, 288, u"15/1"_s, u"aac"_s, u"16000"_s, 2 };

// Empty when `path` is a 3GP file with exactly the expected streams; else
// what differs.
inline QString mismatch3gp(const QString &path, const Expected3gp &expected)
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

inline QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The nice level of a running process, from /proc.
inline std::optional<int> niceOf(qint64 pid)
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

inline const char catalogue[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ProfilesDef version="1.0">
  <Kinds KindName="3GP">
%1
  </Kinds>
</ProfilesDef>
)";

inline QString profileXml(const QString &name, const QString &video, const QString &size,
    const QString &audio, int frequency, int channels, int frameRate = 15)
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

} // namespace BatchTests

using namespace BatchTests;

// The clips (made once per test program) and, per test, a program folder
// with the catalogue and a driver with its view, dialogs, log and
// re-compressor. A test class calls setUpMedia() in initTestCase(), setUp()
// in init() and tearDown() in cleanup().
class BatchRig
{
protected:
    void setUpMedia();
    void setUp();
    void tearDown();
    void makeClip(const QString &path, const QStringList &arguments);
    QString addFile(const QString &name, const QString &source);
    QString addClip(const QString &name) { return addFile(name, m_clip); }
    bool waitIdle()
    {
        return QTest::qWaitFor([this] { return !m_driver->IsEncoding(); }, ConversionTimeoutMs);
    }
    bool waitForReport()
    {
        // "All work has been done!" may go on to count poor pictures.
        return QTest::qWaitFor(
            [this] {
                const QStringList texts = m_dialogs->texts();
                return texts.contains(viewLogs)
                    || std::any_of(texts.begin(), texts.end(),
                        [](const QString &text) { return text.startsWith(allDone); });
            },
            ConversionTimeoutMs);
    }
    // The hidden file the row's output is made in, once its file started.
    QString workFileOf(int row) const { return m_view->workFiles.value(row).Path; }
    // The row's encoder has written into its work file.
    bool waitForWork(int row)
    {
        return QTest::qWaitFor(
            [this, row] { return !workFileOf(row).isEmpty() && QFileInfo(workFileOf(row)).size() > 0; },
            ConversionTimeoutMs);
    }
    // The hidden files in the work folder: what the batch's work files left.
    QStringList hiddenFilesLeft() const
    {
        return QDir(m_work->path())
            .entryList(QDir::Files | QDir::Hidden | QDir::System)
            .filter(QRegularExpression(u"^\\."_s));
    }
    QString programFile(const QString &name) const { return m_program->filePath(name); }
    TBatchSettings batchSettings() const;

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
    // The program's store of media facts, one per test.
    std::unique_ptr<TMediaFacts> m_facts;
    std::unique_ptr<TBatchDriver> m_driver;
    // How many encoders the next batch runs at once.
    int m_jobs = 1;
    // Whether the next file starts while an output is still read.
    bool m_nextWhileJudging = false;
    // The size limit of the next batch's outputs; 0: none.
    qint64 m_maxFileSize = 0;
    TTooLong m_tooLong = TTooLong::Fail;
    // Whether the next batch scores its outputs' pictures, and under what
    // floor they are poor.
    bool m_qualityScore = false;
    double m_qualityFloor = 0.85;
};

inline void BatchRig::makeClip(const QString &path, const QStringList &arguments)
{
    QString error;
    QVERIFY2(MediaClips::runEncoder(arguments + QStringList { u"file:"_s + path }, &error)
            && QFileInfo(path).size() > 0,
        qPrintable(error));
}

inline void BatchRig::setUpMedia()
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

inline void BatchRig::setUp()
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
        // A frame rate the encoder refuses before it opens its output: no
        // output at all.
        + profileXml(u"Unknown"_s, u"h263"_s, u"176x144"_s, u"aac"_s, 8000, 1, 0)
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
    m_jobs = 1;
    m_nextWhileJudging = false;
    m_maxFileSize = 0;
    m_tooLong = TTooLong::Fail;
    m_facts = std::make_unique<TMediaFacts>();
    m_driver = std::make_unique<TBatchDriver>(std::make_unique<TRedirector>(), *m_log, *m_dialogs, *m_view,
        *m_recompressor, *m_facts, [this] { return batchSettings(); });
}

// As the window gives them, from the globals; the jobs from m_jobs.
inline TBatchSettings BatchRig::batchSettings() const
{
    TBatchSettings settings;
    settings.Priority = GlobalVars.Priority;
    settings.EncoderPath = ResolvedEncoderPath();
    settings.OutDir = OutputFolderFor(QString());
    settings.SettingsFile = SettingsFileName();
    settings.Jobs = m_jobs;
    settings.NextStartsWhileJudging = m_nextWhileJudging;
    settings.MaxFileSize = m_maxFileSize;
    settings.TooLong = m_tooLong;
    settings.QualityScore = m_qualityScore;
    settings.QualityFloor = m_qualityFloor;
    return settings;
}

inline void BatchRig::tearDown()
{
    if (m_dialogs)
        m_dialogs->hook = nullptr;
    m_driver.reset();
    m_facts.reset();
    m_log.reset();
    m_dialogs.reset();
    m_recompressor.reset();
    m_view.reset();
    SetProgramDirectory(QString());
    SetDefaultSettings();
    m_work.reset();
    m_program.reset();
}

inline QString BatchRig::addFile(const QString &name, const QString &source)
{
    const QString path = m_work->filePath(name);
    if (!QFile::copy(source, path))
        return QString();
    m_view->rows << MakeFileItem(path);
    return path;
}
