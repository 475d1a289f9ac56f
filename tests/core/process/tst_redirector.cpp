#include "base/commandline.h"
#include "base/orventoerror.h"
#include "base/parentdeath.h"
#include "core/process/childprocess.h"
#include "core/process/redirect.h"
#include "helpers/floodpattern.h"
#include "helpers/garbagebytes.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Long enough for a child under a sanitizer on a busy machine; only a hang
// ever reaches it.
constexpr int EndTimeoutMs = 60000;

// The flood is a few hundred MB normally; the sanitizers slow every byte
// the test checks, so they get less.
// Memory is only compared without them: their allocators hold on to freed
// blocks.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr qint64 FloodBytes = qint64(32) << 20;
constexpr bool CompareMemory = false;
#else
constexpr qint64 FloodBytes = qint64(256) << 20;
constexpr bool CompareMemory = true;
#endif

// The most memory the process has held so far, in KiB.
long PeakMemoryKiB()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QString Quoted(const char *path)
{
    return QuoteCommandLineArgument(QString::fromLocal8Bit(path));
}

QString Line(const char *program, const QString &arguments = QString())
{
    return arguments.isEmpty() ? Quoted(program) : Quoted(program) + u' ' + arguments;
}

QString ErrorOf(const std::function<void()> &operation)
{
    try {
        operation();
    } catch (const OrventoError &error) {
        return error.message();
    }
    return u"(no error)"_s;
}

// The descriptors a child's handles take: pipes and process descriptors.
// Other kinds (an event descriptor the event loop or a library opens on
// its own schedule) are not the redirector's and would make counts race.
int OpenDescriptorCount()
{
    int count = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (const dirent *entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            char target[64] = {};
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            if (readlink(link.c_str(), target, sizeof target - 1) <= 0)
                continue;
            const std::string_view kind(target);
            count += kind.starts_with("pipe:") || kind == "anon_inode:[pidfd]";
        }
        closedir(dir);
    }
    return count;
}

bool ProcessGone(pid_t pid)
{
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// A PATH that holds the system's programs and none of the helpers.
const QByteArray SystemPath = "/usr/bin:/bin";

// Sets PATH for one scope, so that what a test finds does not depend on
// the PATH it was started with.
class TPathOverride
{
public:
    explicit TPathOverride(const QByteArray &path)
        : m_wasSet(qEnvironmentVariableIsSet("PATH"))
        , m_old(qgetenv("PATH"))
    {
        qputenv("PATH", path);
    }
    ~TPathOverride()
    {
        if (m_wasSet)
            qputenv("PATH", m_old);
        else
            qunsetenv("PATH");
    }
    Q_DISABLE_COPY_MOVE(TPathOverride)

private:
    bool m_wasSet;
    QByteArray m_old;
};

// The flood helper's text from its start.
QByteArray FloodText(qsizetype size)
{
    QByteArray text;
    while (text.size() < size)
        text.append(FloodLine, FloodLineLength);
    text.truncate(size);
    return text;
}

// Records every event of one redirector and what it saw at the time.
struct TRecorder
{
    QByteArray out;
    QByteArray err;
    int dataEvents = 0;
    int terminations = 0;
    int eventsAfterEnd = 0;
    int largestRead = 0;
    bool activeInsideTerminated = false;
    std::function<void(TRecorder &)> onTerminated;

    void Attach(TRedirector &redirector)
    {
        redirector.SetOnData([this](TRedirector *, const char *buffer, int size) {
            Note(size);
            out.append(buffer, size);
        });
        redirector.SetOnErrorData([this](TRedirector *, const char *buffer, int size) {
            Note(size);
            err.append(buffer, size);
        });
        redirector.SetOnTerminated([this](TRedirector *sender) {
            ++terminations;
            activeInsideTerminated = sender->IsProcessActive();
            if (onTerminated)
                onTerminated(*this);
        });
    }

    void Note(int size)
    {
        ++dataEvents;
        eventsAfterEnd += terminations;
        largestRead = std::max(largestRead, size);
    }
};

// A redirector with a recorder attached. A child still running when a
// check fails is killed with it.
struct TFixture
{
    TRedirector redirector;
    TRecorder recorder;

    TFixture()
    {
        redirector.SetTerminateOnDestroy(true);
        recorder.Attach(redirector);
    }

    // Starts `commandLine` and waits for the child's OnTerminated.
    bool Run(const QString &commandLine)
    {
        const int before = recorder.terminations;
        redirector.SetCommandLine(commandLine);
        redirector.Execute();
        return QTest::qWaitFor([&] { return recorder.terminations > before; }, EndTimeoutMs);
    }
};

QStringList Lines(const QByteArray &text)
{
    return QString::fromLocal8Bit(text).split(u'\n', Qt::SkipEmptyParts);
}

// The "key: value" line of helper_report's output.
QString Reported(const QByteArray &report, const QString &key)
{
    for (const QString &line : Lines(report))
        if (line.startsWith(key + u": "_s))
            return line.mid(key.size() + 2);
    return u"(missing)"_s;
}

} // namespace

