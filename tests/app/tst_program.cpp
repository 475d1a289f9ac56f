// The built program itself, started as a user starts it, in a copy of its
// program folder, on the offscreen platform.
#include "support/builtprogram.h"

#include <csignal>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The first start writes the settings file and the program runs on
    // until it is told to end.
    void startsAndStaysUp()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(CopyBuiltProgram(folder.path()));
        const QString settings = folder.filePath(u"orvento.ini"_s);
        QVERIFY(!QFile::exists(settings));

        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        // A bus that is not there: with the user's own, an Orvento already
        // running would take the start over and this one would end at once.
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/orvento-test-bus"_s);
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(folder.filePath(u"orvento"_s), {});
        QVERIFY(program.waitForStarted());

        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(settings) && program.state() == QProcess::Running && waited.elapsed() < 30000)
            QTest::qWait(50);
        QVERIFY2(QFile::exists(settings), "no settings file after the first start");
        QFile written(settings);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.peek(1 << 20).contains("[System]"));

        QVERIFY2(!program.waitForFinished(3000), "the program ended on its own");
        QCOMPARE(program.state(), QProcess::Running);
        const QByteArray firstSettings = written.readAll();

        // Asked to end (a log-out, kill): it ends as closing does, by itself,
        // saying why in its exit code, and its settings stay as they were.
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 128 + SIGTERM);
        QFile after(settings);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), firstSettings);
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
