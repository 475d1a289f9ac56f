// The machine stays awake for the length of a batch: the window and the
// command line hold logind's lock (a stand-in on a system bus of the
// test's own) while a batch runs, and let go of it however the batch ends.
#include "app/formmain.h"
#include "app/startup.h"
#include "base/programdir.h"
#include "core/conversion/batchdriver.h"
#include "core/inhibit/privatesystembus.h"
#include "core/inhibit/stublogind.h"
#include "core/media/mediaquery.h"
#include "support/builtprogram.h"
#include "support/mediaclips.h"
#include "support/programfolder.h"
#include "support/scripteddialogs.h"
#include "widgets/ui/realbutton.h"

#include <memory>
#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Compared for equality in Shown, so a report that adds anything to these words doesn't count as a
// finished batch.
const QString allDone = u"All work has been done!"_s;

bool Shown(const ScriptedDialogs &dialogs, const QString &text)
{
    return std::any_of(dialogs.shown().begin(), dialogs.shown().end(),
        [&text](const ScriptedDialogs::Shown &shown) { return shown.text == text; });
}
} // namespace

// The bus comes in through the constructor, so main is written out by hand instead of with
// QTEST_MAIN, which needs a default constructor.
class TestFormKeepAwake : public QObject
{
    Q_OBJECT

public:
    explicit TestFormKeepAwake(const PrivateSystemBus &bus)
        : m_bus(bus)
    { }

private:
    // Not owned: the bus has to outlive this object, which main ensures by declaring it first.
    const PrivateSystemBus &m_bus;
    std::unique_ptr<StubLogind> m_logind;
    QTemporaryDir m_clips;
    QTemporaryDir m_userData;
    std::unique_ptr<QTemporaryDir> m_program;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_bus.isRunning(), qPrintable(m_bus.errorString()));
        m_logind = StartStubLogind(m_bus.address());
        QVERIFY(m_logind);
        PrepareApplication();
        SetMediaInfoHelperPath(QStringLiteral(ORVENTO_MEDIAINFO_HELPER));
        QVERIFY(m_userData.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_userData.path()));
        QVERIFY(m_clips.isValid());
        QString error;
        QVERIFY2(MediaClips::make(m_clips.filePath(u"a.avi"_s), MediaClips::Kind::Avi, 1, &error),
            qPrintable(error));
        // A batch of this clip must still be running when a test looks at the lock or presses
        // Stop.
        QVERIFY2(MediaClips::makeBusy(m_clips.filePath(u"long.avi"_s), &error), qPrintable(error));
    }
    void init()
    {
        m_program = std::make_unique<QTemporaryDir>();
        QVERIFY(MakeProgramFolder(*m_program));
        // The clips are shared by all tests, so outputs left beside them by an earlier batch are
        // cleared here.
        for (const QString &output : { u"a.3gp"_s, u"long.3gp"_s })
            QFile::remove(m_clips.filePath(output));
    }
    void cleanup()
    {
        SetProgramDirectory(QString());
        m_program.reset();
    }

    void windowLetsGoOnEveryWayOut_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("the report") << u"report"_s;
        QTest::newRow("Stop") << u"stop"_s;
        QTest::newRow("the program's end") << u"end"_s;
    }
    void windowLetsGoOnEveryWayOut()
    {
        QFETCH(QString, way);
        // Also the index of the lock this batch will take, as locks count from zero: with 2
        // granted before, the new one is number 2 and the count becomes 3.
        const int before = m_logind->locksGranted();
        ScriptedDialogs dialogs;
        dialogs.answer(IDYES); // Stop's question
        auto form = std::make_unique<TFormMain>();
        form->setUrlOpener([](const QString &) { return true; });
        form->setReleasesMediaFrameworkOnClose(false);
        form->AddFiles({ m_clips.filePath(way == u"report"_s ? u"a.avi"_s : u"long.avi"_s) });
        QVERIFY(QTest::qWaitFor([&form] { return !form->IsAddingFiles(); }, 60000));
        // Adding files alone takes no lock; only Go does.
        QCOMPARE(m_logind->locksGranted(), before);
        form->RealButton(4)->click();
        QTRY_COMPARE_WITH_TIMEOUT(m_logind->locksGranted(), before + 1, 10000);
        // The arguments of logind's Inhibit call in order: what is held off, who asks, why, and
        // the mode.
        QCOMPARE(m_logind->calls.constLast().arguments,
            (QStringList { u"sleep:idle"_s, u"Orvento"_s, u"Converting videos"_s, u"block"_s }));

        // The short clip may finish at any moment, so this way doesn't check that the batch still
        // runs or that the lock is still held.
        if (way == u"report"_s) {
            QVERIFY(QTest::qWaitFor([&dialogs] { return Shown(dialogs, allDone); }, 120000));
        } else if (way == u"stop"_s) {
            // Both checks come before Stop: otherwise a batch that had ended by itself would pass
            // for one that was stopped.
            QVERIFY(form->IsEncoding());
            QVERIFY(!m_logind->released(before));
            form->RealButton(5)->click();
        } else {
            QVERIFY(form->IsEncoding());
            QVERIFY(!m_logind->released(before));
            form->ShutDown();
            form.reset();
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_logind->released(before), 10000);
        // Still one lock: the batch took no second one on its way out.
        QCOMPARE(m_logind->locksGranted(), before + 1);
    }

    // The command line holds the lock while it converts, and lets go of it.
    void commandLineHoldsItToo()
    {
        const int before = m_logind->locksGranted();
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(CopyBuiltProgram(folder.path()));
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The conversion has to work without an X display.
        environment.remove(u"DISPLAY"_s);
        // The child process would otherwise ask the machine's real logind. The rest of its
        // environment, including the data folder set in initTestCase, is inherited.
        environment.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, m_bus.address());
        program.setProcessEnvironment(environment);
        program.start(folder.filePath(u"orvento"_s), { u"--convert"_s, m_clips.filePath(u"long.avi"_s) });
        QVERIFY(program.waitForStarted());
        // The stand-in answers from this event loop: wait without blocking it.
        QTRY_COMPARE_WITH_TIMEOUT(m_logind->locksGranted(), before + 1, 30000);
        QVERIFY(QTest::qWaitFor([&program] { return program.state() == QProcess::NotRunning; }, 120000));
        QCOMPARE(program.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_logind->released(before), 10000);
    }
};

int main(int argc, char *argv[])
{
    // Declared before the application and the test, so it is destroyed after both.
    PrivateSystemBus systemBus;
    // Nothing reaches the user's own session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvento-test-bus");
    QApplication application(argc, argv);
    TestFormKeepAwake test(systemBus);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_formkeepawake.moc"