class TestRedirector : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void delivery_data();
    void delivery();
    void flood();
    void readsAreCapped();
    void argumentsWithoutShell_data();
    void argumentsWithoutShell();
    void relativeProgram_data();
    void relativeProgram();
    void cannotStart_data();
    void cannotStart();
    void executeOnlyInGuiThread();
    void propertyWritesWhileActive();
    void terminate();
    void chainFromTerminated();
    void handlersReplaceThemselves();
    void grandchildCannotHoldTheEnd();
    void childDiesWithTheProgram();
    void dieWithParent_data();
    void dieWithParent();
    void pidfdErrorIsNoEnd();
    void childGetsOnlyItsPipes();
    void childSignalsStartAtDefault();
    void standardInputStaysOpenAndEmpty();
    void priority_data();
    void priority();
    void directoryAndEnvironment_data();
    void directoryAndEnvironment();
    void handlerErrorEndsDelivery_data();
    void handlerErrorEndsDelivery();
    void destroyWhileActive_data();
    void destroyWhileActive();
    void destroyFromInsideEvent_data();
    void destroyFromInsideEvent();
    void quittingDoesNotHang();

private:
    int m_parentNice = 0;
    // Beside the test program, so that it lies on a file system that may
    // run programs.
    QTemporaryDir m_scratch { QCoreApplication::applicationDirPath() + u"/scratch-XXXXXX"_s };
    QString m_noInterpreter;
};

void TestRedirector::initTestCase()
{
    errno = 0;
    m_parentNice = getpriority(PRIO_PROCESS, 0);
    QVERIFY(m_scratch.isValid());
    // Executable, but neither a binary nor a "#!" script.
    m_noInterpreter = m_scratch.filePath(u"no-interpreter"_s);
    QFile script(m_noInterpreter);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("echo a shell would run this\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Let the event dispatcher open what it keeps open, so descriptor
    // counts taken later start from a settled state.
    QCoreApplication::processEvents();
}

// Whatever the child wrote arrives, in full and on the right event, before
// the one OnTerminated; then the redirector is idle with everything closed.
void TestRedirector::delivery_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    QTest::newRow("standard output") << Line(HELPER_STDOUT, u"one two"_s) << "one\ntwo\n"_ba << QByteArray();
    QTest::newRow("standard error only")
        << Line(HELPER_STDERR, u"to-stderr"_s) << QByteArray() << "to-stderr\n"_ba;
    constexpr int count = 5000;
    QByteArray out;
    QByteArray err;
    for (int i = 0; i < count; ++i) {
        out += "out " + QByteArray::number(i) + '\n';
        err += "err " + QByteArray::number(i) + '\n';
    }
    QTest::newRow("writes both and exits at once")
        << Line(HELPER_BURST, QString::number(count)) << out << err;
    QTest::newRow("exit code, unfinished line")
        << Line(HELPER_EXITCODE, u"7 partial"_s) << "partial"_ba << QByteArray();
    // A zero byte, invalid UTF-8 and a line the child never finishes
    // because it is killed: the bytes arrive exactly as written.
    QTest::newRow("bad bytes, death mid-line")
        << Line(HELPER_GARBAGE) << QByteArray(GarbageBytes, sizeof GarbageBytes) << QByteArray();
}

void TestRedirector::delivery()
{
    QFETCH(QString, commandLine);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    const int descriptors = OpenDescriptorCount();
    TFixture fixture;
    QVERIFY(fixture.Run(commandLine));
    const TRecorder &recorder = fixture.recorder;
    QCOMPARE(recorder.out, out);
    QCOMPARE(recorder.err, err);
    QCOMPARE(recorder.eventsAfterEnd, 0);
    QVERIFY(!recorder.activeInsideTerminated);
    QVERIFY(!fixture.redirector.IsProcessActive());
    QCOMPARE(fixture.redirector.ProcessId(), 0);
    QCOMPARE(fixture.redirector.DeliveryError(), QString());
    QCOMPARE(OpenDescriptorCount(), descriptors);
    // Nothing straggles in after the end either.
    QTest::qWait(100);
    QCOMPARE(recorder.terminations, 1);
    QCOMPARE(recorder.eventsAfterEnd, 0);
}

// Hundreds of MB: every byte arrives intact and in order, memory stays
// flat, and the event loop keeps turning while the data flows.
void TestRedirector::flood()
{
    // The expected text from any offset into the repeated line.
    const QByteArray pattern = FloodText(qsizetype(TRedirector::DefaultMaxReadSize) + FloodLineLength);

    TFixture fixture;
    auto &[redirector, recorder] = fixture;
    qint64 received = 0;
    int mismatches = 0;
    redirector.SetOnData([&](TRedirector *, const char *buffer, int size) {
        recorder.Note(size);
        const char *expected = pattern.constData() + received % FloodLineLength;
        mismatches += std::memcmp(buffer, expected, std::size_t(size)) != 0;
        received += size;
    });
    int loopTurns = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] { loopTurns += recorder.terminations == 0; });
    ticker.start();

    const long peakBefore = PeakMemoryKiB();
    QVERIFY(fixture.Run(Line(HELPER_FLOOD, QString::number(FloodBytes))));
    ticker.stop();

    QCOMPARE(received, FloodBytes);
    QCOMPARE(mismatches, 0);
    QCOMPARE(recorder.err, QByteArray());
    // What was read was let go: the peak grew by a few reads' worth, not by
    // the flood.
    if (CompareMemory)
        QVERIFY2(PeakMemoryKiB() - peakBefore < 32 * 1024,
            qPrintable(QString::number(PeakMemoryKiB() - peakBefore)));
    QVERIFY2(loopTurns > 1, qPrintable(u"event loop turned %1 times"_s.arg(loopTurns)));
}

