#include "privatesessionbus.h"
#include "widgets/notify/batchendedtext.h"
#include "widgets/notify/desktopnotifier.h"

#include <csignal>
#include <memory>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const QString NotificationsService = u"org.freedesktop.Notifications"_s;
const QString NotificationsPath = u"/org/freedesktop/Notifications"_s;

using Route = TDesktopNotifier::Route;

// An X display of the test's own, so that a tray and a notification daemon
// can run without touching any other display. Create it before the bus and
// the application: it sets DISPLAY and puts Qt on xcb; when Xvfb is missing
// or does not start, it changes nothing and errorString() says why.
class XvfbDisplay
{
public:
    XvfbDisplay()
    {
        const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
        if (xvfb.isEmpty()) {
            m_error = u"Xvfb is not installed"_s;
            return;
        }
        m_server.setStandardErrorFile(QProcess::nullDevice());
        m_server.start(xvfb,
            { u"-displayfd"_s, u"1"_s, u"-nolisten"_s, u"tcp"_s, u"-screen"_s, u"0"_s, u"1024x768x24"_s });
        QByteArray number;
        if (m_server.waitForStarted(5000) && m_server.waitForReadyRead(10000))
            number = m_server.readLine().trimmed();
        if (number.isEmpty()) {
            m_error = u"Xvfb did not start: "_s % m_server.errorString();
            return;
        }
        qputenv("DISPLAY", ":" + number);
        qputenv("QT_QPA_PLATFORM", "xcb");
        m_running = true;
    }

    ~XvfbDisplay()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;

    bool isRunning() const { return m_running; }
    QString errorString() const { return m_error; }

private:
    QProcess m_server;
    bool m_running = false;
    QString m_error;
};

void stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

QDBusConnectionInterface *busDaemon()
{
    return QDBusConnection::sessionBus().interface();
}

// The visible balloon of the tray's message, with its title.
QString shownTrayMessage()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || qstrcmp(widget->metaObject()->className(), "QBalloonTip") != 0)
            continue;
        QStringList texts;
        for (const QLabel *label : widget->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                texts.append(label->text());
        return texts.join(u'\n');
    }
    return {};
}

QDBusMessage dunstCall(const QString &method)
{
    return QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        NotificationsService, NotificationsPath, u"org.dunstproject.cmd0"_s, method));
}

// Closes what dunst shows, which moves it to dunst's history, and returns
// that history.
QList<QVariantMap> dunstHistory()
{
    dunstCall(u"NotificationCloseAll"_s);
    const QDBusMessage reply = dunstCall(u"NotificationListHistory"_s);
    QList<QVariantMap> history;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        reply.arguments().constFirst().value<QDBusArgument>() >> history;
    return history;
}

QVariantMap historyEntry(const QList<QVariantMap> &history, const QString &summary)
{
    for (const QVariantMap &entry : history)
        if (entry.value(u"summary"_s).toString() == summary)
            return entry;
    return {};
}
} // namespace

// The notifier against real programs from Debian on an X display of the
// test's own: trayer as the system tray, dunst as the notification daemon,
// running or started by the bus on demand.
class TestDesktopNotifierX11 : public QObject
{
    Q_OBJECT

public:
    TestDesktopNotifierX11(XvfbDisplay &display, PrivateSessionBus &bus)
        : m_display(display)
        , m_bus(bus)
    { }

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void trayMessageWhenNoService();
    void dunstShowsIt_data();
    void dunstShowsIt();

private:
    static Route waitForRoute(QSignalSpy &spy);

    XvfbDisplay &m_display;
    PrivateSessionBus &m_bus;
    QTemporaryDir m_dir;
    QString m_dunstConfig;
    QProcess m_tray;
    QProcess m_dunst;
};

