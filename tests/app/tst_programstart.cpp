// How the built program starts, as a user starts it, in copies of its
// program folder on the offscreen platform and a session bus of the test's
// own: what it answers on its command line, and who of several starts
// opens the window. A start that opened a window writes its settings file
// into its program folder at once; one that handed its files over never
// does.
#include "support/builtprogram.h"
#include "support/signalhandlers.h"
#include "widgets/notify/privatesessionbus.h"

#include <csignal>
#include <memory>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
const QString ServiceName = u"com.tarselsoft.Orvento"_s;

// A copy of the built program folder.
class ProgramFolder
{
public:
    ProgramFolder() { m_ok = m_dir.isValid() && CopyBuiltProgram(m_dir.path()); }
    bool isValid() const { return m_ok; }
    QString program() const { return m_dir.filePath(u"orvento"_s); }
    bool openedAWindow() const { return QFile::exists(m_dir.filePath(u"orvento.ini"_s)); }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

QProcessEnvironment environmentWith(const QString &name, const QString &value)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (value.isNull())
        environment.remove(name);
    else
        environment.insert(name, value);
    return environment;
}

// Ends a start that opened its own window, as a log-out does.
// Says on the test's output what the program printed when it did not.
bool endsWhenAsked(QProcess &process)
{
    // Its window may be up before the program listens for the signal.
    (void)QTest::qWaitFor(
        [&process] {
            return CatchesSignal(process.processId(), SIGTERM) || process.state() == QProcess::NotRunning;
        },
        30000);
    process.terminate();
    const bool ended = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 128 + SIGTERM;
    if (!ended)
        qWarning().noquote() << "the program did not end as asked:" << process.exitStatus()
                             << process.exitCode() << process.readAllStandardError();
    return ended;
}

// The process id behind the owner of the program's name, 0 for none.
uint nameOwnerPid()
{
    const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(ServiceName);
    return pid.isValid() ? pid.value() : 0;
}
} // namespace