// However much the pipe holds, no read carries more than MaxReadSize.
void TestRedirector::readsAreCapped()
{
    constexpr std::uint32_t cap = 4096;
    // Less than any pipe holds, so the child can write it all and end.
    constexpr int total = 48 * 1024;
    TFixture fixture;
    auto &[redirector, recorder] = fixture;
    redirector.SetMaxReadSize(cap);
    QCOMPARE(redirector.MaxReadSize(), cap);
    redirector.SetOnData([&](TRedirector *sender, const char *buffer, int size) {
        // The first read waits for the child's end (without reaping it), so
        // that the reads after it find the whole rest in the pipe.
        for (int tries = 0; recorder.dataEvents == 0 && tries < 10000; ++tries) {
            siginfo_t info = {};
            if (waitid(P_PID, id_t(sender->ProcessId()), &info, WEXITED | WNOHANG | WNOWAIT) != 0
                || info.si_pid != 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        recorder.Note(size);
        recorder.out.append(buffer, size);
    });
    QVERIFY(fixture.Run(Line(HELPER_FLOOD, QString::number(total))));
    QCOMPARE(recorder.out, FloodText(total));
    QCOMPARE(recorder.largestRead, int(cap));
    QVERIFY(recorder.dataEvents >= total / int(cap));
}

// The command line is split by the Windows rules and reaches the program as
// arguments; nothing a shell would act on is acted on.
void TestRedirector::argumentsWithoutShell_data()
{
    QTest::addColumn<QString>("applicationName");
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QStringList>("printed");

    const QString program = Quoted(HELPER_STDOUT);
    QTest::newRow("quotes group") << QString() << program + uR"( "a b" c\"d)"_s
                                  << QStringList { u"a b"_s, u"c\"d"_s };
    QTest::newRow("shell syntax is text")
        << QString() << program + uR"( $HOME ;echo x "|" `id` > out)"_s
        << QStringList { u"$HOME"_s, u";echo"_s, u"x"_s, u"|"_s, u"`id`"_s, u">"_s, u"out"_s };
    QTest::newRow("application name runs, command line is argv") << QString::fromLocal8Bit(
        HELPER_STDOUT) << u"whatever first second"_s << QStringList { u"first"_s, u"second"_s };
    QTest::newRow("found in PATH") << QString() << u"env printf %s\\n found"_s << QStringList { u"found"_s };
}

void TestRedirector::argumentsWithoutShell()
{
    QFETCH(QString, applicationName);
    QFETCH(QString, commandLine);
    QFETCH(QStringList, printed);

    const TPathOverride path(SystemPath);
    TFixture fixture;
    auto &[redirector, recorder] = fixture;
    redirector.SetApplicationName(applicationName);
    QVERIFY(fixture.Run(commandLine));
    QCOMPARE(Lines(recorder.out), printed);
}

// A relative program is found from the parent's working directory, not
// from the child's; an application name is a file, never searched in PATH.
void TestRedirector::relativeProgram_data()
{
    QTest::addColumn<QString>("applicationName");
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("error");

    const QString started = u"(no error)"_s;
    const QString missing = u"Error creating process : 2"_s;
    const QByteArray helpers = QFileInfo(QString::fromLocal8Bit(HELPER_REPORT)).absolutePath().toLocal8Bit();
    QTest::newRow("relative path") << QString() << u"./helper_report"_s << SystemPath << started;
    QTest::newRow("relative application name") << u"helper_report"_s << u"report"_s << SystemPath << started;
    QTest::newRow("bare name is searched in PATH, not here")
        << QString() << u"helper_report"_s << SystemPath << missing;
    QTest::newRow("bare name found in PATH") << QString() << u"helper_report"_s << helpers << started;
    // env is in the PATH given, yet not run.
    QTest::newRow("application name is not searched in PATH")
        << u"env"_s << u"env"_s << SystemPath << missing;
}

void TestRedirector::relativeProgram()
{
    QFETCH(QString, applicationName);
    QFETCH(QString, commandLine);
    QFETCH(QByteArray, path);
    QFETCH(QString, error);

    const TPathOverride pathOverride(path);
    const QString here = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QFileInfo(QString::fromLocal8Bit(HELPER_REPORT)).absolutePath()));
    TFixture fixture;
    fixture.redirector.SetApplicationName(applicationName);
    fixture.redirector.SetCurrentDirectory(u"/"_s);
    const QString result = ErrorOf([&] { QVERIFY(fixture.Run(commandLine)); });
    QDir::setCurrent(here);
    QCOMPARE(result, error);
    if (error == u"(no error)"_s)
        QCOMPARE(Reported(fixture.recorder.out, u"cwd"_s), u"/"_s);
}