void TestDesktopNotifierX11::initTestCase()
{
    QVERIFY2(m_bus.isRunning(), qPrintable(m_bus.errorString()));
    if (!m_display.isRunning())
        QSKIP(qPrintable(m_display.errorString()));
    QCOMPARE(QApplication::platformName(), u"xcb"_s);
    QVERIFY(m_dir.isValid());

    // Timeouts that tell normal from critical urgency in dunst's history.
    m_dunstConfig = m_dir.filePath(u"dunstrc"_s);
    QFile config(m_dunstConfig);
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("[global]\n    monitor = 0\n    follow = none\n"
                 "[urgency_low]\n    timeout = 3\n"
                 "[urgency_normal]\n    timeout = 7\n"
                 "[urgency_critical]\n    timeout = 0\n");
    config.close();

    const QString trayer = QStandardPaths::findExecutable(u"trayer"_s);
    if (!trayer.isEmpty()) {
        m_tray.setStandardOutputFile(QProcess::nullDevice());
        m_tray.setStandardErrorFile(QProcess::nullDevice());
        m_tray.start(trayer, {});
        QVERIFY(m_tray.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
    }
}

void TestDesktopNotifierX11::cleanupTestCase()
{
    stopProcess(m_tray);
}

void TestDesktopNotifierX11::cleanup()
{
    stopProcess(m_dunst);
    // A dunst that the bus started is the bus's child, not ours.
    if (busDaemon()->isServiceRegistered(NotificationsService)) {
        const uint pid = busDaemon()->servicePid(NotificationsService);
        QVERIFY(pid > 0);
        ::kill(pid_t(pid), SIGTERM);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!busDaemon()->isServiceRegistered(NotificationsService), 10000);
    QVERIFY2(m_bus.removeActivatableServices(), qPrintable(m_bus.errorString()));
}

Route TestDesktopNotifierX11::waitForRoute(QSignalSpy &spy)
{
    if (spy.isEmpty() && !spy.wait(20000))
        return Route(-1);
    return spy.takeFirst().constFirst().value<Route>();
}

void TestDesktopNotifierX11::trayMessageWhenNoService()
{
    if (m_tray.state() != QProcess::Running)
        QSKIP("trayer is not installed");
    QVERIFY(!busDaemon()->isServiceRegistered(NotificationsService));

    TDesktopNotifier notifier;
    QSignalSpy spy(&notifier, &TDesktopNotifier::notified);
    notifier.notifyBatchEnded(5, 2);
    QCOMPARE(waitForRoute(spy), Route::TrayMessage);
    QTRY_COMPARE(shownTrayMessage(), u"Orvento: 2 of 5 files failed \u2014 see the log"_s);
}

void TestDesktopNotifierX11::dunstShowsIt_data()
{
    QTest::addColumn<bool>("startedByTheBus");
    QTest::newRow("running") << false;
    QTest::newRow("started by the bus") << true;
}

// The daemon has the name, or the bus starts it for the first call; either
// way the tray, though there, stays out of it.
void TestDesktopNotifierX11::dunstShowsIt()
{
    QFETCH(bool, startedByTheBus);
    const QString dunst = QStandardPaths::findExecutable(u"dunst"_s);
    if (dunst.isEmpty())
        QSKIP("dunst is not installed");
    const QStringList arguments { u"-config"_s, m_dunstConfig };
    if (startedByTheBus) {
        QVERIFY2(m_bus.addActivatableService(NotificationsService, QStringList { dunst } + arguments),
            qPrintable(m_bus.errorString()));
    } else {
        m_dunst.setProcessChannelMode(QProcess::MergedChannels);
        m_dunst.start(dunst, arguments);
        QVERIFY(m_dunst.waitForStarted());
        QTRY_VERIFY2_WITH_TIMEOUT(
            busDaemon()->isServiceRegistered(NotificationsService), m_dunst.readAll().constData(), 10000);
    }

    TDesktopNotifier notifier;
    QSignalSpy spy(&notifier, &TDesktopNotifier::notified);
    notifier.notifyBatchEnded(5, 2);
    QCOMPARE(waitForRoute(spy), Route::Notification);
    notifier.notifyBatchEnded(1, 0);
    QCOMPARE(waitForRoute(spy), Route::Notification);
    QVERIFY(busDaemon()->isServiceRegistered(NotificationsService));
    QCOMPARE(shownTrayMessage(), QString());

    const QString failedText = BatchEndedText(5, 2);
    const QString convertedText = BatchEndedText(1, 0);
    QList<QVariantMap> history;
    QTRY_VERIFY_WITH_TIMEOUT((history = dunstHistory()).size() == 2, 10000);
    const QVariantMap failedEntry = historyEntry(history, failedText);
    const QVariantMap convertedEntry = historyEntry(history, convertedText);
    QCOMPARE(failedEntry.value(u"appname"_s).toString(), u"Orvento"_s);
    QCOMPARE(convertedEntry.value(u"appname"_s).toString(), u"Orvento"_s);
    // dunst keeps the timeout of the urgency, in microseconds.
    QCOMPARE(failedEntry.value(u"timeout"_s).toLongLong(), 0);
    QCOMPARE(convertedEntry.value(u"timeout"_s).toLongLong(), 7'000'000);
}

int main(int argc, char **argv)
{
    // The display first, so that the bus, and the daemons it starts, see it.
    XvfbDisplay display;
    PrivateSessionBus bus;
    QApplication app(argc, argv);
    TestDesktopNotifierX11 test(display, bus);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktopnotifier_x11.moc"
