/*
 * Drives TRecompressor end to end on small generated clips and checks what it leaves on disk. A
 * typical case makes a clip in a fresh folder, takes a snapshot of that folder, starts a
 * re-compression, runs the event loop until a spy has seen RecompressionFinished, then compares
 * the snapshot and reads the output with ffprobe. Cases that must end a re-compression midway read
 * their input from a named pipe which a second thread fills slowly. The media framework is started
 * before the first case and shut down after the last. The same program also serves as its own
 * child process: with a special first argument it makes a single start and prints the result.
 */
#include "base/localerule.h"
#include "core/media/mediaframework.h"
#include "core/recompress/recompressor.h"
#include "support/mediaclips.h"
#include "support/scripteddialogs.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Appended directly to the output's path to form the dialog text, so the leading blank belongs to
// the message.
const QString kInUse = u" \u5360\u7528\u4E2D\uFF01"_s;
// This text and the next are compared with LastError() as a whole, so their blanks, commas and the
// line break count as much as the words.
const QString kFormatUnsupported = u"File Format unsupported, Please install proper CODEC first!"_s;
const QString kNoAudio
    = u"File doesn't have audio or audio format unsupported\r\n, Please install proper CODEC first!"_s;
// An upper limit, not a delay: the waits that use it return as soon as their condition holds.
constexpr int kEndTimeoutMs = 60000;

// What ffprobe reads in a file.
struct Probe
{
    // Stays false when ffprobe does not finish or exits with an error; the fields below then keep
    // their defaults, except `report`.
    bool ok = false;
    // One entry per stream, in the file's order, so comparing it with a list of just "audio" also
    // shows that there is no video and no second audio stream.
    QStringList streamTypes;
    QString audioCodec;
    // The audio stream's duration, or the file's where the stream has none.
    double audioSeconds = -1;
    // ffprobe's output and error text together, for the message of a failing check.
    QString report;
};

Probe probe(const QString &path)
{
    // Blocks until ffprobe ends. If the wait below runs out, leaving the function destroys the
    // QProcess, which kills the program.
    QProcess ffprobe;
    ffprobe.start(QStringLiteral(ORVENTO_FFPROBE),
        { u"-v"_s, u"error"_s, u"-show_entries"_s, u"stream=codec_type,codec_name,duration:format=duration"_s,
            u"-of"_s, u"json"_s, path });
    Probe result;
    // The wait also returns false when ffprobe could not be started at all, so a missing program
    // ends here too.
    if (!ffprobe.waitForFinished(30000) || ffprobe.exitStatus() != QProcess::NormalExit) {
        result.report = u"ffprobe did not finish"_s;
        return result;
    }
    // Standard output is kept apart because it alone is JSON; warnings from standard error mixed
    // into it would spoil the parsing.
    const QByteArray output = ffprobe.readAllStandardOutput();
    result.report = QString::fromUtf8(output + ffprobe.readAllStandardError());
    if (ffprobe.exitCode() != 0)
        return result;
    const QJsonObject root = QJsonDocument::fromJson(output).object();
    bool haveStreamDuration = false;
    for (const QJsonValue &value : root.value(u"streams"_s).toArray()) {
        const QJsonObject stream = value.toObject();
        const QString type = stream.value(u"codec_type"_s).toString();
        result.streamTypes.append(type);
        // The empty codec name marks that no audio stream has been taken yet, so the first one
        // decides both codec and duration.
        if (type == u"audio"_s && result.audioCodec.isEmpty()) {
            result.audioCodec = stream.value(u"codec_name"_s).toString();
            bool numeric = false;
            // ffprobe writes durations as JSON strings such as "2.000000", hence the detour over
            // toString(). A stream without a duration gives an empty string, `numeric` becomes
            // false, and the file's own duration is used further down.
            const double seconds = stream.value(u"duration"_s).toString().toDouble(&numeric);
            if (numeric) {
                result.audioSeconds = seconds;
                haveStreamDuration = true;
            }
        }
    }
    if (!haveStreamDuration)
        result.audioSeconds = root.value(u"format"_s).toObject().value(u"duration"_s).toString().toDouble();
    result.ok = true;
    return result;
}

// Every name in `folder`, dangling links included.
QStringList entries(const QString &folder)
{
    // QDir::System is what brings in dangling links and named pipes, and QDir::Hidden the names
    // that begin with a point, such as a file left under a hidden temporary name.
    QStringList names
        = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden);
    // entryList() ignores letter case when it sorts, QStringList::sort() does not. Callers sort
    // their expected lists with the latter, so the order has to be made the same here.
    names.sort();
    return names;
}

// What a folder holds, name by name and down into its folders: a link as
// the text it points to (never followed), a file as a hash of its bytes.
QMap<QString, QString> snapshot(const QString &folder, const QString &prefix = {})
{
    // Keys are paths relative to the outermost folder: a file keep.avi in the folder mine gets the
    // key "mine/keep.avi". Two snapshots of one folder are therefore equal when no name, link
    // target or content has changed; times and permissions are not looked at.
    QMap<QString, QString> result;
    for (const QString &name : entries(folder)) {
        const QString path = folder + u'/' + name;
        const QString key = prefix + name;
        const QFileInfo info(path);
        // The link test has to come first, since isDir() follows links and would lead the
        // recursion out through a link to a folder.
        if (info.isSymLink()) {
            char target[4096];
            // readlink() does not end the text with a zero byte, so the size it returns is handed
            // on; a failure (-1) is taken as an empty target.
            const ssize_t size = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            result.insert(key, u"link to "_s + QString::fromLocal8Bit(target, size < 0 ? 0 : size));
        } else if (info.isDir()) {
            // The folder gets an entry of its own, so that an empty one appearing or vanishing
            // shows up as well.
            result.insert(key, u"folder"_s);
            result.insert(snapshot(path, key + u'/'));
        } else {
            // Not for folders that hold a named pipe: opening one for reading waits until somebody
            // opens it for writing.
            QFile file(path);
            result.insert(key,
                file.open(QIODevice::ReadOnly) ? u"file "_s
                        + QString::fromLatin1(
                            QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex())
                                               : u"unreadable"_s);
        }
    }
    return result;
}

// Replaces what the file held, unless `mode` says otherwise: with QIODevice::Append the bytes go
// behind the existing ones. The file is closed, and so flushed, on return.
bool writeFile(
    const QString &path, const QByteArray &content, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    return file.open(mode) && file.write(content) == content.size();
}

// The bytes of a user's own file, which no re-compression may change.
const QByteArray kUserBytes = QByteArray("the user's own recording, kept ").repeated(1000);