// A start that fails raises its error (with the errno where the start
// itself failed), leaves the redirector idle with every pipe closed and no
// event raised, and the next Execute works.
void TestRedirector::cannotStart_data()
{
    QTest::addColumn<QString>("applicationName");
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("error");

    const QString blank = u"No commandline to run"_s;
    const QString missing = u"Error creating process : 2"_s;
    QTest::newRow("empty") << QString() << QString() << QString() << blank;
    QTest::newRow("blanks") << QString() << u"  \t "_s << QString() << blank;
    QTest::newRow("blank application name") << u"  "_s << QString() << QString() << blank;
    QTest::newRow("not in PATH") << QString() << u"orvento-no-such-program --help"_s << QString() << missing;
    QTest::newRow("missing path") << QString() << u"/nonexistent/orvento/program"_s << QString() << missing;
    QTest::newRow("missing application")
        << u"/nonexistent/program"_s << u"program arg"_s << QString() << missing;
    QTest::newRow("quoted empty program") << QString() << u"\"\" arg"_s << QString() << missing;
    QTest::newRow("not executable") << QString() << Quoted(ORVENTO_SOURCE_DIR "/CMakeLists.txt") << QString()
                                    << u"Error creating process : 13"_s;
    // Never handed to a shell, as execvp would.
    QTest::newRow("executable without #!") << QString() << QuoteCommandLineArgument(m_noInterpreter)
                                           << QString() << u"Error creating process : 8"_s;
    QTest::newRow("directory") << QString() << QuoteCommandLineArgument(m_scratch.path()) << QString()
                               << u"Error creating process : 13"_s;
    QTest::newRow("missing directory")
        << QString() << Line(HELPER_STDOUT) << u"/nonexistent/orvento"_s << missing;
}

void TestRedirector::cannotStart()
{
    QFETCH(QString, applicationName);
    QFETCH(QString, commandLine);
    QFETCH(QString, directory);
    QFETCH(QString, error);

    const TPathOverride path(SystemPath);
    const int descriptors = OpenDescriptorCount();
    TFixture fixture;
    auto &[redirector, recorder] = fixture;
    redirector.SetApplicationName(applicationName);
    redirector.SetCommandLine(commandLine);
    redirector.SetCurrentDirectory(directory);
    QCOMPARE(ErrorOf([&] { redirector.Execute(); }), error);
    QVERIFY(!redirector.IsProcessActive());
    QCOMPARE(OpenDescriptorCount(), descriptors);

    redirector.SetApplicationName(QString());
    redirector.SetCurrentDirectory(QString());
    QVERIFY(fixture.Run(Line(HELPER_STDOUT, u"again"_s)));
    QCOMPARE(recorder.out, "again\n"_ba);
    QCOMPARE(recorder.terminations, 1);
}

void TestRedirector::executeOnlyInGuiThread()
{
    TFixture fixture;
    fixture.redirector.SetCommandLine(Line(HELPER_STDOUT, u"never"_s));
    QString error;
    std::thread([&] { error = ErrorOf([&] { fixture.redirector.Execute(); }); }).join();
    QCOMPARE(error, u"Cannot run a process from outside the application's main thread"_s);
    QVERIFY(!fixture.redirector.IsProcessActive());
}

void TestRedirector::propertyWritesWhileActive()
{
    TFixture fixture;
    auto &[redirector, recorder] = fixture;
    const QString line = Line(HELPER_HANG);
    redirector.SetCommandLine(line);
    redirector.SetDefaultErrorMode(true);
    redirector.SetInitialPriority(ppIdle);
    redirector.Execute();

    struct TCase
    {
        const char *name;
        std::function<void()> write;
        QString error;
    };
    const QString accepted = u"(no error)"_s;
    const QString commandLineRefused = u"Cannot change Commandline while process is active"_s;
    const QString priorityRefused = u"Cannot change InititalPriority while process is active"_s;
    const QString errorModeRefused = u"Cannot change DefaultErrorMode while process is active"_s;
    const TCase cases[] = {
        { "same command line", [&] { redirector.SetCommandLine(line); }, accepted },
        { "command line in other case", [&] { redirector.SetCommandLine(line.toUpper()); }, accepted },
        { "other command line", [&] { redirector.SetCommandLine(line + u" x"_s); }, commandLineRefused },
        { "empty command line", [&] { redirector.SetCommandLine(QString()); }, commandLineRefused },
        { "same error mode", [&] { redirector.SetDefaultErrorMode(true); }, accepted },
        { "other error mode", [&] { redirector.SetDefaultErrorMode(false); }, errorModeRefused },
        { "same priority", [&] { redirector.SetInitialPriority(ppIdle); }, priorityRefused },
        { "other priority", [&] { redirector.SetInitialPriority(ppHigh); }, priorityRefused },
        { "execute", [&] { redirector.Execute(); }, u"Process is already active"_s },
        { "terminate on destroy", [&] { redirector.SetTerminateOnDestroy(true); }, accepted },
        { "current directory", [&] { redirector.SetCurrentDirectory(u"/"_s); }, accepted },
        { "environment", [&] { redirector.SetEnvironment(QStringList { u"A=1"_s }); }, accepted },
        { "show window mode", [&] { redirector.SetShowWindowMode(5); }, accepted },
        { "events", [&] { recorder.Attach(redirector); }, accepted },
        { "application name", [&] { redirector.SetApplicationName(u"/bin/true"_s); }, accepted },
        // From here the check compares with the application name, a blank
        // and the command line.
        { "command line without application name", [&] { redirector.SetCommandLine(line); },
            commandLineRefused },
        { "full command line", [&] { redirector.SetCommandLine(u"/BIN/TRUE "_s + line); }, accepted },
    };
    for (const TCase &test : cases)
        QVERIFY2(ErrorOf(test.write) == test.error, test.name);
    QCOMPARE(redirector.InitialPriority(), ppIdle);
    QVERIFY(redirector.DefaultErrorMode());
    QCOMPARE(redirector.ShowWindowMode(), std::uint16_t(5));

    redirector.Terminate(0);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.terminations, 1, EndTimeoutMs);
    // Idle again: every write is a plain assignment.
    redirector.SetInitialPriority(ppHigh);
    redirector.SetDefaultErrorMode(false);
    redirector.SetCommandLine(u"anything"_s);
    QCOMPARE(redirector.InitialPriority(), ppHigh);
    QCOMPARE(redirector.CommandLine(), u"anything"_s);
    QCOMPARE(redirector.GetFullCommandLine(), u"/bin/true anything"_s);
}

