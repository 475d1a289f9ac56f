#include "app/orventoerror.h"
#include "helpers/floodpattern.h"
#include "helpers/garbagebytes.h"
#include "process/commandline.h"
#include "process/redirect.h"
#include "process/redirectorthread.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <signal.h>
#include <sys/resource.h>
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

int OpenDescriptorCount()
{
    int count = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (const dirent *entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count - 1; // the directory's own
}

bool ProcessGone(pid_t pid)
{
    return kill(pid, 0) != 0 && errno == ESRCH;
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

// A redirector with a recorder attached.
struct TFixture
{
    TRedirector redirector;
    TRecorder recorder;

    TFixture() { recorder.Attach(redirector); }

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
    void argumentsWithoutShell_data();
    void argumentsWithoutShell();
    void relativeProgram_data();
    void relativeProgram();
    void cannotStart_data();
    void cannotStart();
    void propertyWritesWhileActive();
    void terminate();
    void chainFromTerminated();
    void childGetsOnlyItsPipes();
    void standardInputStaysOpenAndEmpty();
    void priority_data();
    void priority();
    void directoryAndEnvironment_data();
    void directoryAndEnvironment();
    void handlerErrorEndsDelivery();
    void destroyWhileActive_data();
    void destroyWhileActive();
    void quittingDoesNotHang();

private:
    int m_parentNice = 0;
};

void TestRedirector::initTestCase()
{
    errno = 0;
    m_parentNice = getpriority(PRIO_PROCESS, 0);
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

// Hundreds of MB: every byte arrives intact and in order, no read is larger
// than the cap, memory stays flat, and the event loop keeps turning while
// the data flows.
void TestRedirector::flood()
{
    // The expected text from any offset into the repeated line.
    QByteArray pattern;
    while (pattern.size() < qsizetype(TRedirectorThread::MaxReadSize + FloodLineLength))
        pattern.append(FloodLine, FloodLineLength);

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
    QVERIFY(recorder.largestRead <= int(TRedirectorThread::MaxReadSize));
    // What was read was let go: the peak grew by a few reads' worth, not by
    // the flood.
    if (CompareMemory)
        QVERIFY2(PeakMemoryKiB() - peakBefore < 32 * 1024,
            qPrintable(QString::number(PeakMemoryKiB() - peakBefore)));
    QVERIFY2(loopTurns > 1, qPrintable(u"event loop turned %1 times"_s.arg(loopTurns)));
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
    QTest::addColumn<QString>("error");

    QTest::newRow("relative path") << QString() << u"./helper_report"_s << u"(no error)"_s;
    QTest::newRow("relative application name") << u"helper_report"_s << u"report"_s << u"(no error)"_s;
    QTest::newRow("bare name is searched in PATH")
        << QString() << u"helper_report"_s << u"Error creating process : 2"_s;
    QTest::newRow("application name is not searched in PATH")
        << u"env"_s << u"env"_s << u"Error creating process : 2"_s;
}

void TestRedirector::relativeProgram()
{
    QFETCH(QString, applicationName);
    QFETCH(QString, commandLine);
    QFETCH(QString, error);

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
    QTest::newRow("missing directory")
        << QString() << Line(HELPER_STDOUT) << u"/nonexistent/orvento"_s << missing;
}

void TestRedirector::cannotStart()
{
    QFETCH(QString, applicationName);
    QFETCH(QString, commandLine);
    QFETCH(QString, directory);
    QFETCH(QString, error);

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

// An error out of OnData stops the delivery, but the child's end is still
// reported, with the error's text, and the child is not left blocked on a
// full pipe.
void TestRedirector::handlerErrorEndsDelivery()
{
    TFixture fixture;
    auto &[redirector, recorder] = fixture;
    redirector.SetOnData([&](TRedirector *, const char *, int size) {
        recorder.Note(size);
        throw OrventoError(u"handler failed"_s);
    });
    QVERIFY(fixture.Run(Line(HELPER_FLOOD, QString::number(16 << 20))));
    QCOMPARE(recorder.dataEvents, 1);
    QCOMPARE(redirector.DeliveryError(), u"handler failed"_s);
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

// A program that quits while its child floods, and then destroys the runner
// and the application, ends.
void TestRedirector::quittingDoesNotHang()
{
    TFixture fixture;
    auto &[redirector, recorder] = fixture;
    redirector.SetTerminateOnDestroy(true);
    QVERIFY(fixture.Run(Line(HELPER_QUITTING, Quoted(HELPER_FLOOD))));
    QCOMPARE(recorder.out, "hand-off refused after quit\nclean exit\n"_ba);
    QCOMPARE(recorder.err, QByteArray());
}

QTEST_GUILESS_MAIN(TestRedirector)
#include "tst_redirector.moc"