// Feeds a file into a named pipe a slice at a time, like a slow disk or
// network share, so that a re-compression reading it is still running
// when the test closes it. Stops when told, when everything is written, or
// when the reader has gone.
class SlowFeeder
{
public:
    // Only stores the path and the bytes. makeFifo() and then start() have to follow, and start()
    // just once, because assigning to a std::thread that is still joinable ends the program.
    SlowFeeder(const QString &fifo, QByteArray data)
        : m_fifo(QFile::encodeName(fifo))
        , m_data(std::move(data))
    { }
    // The thread uses this object's members, so it has to be joined before they go; destroying a
    // joinable std::thread would also end the program. The tests declare the feeder ahead of the
    // re-compressor, so the reader is gone by the time this runs.
    ~SlowFeeder() { stop(); }
    // The running thread holds `this`, so a copy would have no feeder of its own.
    SlowFeeder(const SlowFeeder &) = delete;
    SlowFeeder &operator=(const SlowFeeder &) = delete;

    // False also when something already has that name; mkfifo() does not replace it.
    bool makeFifo() const { return ::mkfifo(m_fifo.constData(), 0600) == 0; }

    void start()
    {
        m_thread = std::thread([this] { run(); });
    }
    // May be called repeatedly, since a thread that was joined is no longer joinable. A write that
    // waits on a full pipe returns only when the reader reads on or closes, so the tests end the
    // re-compression first and then call this.
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // While this is false the reader cannot have seen the whole clip, which proves that a
    // re-compression was cut short rather than ended by itself. True means that the last bytes are
    // in the pipe, not that they were read.
    bool allWritten() const { return m_allWritten; }

private:
    void run()
    {
        int fd = -1;
        // Non-blocking until a reader has opened the pipe, so that a reader
        // that never comes cannot hang the test.
        while (!m_stop && fd < 0) {
            // With O_NONBLOCK, opening a pipe for writing fails at once while nobody reads it, so
            // the loop tries again every 10 ms and notices m_stop in between.
            fd = ::open(m_fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                std::this_thread::sleep_for(10ms);
        }
        if (fd < 0)
            return;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // The pipe is blocking again by now, so a full one makes write() wait instead of failing.
        // 8 KB every 40 ms is at most 200 KB a second: 1 MB makes 128 slices and takes at least
        // 5.1 s.
        constexpr qsizetype slice = 8 * 1024;
        for (qsizetype offset = 0; offset < m_data.size() && !m_stop; offset += slice) {
            // The last slice is usually shorter: 20000 bytes go out as 8192, 8192 and 3616.
            const qsizetype size = std::min(slice, m_data.size() - offset);
            // Once the reader has closed the pipe, write() fails and the loop ends. This needs
            // SIGPIPE to be ignored, as initTestCase() arranges.
            if (::write(fd, m_data.constData() + offset, size_t(size)) != size)
                break;
            // Set for the last slice alone, and before the pause, so that a test asking right
            // after the last write gets the true state.
            if (offset + size == m_data.size())
                m_allWritten = true;
            std::this_thread::sleep_for(40ms);
        }
        ::close(fd);
    }

    // Encoded once in the constructor, as the system calls take a plain file name and not a
    // QString.
    QByteArray m_fifo;
    QByteArray m_data;
    std::thread m_thread;
    // Atomic because the test's thread sets it while the feeding thread reads it.
    std::atomic<bool> m_stop = false;
    // Written by the feeding thread and read by the test, hence atomic too.
    std::atomic<bool> m_allWritten = false;
};

// The scenario of a child run with a reduced plugin set: one start, and the
// result on standard output.
int runMissingElementChild(const QString &input, const QString &output)
{
    ScriptedDialogs dialogs;
    int dialogsShown = 0;
    QString lastError;
    bool started = false;
    {
        // The block ends the re-compressor's life before ShutdownMediaFramework() is called; what
        // the report needs is copied out first.
        TRecompressor recompressor(dialogs);
        started = recompressor.BuildRecompressGraph(input, output, u"XVID"_s, u"AC3 Codec"_s);
        lastError = recompressor.LastError();
        dialogsShown = int(dialogs.shown().size());
    }
    ShutdownMediaFramework();
    // The parent compares this text as a whole, so a change here needs the same change in
    // missingElementIsNamed(). `started` prints as 0 or 1. The error is filled in last, because
    // each arg() call also replaces place markers inside text that an earlier call put in.
    std::fputs(QStringLiteral("started=%1 dialogs=%2\n%3")
                   .arg(started)
                   .arg(dialogsShown)
                   .arg(lastError)
                   .toUtf8()
                   .constData(),
        stdout);
    // A refused start is still a success of the child: its answer is in the text, and another exit
    // code tells the parent that the run itself broke.
    return 0;
}

} // namespace

// What the user keeps at the re-compression's output name.
enum class Neighbour {
    UserAvi,
    // A different file from the ".avi" on a case-sensitive file system, yet it has to count as
    // taking the name.
    UpperCaseAvi,
    OtherRowsAvi,
    Folder,
    LinkToUserFile,
    // A test for existence that follows links would report this name as free.
    DanglingLink,
    // Takes the plain name and number 2, so that the search has to go on to 3.
    NumberedTaken
};
// What happens to an output between its re-compression and the next one.
enum class Meanwhile { Nothing, ReplacedByUser, ChangedByUser, EarlierRun };

// Qt Test runs the private slots in the order they are declared, and a slot once for each row of
// the slot with the same name plus "_data". A check that fails leaves just the function it stands
// in, and the next row goes on with a folder of its own.
class TestRecompress : public QObject
{
    Q_OBJECT

private:
    // Removed with everything in it when the test object is destroyed.
    QTemporaryDir m_dir;
    // Counts up over all rows, so no two rows share a folder.
    int m_folders = 0;

    // A fresh folder for one case, so that the files each case leaves can
    // be listed.
    QString newFolder()
    {
        // Counted up first, so the folders are case1, case2 and so on.
        const QString folder = m_dir.filePath(u"case%1"_s.arg(++m_folders));
        return QDir().mkpath(folder) ? folder : QString();
    }

    // A 20 s clip of `kind`, written slowly into the FIFO `input` from a
    // thread, so that its re-compression is still reading when the test
    // ends it; nothing when the clip or the FIFO cannot be made.
    static std::unique_ptr<SlowFeeder> feedSlowly(const QString &input, MediaClips::Kind kind)
    {
        // The complete clip lies beside the pipe under a name of its own, because the input's name
        // itself has to become the pipe.
        const QString clip = input + u".source"_s;
        QFile clipFile(clip);
        // The order matters: the clip has to be written before it can be opened.
        if (!makeClip(clip, kind, 20.0) || !clipFile.open(QIODevice::ReadOnly))
            return nullptr;
        // Held by pointer because the thread keeps the feeder's address; the object must stay
        // where it is while the caller takes it over.
        auto feeder = std::make_unique<SlowFeeder>(input, clipFile.readAll());
        if (!feeder->makeFifo())
            return nullptr;
        feeder->start();
        return feeder;
    }