void TestRedirector::terminate()
{
    TFixture fixture;
    auto &[redirector, recorder] = fixture;
    QCOMPARE(ErrorOf([&] { redirector.Terminate(0); }), u"Cannot Terminate an inactive process"_s);

    redirector.SetCommandLine(Line(HELPER_HANG));
    redirector.Execute();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.out, "hanging\n"_ba, EndTimeoutMs);
    const pid_t pid = redirector.ProcessId();
    redirector.Terminate(1);
    // Killed, but the redirector stays active until the reader has seen the
    // end and the close-down has run.
    QVERIFY(redirector.IsProcessActive());
    QCOMPARE(recorder.terminations, 0);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.terminations, 1, EndTimeoutMs);
    QVERIFY(!recorder.activeInsideTerminated);
    QVERIFY(ProcessGone(pid));
    QCOMPARE(ErrorOf([&] { redirector.Terminate(0); }), u"Cannot Terminate an inactive process"_s);
}

void TestRedirector::chainFromTerminated()
{
    const QStringList words { u"first"_s, u"second"_s, u"third"_s };
    TFixture fixture;
    auto &[redirector, recorder] = fixture;
    QStringList errors;
    recorder.onTerminated = [&](TRecorder &self) {
        if (self.terminations >= words.size())
            return;
        errors << ErrorOf([&] {
            redirector.SetCommandLine(Line(HELPER_STDOUT, words[self.terminations]));
            redirector.Execute();
        });
    };
    redirector.SetCommandLine(Line(HELPER_STDOUT, words[0]));
    redirector.Execute();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.terminations, 3, EndTimeoutMs);
    QCOMPARE(errors, QStringList(2, u"(no error)"_s));
    QCOMPARE(Lines(recorder.out), words);
    QVERIFY(!redirector.IsProcessActive());
}

// Each handler replaces all three events, its own included, and then uses
// what it captured: the running handler must stay alive until it returns.
void TestRedirector::handlersReplaceThemselves()
{
    TFixture fixture;
    auto &[redirector, recorder] = fixture;
    QStringList seen;
    int generation = 0;
    std::function<void()> attach = [&] {
        // Big enough that std::function keeps each handler on the heap.
        const QString tag = u" by handlers of generation %1"_s.arg(++generation);
        redirector.SetOnData([&, tag](TRedirector *, const char *, int) {
            attach();
            seen << u"out"_s + tag;
        });
        redirector.SetOnErrorData([&, tag](TRedirector *, const char *, int) {
            attach();
            seen << u"err"_s + tag;
        });
        redirector.SetOnTerminated([&, tag](TRedirector *) {
            attach();
            seen << u"end"_s + tag;
            ++recorder.terminations;
        });
    };
    attach();
    QVERIFY(fixture.Run(Line(HELPER_BURST, u"1"_s)));

    QVERIFY2(seen.size() >= 3, qPrintable(seen.join(u", "_s)));
    for (qsizetype i = 0; i < seen.size(); ++i)
        QVERIFY2(seen[i].endsWith(u" generation %1"_s.arg(i + 1)), qPrintable(seen.join(u", "_s)));
    QVERIFY(seen.last().startsWith(u"end"_s));
    QCOMPARE(seen.filter(u"end"_s).size(), 1);
    QVERIFY(!seen.filter(u"out"_s).isEmpty());
    QVERIFY(!seen.filter(u"err"_s).isEmpty());
}