class TestProgramStart : public QObject
{
    Q_OBJECT

public:
    explicit TestProgramStart(PrivateSessionBus &bus)
        : m_bus(bus)
    { }

private:
    PrivateSessionBus &m_bus;
    QTemporaryDir m_work;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_bus.isRunning(), qPrintable(m_bus.errorString()));
        QVERIFY(m_work.isValid());
    }

    // Help and version are printed and end the program with 0, without a
    // display; nothing else happens (no window, no settings file).
    void helpAndVersion_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("start");
        QTest::newRow("--help") << QStringList { u"--help"_s }
                                << u"Usage: orvento [options] [--] [FILE...]\n"_s;
        QTest::newRow("-h with files") << QStringList { u"a.avi"_s, u"-h"_s } << u"Usage: orvento "_s;
        QTest::newRow("--version") << QStringList { u"--version"_s } << u"orvento 1.0\n"_s;
    }
    void helpAndVersion()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, start);
        ProgramFolder folder;
        QVERIFY(folder.isValid());
        QProcess program;
        QProcessEnvironment environment = environmentWith(u"QT_QPA_PLATFORM"_s, QString());
        environment.remove(u"DISPLAY"_s);
        environment.remove(u"WAYLAND_DISPLAY"_s);
        program.setProcessEnvironment(environment);
        program.start(folder.program(), arguments);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        const QString output = QString::fromUtf8(program.readAllStandardOutput());
        QVERIFY2(output.startsWith(start), qPrintable(output));
        QCOMPARE(program.readAllStandardError(), QByteArray());
        QVERIFY(!folder.openedAWindow());
    }

    // An option the program does not know: one line on standard error that
    // names it, exit code 2, no window, and no display needed for it. Qt's
    // own options before "--" are not the program's business.
    void unknownOption_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("named");
        QTest::addColumn<bool>("display");
        QTest::newRow("long") << QStringList { u"--bogus"_s, u"a.avi"_s } << QByteArray("'bogus'") << true;
        QTest::newRow("without a display")
            << QStringList { u"--no-such-option"_s } << QByteArray("'no-such-option'") << false;
        QTest::newRow("after Qt's option")
            << QStringList { u"-style"_s, u"fusion"_s, u"-x"_s } << QByteArray("'x'") << true;
        QTest::newRow("before --") << QStringList { u"-q"_s, u"--"_s, u"-style"_s } << QByteArray("'q'")
                                   << false;
    }
    void unknownOption()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, named);
        QFETCH(bool, display);
        ProgramFolder folder;
        QVERIFY(folder.isValid());
        QProcess program;
        if (!display) {
            QProcessEnvironment environment = environmentWith(u"QT_QPA_PLATFORM"_s, QString());
            environment.remove(u"DISPLAY"_s);
            environment.remove(u"WAYLAND_DISPLAY"_s);
            program.setProcessEnvironment(environment);
        }
        program.start(folder.program(), arguments);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 2);
        const QByteArray error = program.readAllStandardError();
        QVERIFY2(error.startsWith("orvento: ") && error.contains(named), error.constData());
        QCOMPARE(error.count('\n'), 1);
        QVERIFY(error.endsWith('\n'));
        QVERIFY(!folder.openedAWindow());
    }

    // Starts at the same moment: exactly one opens the window and owns the
    // name, every other hands its files to it and ends with 0.
    void simultaneousStartsOpenOneWindow()
    {
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(ServiceName));
        ProgramFolder folder;
        QVERIFY(folder.isValid());
        std::vector<std::unique_ptr<QProcess>> starts;
        for (int i = 0; i < 3; ++i) {
            starts.push_back(std::make_unique<QProcess>());
            starts.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            starts.back()->start(folder.program(), { m_work.filePath(u"clip%1.avi"_s.arg(i)) });
        }
        for (const auto &start : starts)
            QVERIFY(start->waitForStarted());

        QProcess *window = nullptr;
        for (int ended = 0; ended < int(starts.size()) - 1;) {
            QVERIFY(QTest::qWaitFor(
                [&] {
                    int done = 0;
                    for (const auto &start : starts)
                        done += start->state() == QProcess::NotRunning;
                    return done > ended;
                },
                60000));
            ended = 0;
            for (const auto &start : starts) {
                if (start->state() != QProcess::NotRunning)
                    continue;
                ++ended;
                QCOMPARE(start->exitStatus(), QProcess::NormalExit);
                QCOMPARE(start->exitCode(), 0);
            }
        }
        for (const auto &start : starts) {
            if (start->state() != QProcess::NotRunning)
                window = start.get();
        }
        QVERIFY(window);
        QCOMPARE(qint64(nameOwnerPid()), window->processId());
        QVERIFY(folder.openedAWindow());
        QVERIFY(!window->waitForFinished(1000));
        QVERIFY(endsWhenAsked(*window));
        QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(ServiceName));
    }

    // No session bus (none listens at its address): the start opens its
    // own window and keeps it open.
    void withoutBusOpensItsOwnWindow()
    {
        ProgramFolder folder;
        QVERIFY(folder.isValid());
        QProcess program;
        program.setProcessEnvironment(
            environmentWith(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s % m_work.filePath(u"no-bus"_s)));
        program.start(folder.program(), { m_work.filePath(u"a.avi"_s) });
        QVERIFY(program.waitForStarted());
        QVERIFY(QTest::qWaitFor(
            [&] { return folder.openedAWindow() || program.state() == QProcess::NotRunning; }, 60000));
        QVERIFY(folder.openedAWindow());
        QVERIFY2(!program.waitForFinished(1000), "the start ended instead of keeping its window");
        QVERIFY(endsWhenAsked(program));
    }

    // The name has an owner that does not take files (a program that is
    // not this one, or one that is going away): the start opens its own
    // window rather than lose its files.
    void failedHandOverOpensItsOwnWindow()
    {
        const QString squatter = u"squatter"_s;
        QDBusConnection owner
            = QDBusConnection::connectToBus(QString::fromUtf8(qgetenv("DBUS_SESSION_BUS_ADDRESS")), squatter);
        QVERIFY(owner.registerService(ServiceName));

        ProgramFolder folder;
        QVERIFY(folder.isValid());
        QProcess program;
        program.start(folder.program(), { m_work.filePath(u"a.avi"_s) });
        QVERIFY(program.waitForStarted());
        QVERIFY(QTest::qWaitFor(
            [&] { return folder.openedAWindow() || program.state() == QProcess::NotRunning; }, 60000));
        QVERIFY(folder.openedAWindow());
        QCOMPARE(program.state(), QProcess::Running);
        QVERIFY(endsWhenAsked(program));
        QDBusConnection::disconnectFromBus(squatter);
    }
};

int main(int argc, char **argv)
{
    // Qt warns on standard error without a runtime folder; the starts' own
    // lines are what the tests read there.
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    PrivateSessionBus bus;
    QCoreApplication app(argc, argv);
    TestProgramStart test(bus);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_programstart.moc"