    // Puts `neighbour` at `output`, the name the re-compression wants.
    static bool placeNeighbour(Neighbour neighbour, const QString &output)
    {
        const QString folder = QFileInfo(output).path();
        // There is no default case, so a compiler can warn when Neighbour gains a value that is
        // not handled here.
        switch (neighbour) {
        case Neighbour::UserAvi:
            return writeFile(output, kUserBytes);
        case Neighbour::UpperCaseAvi:
            // Swaps the last four characters: "UPPER.avi" becomes "UPPER.AVI".
            return writeFile(output.chopped(4) + u".AVI"_s, kUserBytes);
        case Neighbour::OtherRowsAvi:
            return makeClip(output, MediaClips::Kind::Avi, 1.0);
        case Neighbour::Folder:
            // The file inside makes the snapshot notice if the folder were emptied or replaced by
            // another.
            return QDir().mkpath(output) && writeFile(output + u"/inside.txt"_s, kUserBytes);
        case Neighbour::LinkToUserFile:
            // The link's target is relative to the folder the link is in. The snapshot records the
            // link's text and, separately, the hash of mine/keep.avi, so writing through the link
            // would show as well as replacing it.
            return QDir().mkpath(folder + u"/mine"_s) && writeFile(folder + u"/mine/keep.avi"_s, kUserBytes)
                && QFile::link(u"mine/keep.avi"_s, output);
        case Neighbour::DanglingLink:
            return QFile::link(u"nowhere/gone.avi"_s, output);
        case Neighbour::NumberedTaken:
            // Number 1 is the plain name itself, so these two files take the numbers 1 and 2.
            return writeFile(output, kUserBytes) && writeFile(NumberedOutputPath(output, 2), kUserBytes);
        }
        return false;
    }

    // The format comes from `kind` and not from the name, as names like "clip.divx" or
    // "long.mpg.source" do not settle it. ffmpeg's message goes to the test log, since callers see
    // just true or false.
    static bool makeClip(const QString &path, MediaClips::Kind kind, double seconds)
    {
        QString error;
        const bool made = MediaClips::make(path, kind, seconds, &error);
        if (!made)
            qWarning("ffmpeg failed for %s: %s", qPrintable(path), qPrintable(error));
        return made;
    }

    // Waits until `count` re-compressions have reported their end, through
    // Timer_Convert alone.
    static bool waitForEnds(QSignalSpy &spy, int count)
    {
        QElapsedTimer clock;
        clock.start();
        // wait() runs the event loop, which lets Timer_Convert fire, and returns at the next
        // signal or after 200 ms. The loop is needed because one wait covers one signal, while
        // `count` may be larger.
        while (spy.count() < count && clock.elapsed() < kEndTimeoutMs)
            spy.wait(200);
        // Decided by the count and not by the clock, so an end that arrives at the last moment
        // still counts.
        return spy.count() >= count;
    }