// A child that leaves a grandchild writing into its pipes ends like any
// other: what the child wrote arrives, OnTerminated comes although the
// grandchild writes faster than OnData takes, and once the pipes are closed
// the grandchild's writes fail and it ends.
void TestRedirector::grandchildCannotHoldTheEnd()
{
    // The grandchild becomes this process's child when the child ends, so
    // that the test can see it end.
    QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const auto noSubreaper = qScopeGuard([] { prctl(PR_SET_CHILD_SUBREAPER, 0); });
    TFixture fixture;
    auto &[redirector, recorder] = fixture;
    const QByteArray childText = "child\n"_ba;
    redirector.SetOnData([&](TRedirector *, const char *buffer, int size) {
        recorder.Note(size);
        const qsizetype wanted = childText.size() - recorder.out.size();
        recorder.out.append(buffer, std::min<qsizetype>(wanted, size));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    QVERIFY(fixture.Run(Line(HELPER_GRANDCHILD)));
    QCOMPARE(recorder.out, childText);
    QVERIFY2(recorder.err.startsWith("grandchild "), recorder.err.constData());
    const pid_t grandchild = recorder.err.mid(11).trimmed().toInt();
    QCOMPARE(recorder.err, "grandchild "_ba + QByteArray::number(grandchild) + '\n');
    bool reaped = false;
    QTRY_VERIFY_WITH_TIMEOUT(
        reaped = reaped || waitpid(grandchild, nullptr, WNOHANG) == grandchild, EndTimeoutMs);
}

// The encoder dies with the program that runs it, however that program
// ends: here the program is killed outright, with no chance to close
// anything down, and its encoder would otherwise pause for ever.
void TestRedirector::childDiesWithTheProgram()
{
    // The orphaned encoder becomes this process's child, so that the test
    // can reap it and see what ended it.
    QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const auto noSubreaper = qScopeGuard([] { prctl(PR_SET_CHILD_SUBREAPER, 0); });
    TFixture fixture;
    auto &[redirector, recorder] = fixture;
    redirector.SetCommandLine(Line(HELPER_ENCODERPARENT, Quoted(HELPER_HANG)));
    redirector.Execute();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.out.endsWith('\n'), EndTimeoutMs);
    QVERIFY2(recorder.out.startsWith("encoder "), recorder.out.constData());
    const pid_t encoder = recorder.out.mid(8).trimmed().toInt();
    QVERIFY(encoder > 0);
    bool reaped = false;
    const auto noStray = qScopeGuard([&] {
        if (!reaped && kill(encoder, SIGKILL) == 0)
            waitpid(encoder, nullptr, 0);
    });

    redirector.Terminate(0);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.terminations, 1, EndTimeoutMs);
    int status = 0;
    const QDeadlineTimer deadline(EndTimeoutMs);
    while (!(reaped = waitpid(encoder, &status, WNOHANG) == encoder) && !deadline.hasExpired())
        QTest::qWait(10);
    QVERIFY2(reaped, "the encoder outlived the program that ran it");
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGKILL);
}

// A child whose program is still there lives on. One whose program died
// between the fork and the tie (here: it is told that its program is a
// process that has ended) dies at once, as the death signal would have
// killed it.
void TestRedirector::dieWithParent_data()
{
    QTest::addColumn<bool>("parentAlive");
    QTest::newRow("parent alive") << true;
    QTest::newRow("parent already gone") << false;
}

void TestRedirector::dieWithParent()
{
    QFETCH(bool, parentAlive);
    pid_t parent = getpid();
    if (!parentAlive) {
        parent = fork();
        if (parent == 0)
            _exit(0);
        QVERIFY(parent > 0);
        QCOMPARE(waitpid(parent, nullptr, 0), parent);
    }
    const pid_t child = fork();
    if (child == 0) {
        DieWithParent(parent);
        _exit(0);
    }
    QVERIFY(child > 0);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    if (parentAlive) {
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    } else {
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGKILL);
    }
}

// An error on the pidfd (a descriptor that is closed, or that reports a
// hang-up) says nothing about the child: it is no end, so the close-down
// never blocks reaping a child that still runs.
void TestRedirector::pidfdErrorIsNoEnd()
{
    int noPipes[] = { -1, -1 };
    int ends[2];
    QCOMPARE(pipe2(ends, O_CLOEXEC), 0);
    close(ends[1]);
    const bool hangUp = WaitForChild(ends[0], noPipes, 0) == TWaitResult::Failed;
    const int closed = fcntl(ends[0], F_DUPFD_CLOEXEC, 900);
    close(ends[0]);
    QVERIFY(closed >= 0);
    close(closed);
    const bool notOpen = WaitForChild(closed, noPipes, 0) == TWaitResult::Failed;
    QVERIFY(hangUp);
    QVERIFY(notOpen);
}

// Even a descriptor the parent opened without close-on-exec stays behind.
void TestRedirector::childGetsOnlyItsPipes()
{
    const int stray = open("/dev/null", O_RDONLY);
    QVERIFY(stray >= 0);
    TFixture fixture;
    auto &[redirector, recorder] = fixture;
    QVERIFY(fixture.Run(Line(HELPER_REPORT)));
    close(stray);

    QStringList fds = Reported(recorder.out, u"fds"_s).split(u' ', Qt::SkipEmptyParts);
    fds.sort();
    QCOMPARE(fds, (QStringList { u"0"_s, u"1"_s, u"2"_s }));
    QVERIFY(Reported(recorder.out, u"stdin"_s).startsWith(u"pipe:"_s));
}

// Signals the parent ignores or blocks reach the child as defaults: an
// encoder must die of SIGPIPE when its reader has gone.
void TestRedirector::childSignalsStartAtDefault()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction oldPipe = {};
    struct sigaction oldUser = {};
    sigaction(SIGPIPE, &ignore, &oldPipe);
    sigaction(SIGUSR1, &ignore, &oldUser);
    sigset_t blocked;
    sigset_t oldMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &blocked, &oldMask);
    const auto restore = qScopeGuard([&] {
        pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
        sigaction(SIGUSR1, &oldUser, nullptr);
        sigaction(SIGPIPE, &oldPipe, nullptr);
    });

    TFixture fixture;
    QVERIFY(fixture.Run(Line(HELPER_REPORT)));
    QCOMPARE(Reported(fixture.recorder.out, u"ignored"_s), u"0000000000000000"_s);
    QCOMPARE(Reported(fixture.recorder.out, u"blocked"_s), u"0000000000000000"_s);
}

void TestRedirector::standardInputStaysOpenAndEmpty()
{
    TFixture fixture;
    auto &[redirector, recorder] = fixture;
    redirector.SetCommandLine(Line(HELPER_STDIN));
    redirector.Execute();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.out, "stdin open and empty\n"_ba, EndTimeoutMs);
    QVERIFY(redirector.IsProcessActive());
    redirector.Terminate(0);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.terminations, 1, EndTimeoutMs);
    // The read never returned: no "read end", no "read data".
    QCOMPARE(recorder.out, "stdin open and empty\n"_ba);
}

void TestRedirector::priority_data()
{
    QTest::addColumn<int>("priority");
    QTest::addColumn<int>("wanted"); // 100: the parent's level

    QTest::newRow("default") << int(ppDefault) << 100;
    QTest::newRow("idle") << int(ppIdle) << 19;
    QTest::newRow("normal") << int(ppNormal) << 0;
    QTest::newRow("high") << int(ppHigh) << -10;
    QTest::newRow("real time") << int(ppRealTime) << -20;
    QTest::newRow("out of range") << 9 << 100;
}

// A level above the parent's is always granted; one below needs privilege
// and, refused, leaves the parent's.
void TestRedirector::priority()
{
    QFETCH(int, priority);
    QFETCH(int, wanted);

    TFixture fixture;
    auto &[redirector, recorder] = fixture;
    redirector.SetInitialPriority(TProcessPriority(priority));
    QVERIFY(fixture.Run(Line(HELPER_REPORT)));

    const int nice = Reported(recorder.out, u"nice"_s).toInt();
    if (wanted == 100)
        QCOMPARE(nice, m_parentNice);
    else if (wanted >= m_parentNice)
        QCOMPARE(nice, wanted);
    else
        QVERIFY2(nice == wanted || nice == m_parentNice, qPrintable(QString::number(nice)));
}

void TestRedirector::directoryAndEnvironment_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<bool>("ownEnvironment");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("cwd");
    QTest::addColumn<QString>("probe");

    const QString here = QDir::currentPath();
    QTest::newRow("inherited") << QString() << false << QStringList() << here << u"inherited"_s;
    QTest::newRow("blank directory inherits") << u"  "_s << false << QStringList() << here << u"inherited"_s;
    QTest::newRow("own") << u"/tmp"_s << true << QStringList { u"ORVENTO_PROBE=own value"_s } << u"/tmp"_s
                         << u"own value"_s;
    QTest::newRow("empty environment") << u"/"_s << true << QStringList() << u"/"_s << u"(unset)"_s;
}

void TestRedirector::directoryAndEnvironment()
{
    QFETCH(QString, directory);
    QFETCH(bool, ownEnvironment);
    QFETCH(QStringList, environment);
    QFETCH(QString, cwd);
    QFETCH(QString, probe);

    qputenv("ORVENTO_PROBE", "inherited");
    TFixture fixture;
    auto &[redirector, recorder] = fixture;
    redirector.SetCurrentDirectory(directory);
    if (ownEnvironment)
        redirector.SetEnvironment(environment);
    QVERIFY(fixture.Run(Line(HELPER_REPORT)));
    qunsetenv("ORVENTO_PROBE");
    QCOMPARE(Reported(recorder.out, u"cwd"_s), cwd);
    QCOMPARE(Reported(recorder.out, u"probe"_s), probe);
}

enum class TThrown { OrventoError, StdException, Other };

void TestRedirector::handlerErrorEndsDelivery_data()
{
    QTest::addColumn<TThrown>("thrown");
    QTest::addColumn<QString>("error");
    QTest::newRow("OrventoError") << TThrown::OrventoError << u"handler failed"_s;
    QTest::newRow("std::runtime_error") << TThrown::StdException << u"handler failed in the standard way"_s;
    QTest::newRow("anything else") << TThrown::Other << u"Unknown error"_s;
}

// An error out of OnData stops the delivery, but the child's end is still
// reported, with the error's text, and the child is not left blocked on a
// full pipe. Then many children in a row throw from OnData or OnErrorData
// and from OnTerminated: each error passes from the GUI thread to the
// reader whole, which a thread checker watches.
void TestRedirector::handlerErrorEndsDelivery()
{
    QFETCH(TThrown, thrown);
    QFETCH(QString, error);

    const auto fail = [thrown] {
        switch (thrown) {
        case TThrown::OrventoError:
            throw OrventoError(u"handler failed"_s);
        case TThrown::StdException:
            throw std::runtime_error("handler failed in the standard way");
        case TThrown::Other:
            throw 42;
        }
    };
    TFixture fixture;
    auto &[redirector, recorder] = fixture;
    const TDataEvent failingRead = [&](TRedirector *, const char *, int size) {
        recorder.Note(size);
        fail();
    };
    redirector.SetOnData(failingRead);
    QVERIFY(fixture.Run(Line(HELPER_FLOOD, QString::number(16 << 20))));
    QCOMPARE(recorder.dataEvents, 1);
    QCOMPARE(redirector.DeliveryError(), error);
    QVERIFY(!recorder.activeInsideTerminated);

    constexpr int children = 40;
    redirector.SetOnErrorData(failingRead);
    redirector.SetOnTerminated([&](TRedirector *sender) {
        ++recorder.terminations;
        recorder.activeInsideTerminated = recorder.activeInsideTerminated || sender->IsProcessActive();
        fail();
    });
    for (int child = 0; child < children; ++child) {
        const bool toStdErr = child % 2 != 0;
        QVERIFY(fixture.Run(Line(toStdErr ? HELPER_STDERR : HELPER_STDOUT, u"line"_s)));
        QCOMPARE(redirector.DeliveryError(), error);
    }
    QCOMPARE(recorder.dataEvents, 1 + children);
    QCOMPARE(recorder.terminations, 1 + children);
    QVERIFY(!recorder.activeInsideTerminated);

    // The next child starts clean.
    recorder.Attach(redirector);
    QVERIFY(fixture.Run(Line(HELPER_STDOUT, u"fine"_s)));
    QCOMPARE(redirector.DeliveryError(), QString());
    QCOMPARE(recorder.out, "fine\n"_ba);
}