    // The same, looking at the re-compressions more often than
    // Timer_Convert does, for the tests about which file is written.
    static bool pollForEnds(TRecompressor &recompressor, QSignalSpy &spy, int count)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            // Calls the timer's handler directly instead of waiting up to a second for its next
            // tick. The count is looked at right afterwards, so an end reported by this very call
            // is seen at once.
            recompressor.Timer_ConvertTimer();
            if (spy.count() >= count || clock.elapsed() >= kEndTimeoutMs)
                return spy.count() >= count;
            // Pauses while still handling events, so queued work goes on between two looks.
            QTest::qWait(20);
        }
    }

    // A failing check returns from this function only: the row is marked as failed, but the caller
    // carries on with its next line.
    static void verifyAudioOnlyAvi(const QString &output, double expectedSeconds, double tolerance)
    {
        const Probe result = probe(output);
        QVERIFY2(result.ok, qPrintable(result.report));
        QCOMPARE(result.streamTypes, QStringList { u"audio"_s });
        // ffprobe's names for uncompressed audio begin like this, pcm_s16le for example, so any
        // sample format passes and a compressed one does not.
        QVERIFY2(result.audioCodec.startsWith(u"pcm_"_s), qPrintable(result.audioCodec));
        // With 2.0 s expected and a tolerance of 0.2, anything from 1.8 to 2.2 s passes.
        QVERIFY2(qAbs(result.audioSeconds - expectedSeconds) <= tolerance,
            qPrintable(u"%1 s of audio, %2 s expected"_s.arg(result.audioSeconds).arg(expectedSeconds)));
    }

    // The output is measured against what the input really holds, as an encoded clip need not last
    // exactly as long as was asked for. The -1 of an unreadable input cannot pass: the output's
    // length is 0 or more, so it is at least 1 s away from it.
    static double inputAudioSeconds(const QString &input)
    {
        const Probe result = probe(input);
        return result.ok ? result.audioSeconds : -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Without this, the feeder's first write after a re-compression has closed the pipe would
        // end the whole test program; ignored, it becomes an ordinary error from write().
        std::signal(SIGPIPE, SIG_IGN);
        // The child run does not pass through here, so main() makes the same call for it.
        ApplyCharacterLocaleRule();
        // If a check fails here, Qt Test skips the test functions, so none of them works without a
        // temporary folder.
        QVERIFY(m_dir.isValid());
        InitializeMediaFramework();
    }

    // Runs after the last test. The re-compressors are local to their tests, so none is left when
    // the framework goes.
    void cleanupTestCase() { ShutdownMediaFramework(); }

    // Plain text work: nothing named in these rows has to exist.
    void outputPath_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::newRow("extension replaced") << u"/v/clip.wmv"_s << u"/v/clip.avi"_s;
        QTest::newRow("last extension only") << u"/v/clip.tar.mpg"_s << u"/v/clip.tar.avi"_s;
        // Without an extension to replace, the new one is appended.
        QTest::newRow("no extension") << u"/v/clip"_s << u"/v/clip.avi"_s;
        // A point counts only behind the last slash; otherwise "/v.d/clip" would be cut to
        // "/v.avi".
        QTest::newRow("point in the folder only") << u"/v.d/clip"_s << u"/v.d/clip.avi"_s;
        // The point is taken as the start of an empty extension, so the result has one point and
        // not two.
        QTest::newRow("name ends in a point") << u"/v/clip."_s << u"/v/clip.avi"_s;
        // A leading point begins an extension as well, which leaves nothing in front of ".avi".
        QTest::newRow("name that is an extension") << u"/v/.mpg"_s << u"/v/.avi"_s;
        // The result differs from the input in letter case, whereas an input ending in ".avi" maps
        // onto itself; inputIsNeverItsOwnOutput() covers that one.
        QTest::newRow("upper-case AVI") << u"/v/clip.AVI"_s << u"/v/clip.avi"_s;
        QTest::newRow("relative name") << u"clip.mpg"_s << u"clip.avi"_s;
        // The name is a\b.c\d. As the backslash does not separate folders, the last point stands
        // before "c\d", and all of that is replaced.
        QTest::newRow("backslash is a character") << u"/v/a\\b.c\\d"_s << u"/v/a\\b.avi"_s;
    }
    void outputPath()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QCOMPARE(RecompressOutputPath(input), output);
    }

    void numberedOutputPath_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("numbered");
        // Number 1 adds nothing, so a search for a free name can simply count from 1.
        QTest::newRow("the first is the name itself") << u"/v/song.avi"_s << 1 << u"/v/song.avi"_s;
        QTest::newRow("before the extension") << u"/v/song.avi"_s << 2 << u"/v/song (2).avi"_s;
        QTest::newRow("last extension only") << u"/v/a.b.avi"_s << 10 << u"/v/a.b (10).avi"_s;
        // With no extension behind the last slash, the number goes to the end of the name.
        QTest::newRow("point in the folder only") << u"/v.d/clip"_s << 3 << u"/v.d/clip (3)"_s;
        // Also ties the constant to 999: changing MaxOutputNumber makes this row fail.
        QTest::newRow("the highest number")
            << u"x.avi"_s << TRecompressor::MaxOutputNumber << u"x (999).avi"_s;
    }
    void numberedOutputPath()
    {
        QFETCH(QString, output);
        QFETCH(int, number);
        QFETCH(QString, numbered);
        QCOMPARE(NumberedOutputPath(output, number), numbered);
    }

    void writesDecodedAudioOnly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<MediaClips::Kind>("kind");
        // The AVI clip is named ".divx" because an input called clip.avi would be its own output
        // and would not start.
        QTest::newRow("AVI: MPEG-4 video, PCM audio") << u"clip.divx"_s << MediaClips::Kind::Avi;
        QTest::newRow("WMV: WMV2 video, WMA audio") << u"clip.wmv"_s << MediaClips::Kind::Wmv;
        QTest::newRow("MPEG-PS: MPEG-1 video, MP2 audio") << u"clip.mpg"_s << MediaClips::Kind::Mpeg;
        QTest::newRow("audio only") << u"tone.divx"_s << MediaClips::Kind::AudioOnly;
    }
    void writesDecodedAudioOnly()
    {
        QFETCH(QString, name);
        QFETCH(MediaClips::Kind, kind);
        const QString folder = newFolder();
        const QString input = folder + u"/"_s + name;
        QVERIFY(makeClip(input, kind, 2.0));
        const double expected = inputAudioSeconds(input);
        // Guards the comparison at the end: a clip whose audio is missing or far too short, or the
        // -1 of a failed probe, stops here.
        QVERIFY(expected > 1.5);

        ScriptedDialogs dialogs;
        TRecompressor recompressor(dialogs);
        // Connected before the start, so that no end can be missed.
        QSignalSpy ends(&recompressor, &TRecompressor::RecompressionFinished);
        recompressor.StartRecompression(input);
        // Checked before the event loop runs again: the start itself has to register the
        // re-compression and set the timer going.
        QCOMPARE(recompressor.RunningCount(), 1);
        QVERIFY(recompressor.Timer_Convert().isActive());
        QCOMPARE(recompressor.Timer_Convert().interval(), 1000);
        QVERIFY(recompressor.LastError().isEmpty());

        QVERIFY(waitForEnds(ends, 1));
        const QString output = RecompressOutputPath(input);
        // The signal carries the input, the output and whether it succeeded, in that order.
        QCOMPARE(ends.at(0).at(0).toString(), input);
        QCOMPARE(ends.at(0).at(1).toString(), output);
        QVERIFY2(ends.at(0).at(2).toBool(), qPrintable(recompressor.LastError()));
        // The end has to take the entry off the list and, as it was the last one, stop the timer.
        QCOMPARE(recompressor.RunningCount(), 0);
        QVERIFY(!recompressor.Timer_Convert().isActive());
        QVERIFY(dialogs.shown().isEmpty());
        // Exactly these two names may be there, so a forgotten temporary file fails the test too.
        QStringList expectedEntries { name, QFileInfo(output).fileName() };
        expectedEntries.sort();
        QCOMPARE(entries(folder), expectedEntries);
        verifyAudioOnlyAvi(output, expected, 0.2);
    }

    // Inputs without decodable audio, and files that nothing can play: no
    // output file, whether the failure shows at the start or later. The
    // file made for the output goes again, and only that one: a user's
    // ".avi" of the output's name stays.
    void noAudioLeavesNoFile_data()
    {
        // Two values of `content` are not written to a file but are markers: "video only" asks for
        // a clip without sound, and "no file" for no input at all. Any other value is the input's
        // bytes.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("besideUserAvi");
        QTest::newRow("video without audio")
            << u"silent.divx"_s << QByteArray("video only") << kNoAudio << false;
        QTest::newRow("text named .mpg")
            << u"notes.mpg"_s << QByteArray("These are notes, not a video.\n") << kFormatUnsupported << false;
        QTest::newRow("0 bytes") << u"empty.wmv"_s << QByteArray() << kFormatUnsupported << false;
        QTest::newRow("no such file")
            << u"missing.mpg"_s << QByteArray("no file") << kFormatUnsupported << false;
        QTest::newRow("video without audio, beside a user's .avi")
            << u"silent.divx"_s << QByteArray("video only") << kNoAudio << true;
        QTest::newRow("0 bytes, beside a user's .avi")
            << u"empty.wmv"_s << QByteArray() << kFormatUnsupported << true;
        QTest::newRow("no such file, beside a user's .avi")
            << u"missing.mpg"_s << QByteArray("no file") << kFormatUnsupported << true;
    }
    void noAudioLeavesNoFile()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        QFETCH(bool, besideUserAvi);
        const QString folder = newFolder();
        const QString input = folder + u"/"_s + name;
        if (content == "video only") {
            QVERIFY(makeClip(input, MediaClips::Kind::VideoOnly, 1.0));
        } else if (content != "no file") {
            QFile file(input);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        if (besideUserAvi)
            QVERIFY(writeFile(RecompressOutputPath(input), kUserBytes));
        // Taken after the user's file was placed, so that the final comparison covers its bytes as
        // well.
        const QMap<QString, QString> before = snapshot(folder);

        ScriptedDialogs dialogs;
        TRecompressor recompressor(dialogs);
        QSignalSpy ends(&recompressor, &TRecompressor::RecompressionFinished);
        recompressor.StartRecompression(input);
        // Both ways of failing are accepted. A start that succeeds has to report its end with
        // false; one that fails at once has to send no signal.
        if (recompressor.RunningCount() == 1) {
            QVERIFY(waitForEnds(ends, 1));
            QCOMPARE(ends.at(0).at(2).toBool(), false);
        } else {
            QCOMPARE(ends.count(), 0);
        }
        QCOMPARE(recompressor.LastError(), error);
        QCOMPARE(recompressor.RunningCount(), 0);
        QVERIFY(!recompressor.Timer_Convert().isActive());
        // Equal snapshots mean that the file made for the output is gone and that a user's file
        // beside it was neither emptied nor replaced.
        QCOMPARE(snapshot(folder), before);
        QVERIFY(dialogs.shown().isEmpty());
    }

    // Whatever the user keeps at the output's name stays as it is, byte for
    // byte, links as links with their targets unchanged; the sound goes to
    // the first free numbered name.
    void neighboursAreKept_data()
    {
        QTest::addColumn<QString>("inputName");
        QTest::addColumn<Neighbour>("neighbour");
        QTest::addColumn<QString>("written");
        QTest::newRow("a user's .avi") << u"song.wmv"_s << Neighbour::UserAvi << u"song (2).avi"_s;
        // "UPPER.avi" itself is free on a case-sensitive file system, but the number is expected
        // all the same.
        QTest::newRow(".AVI, differing in letter case only")
            << u"UPPER.wmv"_s << Neighbour::UpperCaseAvi << u"UPPER (2).avi"_s;
        QTest::newRow("another row's .avi of the batch")
            << u"clip.wmv"_s << Neighbour::OtherRowsAvi << u"clip (2).avi"_s;
        QTest::newRow("a folder") << u"clip.wmv"_s << Neighbour::Folder << u"clip (2).avi"_s;
        QTest::newRow("a link to a user's file")
            << u"song.wmv"_s << Neighbour::LinkToUserFile << u"song (2).avi"_s;
        QTest::newRow("a dangling link") << u"song.wmv"_s << Neighbour::DanglingLink << u"song (2).avi"_s;
        QTest::newRow("the numbered name taken too")
            << u"song.wmv"_s << Neighbour::NumberedTaken << u"song (3).avi"_s;
    }
    void neighboursAreKept()
    {
        QFETCH(QString, inputName);
        QFETCH(Neighbour, neighbour);
        QFETCH(QString, written);
        const QString folder = newFolder();
        const QString input = folder + u'/' + inputName;
        QVERIFY(makeClip(input, MediaClips::Kind::Wmv, 1.0));
        const QString wanted = RecompressOutputPath(input);
        QVERIFY(placeNeighbour(neighbour, wanted));
        const QMap<QString, QString> before = snapshot(folder);
        // Makes sure that the file found under this name later can only come from the
        // re-compression.
        QVERIFY(!before.contains(written));

        ScriptedDialogs dialogs;
        TRecompressor recompressor(dialogs);
        QSignalSpy ends(&recompressor, &TRecompressor::RecompressionFinished);
        recompressor.StartRecompression(input);
        QCOMPARE(recompressor.RunningCount(), 1);
        // Polled, as these rows are about names and not about the timer; it saves up to a second a
        // row.
        QVERIFY(pollForEnds(recompressor, ends, 1));
        QVERIFY2(ends.at(0).at(2).toBool(), qPrintable(recompressor.LastError()));
        QCOMPARE(ends.at(0).at(1).toString(), folder + u'/' + written);
        QVERIFY(dialogs.shown().isEmpty());

        QMap<QString, QString> after = snapshot(folder);
        // remove() returns how many entries it took out, so this proves that the new file exists.
        // What remains has to equal the earlier state exactly.
        QVERIFY(after.remove(written) == 1);
        QCOMPARE(after, before);
        verifyAudioOnlyAvi(folder + u'/' + written, inputAudioSeconds(input), 0.2);
    }

    // An output that this object wrote earlier is its own to replace, in
    // place, as long as the name still stands for that file unchanged;
    // otherwise the file at that name is the user's.
    void ownEarlierOutput_data()
    {
        QTest::addColumn<Meanwhile>("meanwhile");
        QTest::addColumn<QString>("written");
        QTest::newRow("left as it was: replaced in place") << Meanwhile::Nothing << u"again.avi"_s;
        QTest::newRow("deleted, a user's file in its place")
            << Meanwhile::ReplacedByUser << u"again (2).avi"_s;
        QTest::newRow("changed by the user") << Meanwhile::ChangedByUser << u"again (2).avi"_s;
        QTest::newRow("written by an earlier run of the program")
            << Meanwhile::EarlierRun << u"again (2).avi"_s;
    }
    void ownEarlierOutput()
    {
        QFETCH(Meanwhile, meanwhile);
        QFETCH(QString, written);
        const QString folder = newFolder();
        // Two inputs that map to the same output name, with different lengths: 1 s and 2 s. If the
        // first output were still in place at the end, its length would miss the second's by far
        // more than the 0.2 s allowed.
        const QString first = folder + u"/again.wmv"_s;
        const QString second = folder + u"/again.mpg"_s;
        const QString output = folder + u"/again.avi"_s;
        QVERIFY(makeClip(first, MediaClips::Kind::Wmv, 1.0));
        QVERIFY(makeClip(second, MediaClips::Kind::Mpeg, 2.0));

        ScriptedDialogs dialogs;
        TRecompressor recompressor(dialogs);
        QSignalSpy ends(&recompressor, &TRecompressor::RecompressionFinished);
        if (meanwhile == Meanwhile::EarlierRun) {
            // A second object stands for the earlier run: it knows that it wrote the output, while
            // `recompressor` has no record of it.
            TRecompressor earlier(dialogs);
            QSignalSpy earlierEnds(&earlier, &TRecompressor::RecompressionFinished);
            earlier.StartRecompression(first);
            QVERIFY(pollForEnds(earlier, earlierEnds, 1));
            QVERIFY(earlierEnds.at(0).at(2).toBool());
        } else {
            recompressor.StartRecompression(first);
            QVERIFY(pollForEnds(recompressor, ends, 1));
            QVERIFY(ends.at(0).at(2).toBool());
            // Drops the first end, so that index 0 below belongs to the second re-compression.
            ends.clear();
        }
        QCOMPARE(probe(output).streamTypes, QStringList { u"audio"_s });
        if (meanwhile == Meanwhile::ReplacedByUser) {
            // The old file is removed first, so the name now stands for a different file and not
            // for the old one with new content.
            QVERIFY(QFile::remove(output));
            QVERIFY(writeFile(output, kUserBytes));
        } else if (meanwhile == Meanwhile::ChangedByUser) {
            // The opposite case: the file is still the same one, but it has grown since it was
            // written.
            QVERIFY(writeFile(output, "tagged by the user", QIODevice::Append));
        }
        // Taken after the user's change, so that the state to be kept includes it.
        const QMap<QString, QString> before = snapshot(folder);

        QVERIFY(recompressor.BuildRecompressGraph(second, output, u"XVID"_s, u"AC3 Codec"_s));
        QVERIFY(pollForEnds(recompressor, ends, 1));
        QVERIFY2(ends.at(0).at(2).toBool(), qPrintable(recompressor.LastError()));
        QCOMPARE(ends.at(0).at(1).toString(), folder + u'/' + written);
        QVERIFY(dialogs.shown().isEmpty());
        verifyAudioOnlyAvi(folder + u'/' + written, inputAudioSeconds(second), 0.2);
        QMap<QString, QString> after = snapshot(folder);
        // Replaced in place means the same set of names with other bytes under this one. In the
        // other rows the new file comes on top, and the old output has to stay as the user left
        // it.
        if (written == u"again.avi"_s) {
            QCOMPARE(after.keys(), before.keys());
            QVERIFY(after.value(written) != before.value(written));
        } else {
            QVERIFY(after.remove(written) == 1);
            QCOMPARE(after, before);
        }
    }

    // The output of a re-compression that still runs here is in use, even
    // though Linux would let it be deleted: the dialog, and no second
    // pipeline. The running one's file is left alone, and so is a user's
    // file that made it take a numbered name.
    void outputOfARunningRecompressionIsInUse_data()
    {
        QTest::addColumn<bool>("besideUserAvi");
        QTest::newRow("its own name") << false;
        QTest::newRow("a numbered name beside a user's .avi") << true;
    }
    void outputOfARunningRecompressionIsInUse()
    {
        QFETCH(bool, besideUserAvi);
        const QString folder = newFolder();
        const QString input = folder + u"/busy.wmv"_s;
        QVERIFY(makeClip(input, MediaClips::Kind::Wmv, 2.0));
        if (besideUserAvi)
            QVERIFY(writeFile(folder + u"/busy.avi"_s, kUserBytes));
        // With the user's busy.avi in the way, the running output is "busy (2).avi"; otherwise it
        // is the plain name.
        const int number = besideUserAvi ? 2 : 1;
        const QString output = NumberedOutputPath(folder + u"/busy.avi"_s, number);

        ScriptedDialogs dialogs;
        TRecompressor recompressor(dialogs);
        QSignalSpy ends(&recompressor, &TRecompressor::RecompressionFinished);
        recompressor.StartRecompression(input);
        QCOMPARE(recompressor.RunningCount(), 1);
        // The running pipeline writes its output meanwhile: what must stay
        // is everything else, and its output as the same file.
        const auto others = [&] {
            // The output is left out because it grows while the test runs, so two hashes of it
            // need not agree.
            QMap<QString, QString> files = snapshot(folder);
            files.remove(QFileInfo(output).fileName());
            return files;
        };
        // The inode number, or 0 when the name is gone. If the output were deleted and made anew
        // while the old file is still open, the number would differ although the name is the same.
        const auto identity = [&] {
            struct stat status
            {
            };
            return ::stat(QFile::encodeName(output).constData(), &status) == 0 ? status.st_ino : ino_t(0);
        };
        const QMap<QString, QString> before = others();
        const ino_t running = identity();
        QVERIFY(running != 0);
        // The same output by another spelling of its path.
        QVERIFY(
            !recompressor.BuildRecompressGraph(input, folder + u"/./busy.avi"_s, u"XVID"_s, u"AC3 Codec"_s));
        QCOMPARE(recompressor.RunningCount(), 1);
        QCOMPARE(dialogs.shown().size(), 1);
        const ScriptedDialogs::Shown &shown = dialogs.shown().at(0);
        QCOMPARE(shown.kind, ScriptedDialogs::Kind::Dialog);
        // The dialog repeats the path as the caller spelled it, "/./" included, although it was
        // recognised as the same file. In the row beside a user's file it names the numbered
        // output, not the user's.
        QCOMPARE(shown.text, NumberedOutputPath(folder + u"/./busy.avi"_s, number) + kInUse);
        // Spells the ending out in readable form, so a mistake in the escapes of kInUse would
        // show.
        QCOMPARE(shown.text.right(5), u" 占用中！"_s);
        QCOMPARE(shown.title, u"Error"_s);
        QCOMPARE(shown.type, TMsgDlgType::mtError);
        QCOMPARE(shown.buttons, TMsgDlgButtons(TMsgDlgBtn::mbOK));

        // The second attempt takes the usual way in and the usual spelling, and has to bring up a
        // second dialog.
        recompressor.StartRecompression(input);
        QCOMPARE(dialogs.shown().size(), 2);
        QCOMPARE(dialogs.shown().at(1).text, output + kInUse);
        QCOMPARE(recompressor.RunningCount(), 1);
        QCOMPARE(others(), before);
        QCOMPARE(identity(), running);

        QVERIFY(waitForEnds(ends, 1));
        QVERIFY(ends.at(0).at(2).toBool());
        QCOMPARE(ends.at(0).at(1).toString(), output);
        // Leaves time for a stray second signal: the two refused starts must not report an end.
        QTest::qWait(300);
        QCOMPARE(ends.count(), 1);
        verifyAudioOnlyAvi(output, inputAudioSeconds(input), 0.2);
        QStringList expected { u"busy.wmv"_s, QFileInfo(output).fileName() };
        if (besideUserAvi)
            expected.append(u"busy.avi"_s);
        expected.sort();
        QCOMPARE(entries(folder), expected);
    }

    // Without a name it may write, nothing starts and nothing changes; the
    // error names the output and what to do.
    void noNameToWrite_data()
    {
        QTest::addColumn<bool>("allTaken");
        QTest::addColumn<QString>("error");
        QTest::newRow("every numbered name taken") << true << u"are all taken"_s;
        QTest::newRow("no such folder") << false << u"cannot be created"_s;
    }
    void noNameToWrite()
    {
        QFETCH(bool, allTaken);
        QFETCH(QString, error);
        const QString folder = newFolder();
        const QString input = folder + u"/full.mpg"_s;
        QVERIFY(makeClip(input, MediaClips::Kind::Mpeg, 1.0));
        // The folder "missing" is not made, so no file can be created there under any number.
        QString output = folder + u"/missing/full.avi"_s;
        if (allTaken) {
            output = RecompressOutputPath(input);
            // Begins at 1, the plain name, and fills each number up to 999. The contents differ
            // from file to file, so the snapshot would also notice two of them being exchanged.
            for (int number = 1; number <= TRecompressor::MaxOutputNumber; ++number)
                QVERIFY(writeFile(NumberedOutputPath(output, number), QByteArray::number(number)));
        }
        const QMap<QString, QString> before = snapshot(folder);

        ScriptedDialogs dialogs;
        TRecompressor recompressor(dialogs);
        QVERIFY(!recompressor.BuildRecompressGraph(input, output, u"XVID"_s, u"AC3 Codec"_s));
        QCOMPARE(recompressor.RunningCount(), 0);
        QVERIFY(!recompressor.Timer_Convert().isActive());
        // The path and the reason are looked for separately, which leaves the rest of the wording
        // free.
        QVERIFY2(recompressor.LastError().contains(output) && recompressor.LastError().contains(error),
            qPrintable(recompressor.LastError()));
        QVERIFY(dialogs.shown().isEmpty());
        QCOMPARE(snapshot(folder), before);
    }

    // An ".avi" input is its own output: it is never deleted.
    void inputIsNeverItsOwnOutput()
    {
        const QString folder = newFolder();
        const QString input = folder + u"/own.avi"_s;
        QVERIFY(makeClip(input, MediaClips::Kind::Avi, 1.0));
        const qint64 size = QFileInfo(input).size();

        ScriptedDialogs dialogs;
        TRecompressor recompressor(dialogs);
        recompressor.StartRecompression(input);
        QCOMPARE(recompressor.RunningCount(), 0);
        QVERIFY(!recompressor.LastError().isEmpty());
        QVERIFY(dialogs.shown().isEmpty());
        QCOMPARE(QFileInfo(input).size(), size);
        // An output has sound only, so a video stream that is still there shows that the input was
        // not overwritten.
        QVERIFY(probe(input).streamTypes.contains(u"video"_s));
    }

    void twoSideBySide()
    {
        const QString folder = newFolder();
        const QString first = folder + u"/first.wmv"_s;
        const QString second = folder + u"/second.mpg"_s;
        // The lengths differ by a second, so sound that ended up in the other's file would fail
        // the duration checks. Which one ends first is left open.
        QVERIFY(makeClip(first, MediaClips::Kind::Wmv, 2.0));
        QVERIFY(makeClip(second, MediaClips::Kind::Mpeg, 3.0));

        ScriptedDialogs dialogs;
        TRecompressor recompressor(dialogs);
        QSignalSpy ends(&recompressor, &TRecompressor::RecompressionFinished);
        recompressor.StartRecompression(first);
        recompressor.StartRecompression(second);
        QCOMPARE(recompressor.RunningCount(), 2);
        QVERIFY(waitForEnds(ends, 2));
        QVERIFY(ends.at(0).at(2).toBool());
        QVERIFY(ends.at(1).at(2).toBool());
        QVERIFY(!recompressor.Timer_Convert().isActive());
        verifyAudioOnlyAvi(folder + u"/first.avi"_s, inputAudioSeconds(first), 0.2);
        verifyAudioOnlyAvi(folder + u"/second.avi"_s, inputAudioSeconds(second), 0.2);
    }

    // Closing while an input is still being read: the audio written so far
    // is closed as a valid AVI, within the wait.
    void finishAllKeepsAValidShorterAvi()
    {
        const QString folder = newFolder();
        const QString input = folder + u"/long.divx"_s;
        const std::unique_ptr<SlowFeeder> feeder = feedSlowly(input, MediaClips::Kind::Avi);
        QVERIFY(feeder);

        ScriptedDialogs dialogs;
        TRecompressor recompressor(dialogs);
        QSignalSpy ends(&recompressor, &TRecompressor::RecompressionFinished);
        recompressor.StartRecompression(input);
        QCOMPARE(recompressor.RunningCount(), 1);
        const QString output = folder + u"/long.avi"_s;
        // Waits until more than 64 KB have reached the output, so the end comes in the middle of
        // the audio and not while only a header exists.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(output).size() > 64 * 1024, kEndTimeoutMs);
        // The clip is still being fed, so the shorter result can come from FinishAll() alone.
        QVERIFY(!feeder->allWritten());

        recompressor.FinishAll(5000ms);
        QCOMPARE(recompressor.RunningCount(), 0);
        QVERIFY(!recompressor.Timer_Convert().isActive());
        // The event loop has not run since the call, so FinishAll() itself has to send the signal
        // before it returns.
        QCOMPARE(ends.count(), 1);
        QVERIFY2(ends.at(0).at(2).toBool(), qPrintable(recompressor.LastError()));
        feeder->stop();
        const Probe result = probe(output);
        QVERIFY2(result.ok, qPrintable(result.report));
        QCOMPARE(result.streamTypes, QStringList { u"audio"_s });
        QVERIFY(result.audioCodec.startsWith(u"pcm_"_s));
        // The clip lasts 20 s; the upper limit shows that the output really was cut short.
        QVERIFY2(result.audioSeconds > 1.0 && result.audioSeconds < 18.0, qPrintable(result.report));
    }

    // No time to wait: what runs is stopped, and its unfinished file goes.
    void finishAllWithoutWaitRemovesTheUnfinishedFile()
    {
        const QString folder = newFolder();
        const QString input = folder + u"/long.mpg"_s;
        const std::unique_ptr<SlowFeeder> feeder = feedSlowly(input, MediaClips::Kind::Mpeg);
        QVERIFY(feeder);

        ScriptedDialogs dialogs;
        TRecompressor recompressor(dialogs);
        QSignalSpy ends(&recompressor, &TRecompressor::RecompressionFinished);
        recompressor.StartRecompression(input);
        const QString output = folder + u"/long.avi"_s;
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(output).size() > 64 * 1024, kEndTimeoutMs);

        recompressor.FinishAll(0ms);
        QCOMPARE(recompressor.RunningCount(), 0);
        QCOMPARE(ends.count(), 1);
        // Without time to close the AVI properly, the end is reported as a failure and the error
        // names the output.
        QCOMPARE(ends.at(0).at(2).toBool(), false);
        QVERIFY(recompressor.LastError().contains(output));
        QVERIFY(!QFileInfo::exists(output));
    }

    // Destroying the object (the window closes) finishes what runs as
    // FinishAll does, and reports nothing.
    void destructionFinishesRunningOnes()
    {
        const QString folder = newFolder();
        const QString input = folder + u"/long.wmv"_s;
        const std::unique_ptr<SlowFeeder> feeder = feedSlowly(input, MediaClips::Kind::Wmv);
        QVERIFY(feeder);

        ScriptedDialogs dialogs;
        const QString output = folder + u"/long.avi"_s;
        {
            // The closing brace destroys the re-compressor while its input is still being fed;
            // that is the step under test.
            TRecompressor recompressor(dialogs);
            QSignalSpy ends(&recompressor, &TRecompressor::RecompressionFinished);
            recompressor.StartRecompression(input);
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(output).size() > 64 * 1024, kEndTimeoutMs);
            QVERIFY(!feeder->allWritten());
            // The spy is declared after the re-compressor and so is destroyed before it, and could
            // not record a signal sent by the destructor. This connection belongs to the test
            // object and lasts until the re-compressor is gone.
            connect(&recompressor, &TRecompressor::RecompressionFinished, this,
                [] { QFAIL("no signal while the object is destroyed"); });
        }
        feeder->stop();
        const Probe result = probe(output);
        QVERIFY2(result.ok, qPrintable(result.report));
        QCOMPARE(result.streamTypes, QStringList { u"audio"_s });
        // What was there when the object went (at least the 64 KB waited
        // for: a tenth of a second of PCM, however busy the machine), not
        // the whole clip.
        QVERIFY2(result.audioSeconds > 0.1 && result.audioSeconds < 18.0, qPrintable(result.report));
    }

    // Names that a careless path-to-URI step breaks, or that a shell would
    // run. Nothing but the output appears.
    void oddNames_data()
    {
        QTest::addColumn<QString>("base");
        QTest::newRow("double quote") << u"quote\"d"_s;
        // If a shell ever ran this name, a file "x" would appear in the current folder, which is
        // why that folder is listed as well.
        QTest::newRow("command substitution") << u"$(touch x)"_s;
        QTest::newRow("backticks") << u"`touch y`"_s;
        QTest::newRow("newline") << u"new\nline"_s;
        QTest::newRow("leading dash") << u"-lead"_s;
        // Unescaped, the '#' would begin a URI's fragment and leave "a", the name of one of the
        // decoys.
        QTest::newRow("hash") << u"a#b"_s;
        // Here '%' is followed by ".m", which is no valid escape, so a URI that takes it over as
        // it is would be malformed.
        QTest::newRow("percent") << u"100%"_s;
        // Decoded once too often, this becomes "a b.mpg", another decoy.
        QTest::newRow("percent escape") << u"a%20b"_s;
        // Unescaped, the '?' would begin a query and leave "q", the third decoy.
        QTest::newRow("question mark") << u"q?uery"_s;
        QTest::newRow("blanks and quotes") << u"sp ace & 'single'"_s;
        QTest::newRow("non-ASCII") << u"\u624B\u673A \u00E9\u00E8 \U0001F3AC"_s;
    }
    void oddNames()
    {
        QFETCH(QString, base);
        const QString folder = newFolder();
        const QString input = folder + u"/"_s + base + u".mpg"_s;
        QVERIFY(makeClip(input, MediaClips::Kind::Mpeg, 1.0));
        // Decoys: what a URI that leaves '%', '#' or '?' unescaped would name.
        for (const QString &decoy : { u"a b.mpg"_s, u"a"_s, u"q"_s }) {
            QFile file(folder + u"/"_s + decoy);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Listed after the decoys were made, so they belong to what has to remain.
        const QStringList before = entries(folder);
        const QStringList hereBefore = entries(QDir::currentPath());

        ScriptedDialogs dialogs;
        TRecompressor recompressor(dialogs);
        QSignalSpy ends(&recompressor, &TRecompressor::RecompressionFinished);
        recompressor.StartRecompression(input);
        QVERIFY(waitForEnds(ends, 1));
        QVERIFY2(ends.at(0).at(2).toBool(), qPrintable(recompressor.LastError()));
        const QString output = folder + u"/"_s + base + u".avi"_s;
        QCOMPARE(ends.at(0).at(1).toString(), output);
        QStringList expected = before;
        expected.append(base + u".avi"_s);
        expected.sort();
        QCOMPARE(entries(folder), expected);
        QCOMPARE(entries(QDir::currentPath()), hereBefore);
        verifyAudioOnlyAvi(output, inputAudioSeconds(input), 0.2);
    }

    // A machine without one of the plugins the pipeline needs: the start
    // names the missing element and its package, and nothing is written.
    // Run in a child process whose GStreamer sees only a few plugins.
    void missingElementIsNamed_data()
    {
        QTest::addColumn<QString>("withoutPlugin");
        QTest::addColumn<QString>("error");
        QTest::newRow("avi") << u"libgstavi.so"_s
                             << u"The GStreamer element \"avimux\" is missing. Please install "
                                "gstreamer1.0-plugins-good."_s;
        QTest::newRow("audioconvert") << u"libgstaudioconvert.so"_s
                                      << u"The GStreamer element \"audioconvert\" is missing. Please install "
                                         "gstreamer1.0-plugins-base."_s;
        QTest::newRow("playback") << u"libgstplayback.so"_s
                                  << u"The GStreamer element \"uridecodebin\" is missing. Please install "
                                     "gstreamer1.0-plugins-base."_s;
    }
    void missingElementIsNamed()
    {
        QFETCH(QString, withoutPlugin);
        QFETCH(QString, error);
        const QString folder = newFolder();
        const QString plugins = folder + u"/plugins"_s;
        QVERIFY(QDir().mkpath(plugins));
        // A small set from which each row leaves one out. The core elements and the type finders
        // stay in, so the plugin left out is the one the error has to be about.
        const QStringList wanted { u"libgstcoreelements.so"_s, u"libgstplayback.so"_s,
            u"libgstaudioconvert.so"_s, u"libgstavi.so"_s, u"libgsttypefindfunctions.so"_s };
        for (const QString &plugin : wanted) {
            if (plugin != withoutPlugin)
                QVERIFY(QFile::link(
                    QStringLiteral(ORVENTO_GST_PLUGINS_DIR) + u"/"_s + plugin, plugins + u"/"_s + plugin));
        }
        const QString input = folder + u"/clip.wmv"_s;
        QVERIFY(makeClip(input, MediaClips::Kind::Wmv, 1.0));

        // A separate process is needed because GStreamer reads its plugin paths once, when it
        // starts, and in this process it has been running since initTestCase().
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Replaces the system's plugin folder. The two variables removed next could add other
        // folders and bring the missing plugin back.
        environment.insert(u"GST_PLUGIN_SYSTEM_PATH_1_0"_s, plugins);
        environment.remove(u"GST_PLUGIN_PATH_1_0"_s);
        environment.remove(u"GST_PLUGIN_PATH"_s);
        // A registry of its own keeps GStreamer's usual cache of known plugins out of this run,
        // and keeps the reduced set out of that cache.
        environment.insert(u"GST_REGISTRY_1_0"_s, folder + u"/registry.bin"_s);
        child.setProcessEnvironment(environment);
        // Starts this same program again; main() recognises the first argument and makes the
        // single start instead of running the tests.
        child.start(QCoreApplication::applicationFilePath(),
            { u"--missing-element-child"_s, input, folder + u"/clip.avi"_s });
        QVERIFY(child.waitForFinished(kEndTimeoutMs));
        const QString report = QString::fromUtf8(child.readAllStandardOutput());
        QVERIFY2(child.exitCode() == 0, qPrintable(report + QString::fromUtf8(child.readAllStandardError())));
        // Compared as a whole: the start was refused, no dialog came up, and the error is exactly
        // the row's text.
        QCOMPARE(report, u"started=0 dialogs=0\n"_s + error);
        QVERIFY(!QFileInfo::exists(folder + u"/clip.avi"_s));
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    // Four arguments are the program, the marker, the input and the output. This has to be settled
    // before qExec(), which would take the marker for an option of its own.
    if (argc == 4 && qstrcmp(argv[1], "--missing-element-child") == 0) {
        ApplyCharacterLocaleRule();
        return runMissingElementChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    TestRecompress test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recompress.moc"