void TestRedirector::destroyWhileActive_data()
{
    QTest::addColumn<bool>("terminateOnDestroy");
    QTest::newRow("terminate on destroy") << true;
    QTest::newRow("child runs on") << false;
}

// No event after the destructor; the child is killed (or not, as asked),
// and in the end reaped and every descriptor closed.
void TestRedirector::destroyWhileActive()
{
    QFETCH(bool, terminateOnDestroy);

    const int descriptors = OpenDescriptorCount();
    auto redirector = std::make_unique<TRedirector>();
    TRecorder recorder;
    recorder.Attach(*redirector);
    redirector->SetTerminateOnDestroy(terminateOnDestroy);
    redirector->SetCommandLine(Line(HELPER_HANG));
    redirector->Execute();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.out, "hanging\n"_ba, EndTimeoutMs);
    const pid_t pid = redirector->ProcessId();
    redirector.reset();

    if (!terminateOnDestroy) {
        QVERIFY(!ProcessGone(pid));
        kill(pid, SIGKILL);
    }
    QTRY_VERIFY_WITH_TIMEOUT(ProcessGone(pid), EndTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(OpenDescriptorCount(), descriptors, EndTimeoutMs);
    QCOMPARE(recorder.terminations, 0);
}

void TestRedirector::destroyFromInsideEvent_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<bool>("fromData");
    QTest::addColumn<QStringList>("seen");
    QTest::newRow("OnData, child still running")
        << Line(HELPER_HANG) << true << QStringList { u"data handler"_s };
    QTest::newRow("OnTerminated") << Line(HELPER_STDOUT, u"done"_s) << false
                                  << QStringList { u"data handler"_s, u"end handler"_s };
}

// A handler may destroy the redirector it was called by: nothing touches it
// afterwards, no event follows, the child is killed (TerminateOnDestroy),
// reaped and its descriptors closed.
void TestRedirector::destroyFromInsideEvent()
{
    QFETCH(QString, commandLine);
    QFETCH(bool, fromData);
    QFETCH(QStringList, seen);

    const int descriptors = OpenDescriptorCount();
    auto redirector = std::make_unique<TRedirector>();
    redirector->SetTerminateOnDestroy(true);
    QStringList handled;
    pid_t pid = 0;
    const auto handle = [&](bool destroy, const QString &ownTag) {
        if (destroy)
            redirector.reset();
        // The handler's own capture, read after the destruction.
        handled << ownTag;
    };
    redirector->SetOnData([&, tag = u"data handler"_s](TRedirector *sender, const char *, int) {
        pid = sender->ProcessId();
        handle(fromData, tag);
    });
    redirector->SetOnTerminated([&, tag = u"end handler"_s](TRedirector *) { handle(true, tag); });
    redirector->SetCommandLine(commandLine);
    redirector->Execute();
    QTRY_VERIFY_WITH_TIMEOUT(!redirector, EndTimeoutMs);

    QVERIFY(pid > 0);
    QTRY_VERIFY_WITH_TIMEOUT(ProcessGone(pid), EndTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(OpenDescriptorCount(), descriptors, EndTimeoutMs);
    QCOMPARE(handled, seen);
}

// A program that quits while its child floods ends, and its runner never
// stays stuck: a child that ends between the quit and a second exec() leaves
// the runner idle without OnTerminated, hand-offs stay refused in the second
// loop, a new child starts and ends unseen, and destroying the runners (idle
// with handles left, or with a child running) closes everything.
void TestRedirector::quittingDoesNotHang()
{
    TFixture fixture;
    auto &[redirector, recorder] = fixture;
    redirector.SetTerminateOnDestroy(true);
    QVERIFY(fixture.Run(Line(HELPER_QUITTING, Quoted(HELPER_FLOOD))));
    QCOMPARE(recorder.out,
        "without application: Cannot run a process without a QCoreApplication\n"
        "hand-off refused after quit\n"
        "idle after quit\n"
        "hand-off refused after restart\n"
        "second child ended unseen: The application quit before the output was delivered\n"
        "descriptors closed\n"
        "clean exit\n"_ba);
    QCOMPARE(recorder.err, QByteArray());
}

QTEST_GUILESS_MAIN(TestRedirector)
#include "tst_redirector.moc"
