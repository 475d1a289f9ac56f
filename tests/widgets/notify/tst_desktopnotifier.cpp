#include "privatesessionbus.h"
#include "widgets/notify/batchendedtext.h"
#include "widgets/notify/desktopnotifier.h"

#include <memory>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const QString NotificationsService = u"org.freedesktop.Notifications"_s;
const QString NotificationsPath = u"/org/freedesktop/Notifications"_s;
const QString StubConnection = u"stub-notifications"_s;

using Route = TDesktopNotifier::Route;

// One Notify call as the service received it.
struct NotifyCall
{
    QString signature;
    QString appName;
    uint replacesId;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout;
};

// Stands in for a notification daemon on the test's bus, on a connection of
// its own as a daemon would be, so that the notifier's calls cross the bus.
// A real daemon cannot be made to refuse or to hang on demand; this one can.
class StubNotifications final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StubNotifications)
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    enum class Answer { Id, Error, Never };

    StubNotifications() = default;

    QList<NotifyCall> calls;
    QList<QDBusMessage> unanswered;
    Answer answer = Answer::Id;

public Q_SLOTS:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
        const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout)
    {
        calls.append({ message().signature(), appName, replacesId, appIcon, summary, body, actions, hints,
            expireTimeout });
        switch (answer) {
        case Answer::Id:
            return uint(calls.size());
        case Answer::Error:
            sendErrorReply(QDBusError::Failed, u"refused"_s);
            return 0;
        case Answer::Never:
            setDelayedReply(true);
            unanswered.append(message());
            return 0;
        }
        return 0;
    }
};

bool ownsNotifications()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(NotificationsService);
}
} // namespace

class TestDesktopNotifier : public QObject
{
    Q_OBJECT

public:
    explicit TestDesktopNotifier(PrivateSessionBus &bus)
        : m_bus(bus)
    { }

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void batchEndedText_data();
    void batchEndedText();

    void sendsTheNotification_data();
    void sendsTheNotification();
    void reportsEachCallInTurn();
    void refusedNotificationFallsBack();
    void hungServiceDoesNotHang();
    void noServiceDoesNothing();
    void serviceThatCannotStartFallsBack();
    void noBusDoesNothing();
    void destroyedWhileWaiting();

private:
    StubNotifications *startStub();
    static Route waitForRoute(QSignalSpy &spy);

    PrivateSessionBus &m_bus;
    std::unique_ptr<StubNotifications> m_stub;
};

void TestDesktopNotifier::initTestCase()
{
    QVERIFY2(m_bus.isRunning(), qPrintable(m_bus.errorString()));
    // Every fallback below ends in Nothing only because the offscreen
    // platform has no tray; the tray itself is tested under X.
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    QVERIFY(!ownsNotifications());
}

void TestDesktopNotifier::cleanup()
{
    if (m_stub) {
        QDBusConnection connection(StubConnection);
        connection.unregisterService(NotificationsService);
        connection.unregisterObject(NotificationsPath);
        m_stub.reset();
        QDBusConnection::disconnectFromBus(StubConnection);
    }
    QVERIFY2(m_bus.removeActivatableServices(), qPrintable(m_bus.errorString()));
    QTRY_VERIFY(!ownsNotifications());
}

StubNotifications *TestDesktopNotifier::startStub()
{
    m_stub = std::make_unique<StubNotifications>();
    QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, StubConnection);
    if (!connection.registerObject(NotificationsPath, m_stub.get(), QDBusConnection::ExportAllSlots)
        || !connection.registerService(NotificationsService))
        return nullptr;
    return m_stub.get();
}

// Waits for the one report of a call; a second one would be a fault.
Route TestDesktopNotifier::waitForRoute(QSignalSpy &spy)
{
    if (spy.isEmpty() && !spy.wait(20000))
        return Route(-1);
    QTest::qWait(50);
    if (spy.size() != 1)
        return Route(-2);
    return spy.takeFirst().constFirst().value<Route>();
}

void TestDesktopNotifier::batchEndedText_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("poor");
    QTest::addColumn<QString>("text");

    QTest::newRow("all converted") << 5 << 0 << 0 << u"Orvento: 5 files converted"_s;
    QTest::newRow("one converted") << 1 << 0 << 0 << u"Orvento: 1 file converted"_s;
    QTest::newRow("two converted") << 2 << 0 << 0 << u"Orvento: 2 files converted"_s;
    QTest::newRow("none in the batch") << 0 << 0 << 0 << u"Orvento: 0 files converted"_s;
    QTest::newRow("no digit grouping") << 12345 << 0 << 0 << u"Orvento: 12345 files converted"_s;
    QTest::newRow("some failed") << 5 << 2 << 0 << u"Orvento: 2 of 5 files failed \u2014 see the log"_s;
    QTest::newRow("one of many failed") << 5 << 1 << 0 << u"Orvento: 1 of 5 files failed \u2014 see the log"_s;
    QTest::newRow("all failed") << 5 << 5 << 0 << u"Orvento: 5 of 5 files failed \u2014 see the log"_s;
    QTest::newRow("the only file failed") << 1 << 1 << 0 << u"Orvento: 1 of 1 file failed \u2014 see the log"_s;
    QTest::newRow("one of two failed") << 2 << 1 << 0 << u"Orvento: 1 of 2 files failed \u2014 see the log"_s;
    QTest::newRow("poor pictures") << 5 << 0 << 2 << u"Orvento: 5 files converted, 2 with a poor picture"_s;
    QTest::newRow("failed and poor")
        << 5 << 1 << 1 << u"Orvento: 1 of 5 files failed, 1 with a poor picture \u2014 see the log"_s;
}

void TestDesktopNotifier::batchEndedText()
{
    QFETCH(int, files);
    QFETCH(int, failed);
    QFETCH(int, poor);
    QFETCH(QString, text);
    QCOMPARE(BatchEndedText(files, failed, poor), text);
}

void TestDesktopNotifier::sendsTheNotification_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("failed");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<int>("urgency");

    QTest::newRow("all converted") << 5 << 0 << u"Orvento: 5 files converted"_s << 1;
    QTest::newRow("one converted") << 1 << 0 << u"Orvento: 1 file converted"_s << 1;
    QTest::newRow("some failed") << 5 << 2 << u"Orvento: 2 of 5 files failed \u2014 see the log"_s << 2;
    QTest::newRow("the only file failed")
        << 1 << 1 << u"Orvento: 1 of 1 file failed \u2014 see the log"_s << 2;
}

// The exact call a daemon receives, types on the wire included: a hint of
// the wrong type is dropped by some daemons.
void TestDesktopNotifier::sendsTheNotification()
{
    QFETCH(int, files);
    QFETCH(int, failed);
    QFETCH(QString, summary);
    QFETCH(int, urgency);

    StubNotifications *stub = startStub();
    QVERIFY(stub);
    TDesktopNotifier notifier;
    QSignalSpy spy(&notifier, &TDesktopNotifier::notified);
    notifier.notifyBatchEnded(files, failed);
    // The service is on this thread: a call that waited for its answer
    // would have been answered by now, or would still be stuck.
    QVERIFY(stub->calls.isEmpty());
    QVERIFY(spy.isEmpty());

    QCOMPARE(waitForRoute(spy), Route::Notification);
    QCOMPARE(stub->calls.size(), 1);
    const NotifyCall &call = stub->calls.constFirst();
    QCOMPARE(call.signature, u"susssasa{sv}i"_s);
    QCOMPARE(call.appName, u"Orvento"_s);
    QCOMPARE(call.replacesId, 0u);
    QCOMPARE(call.appIcon, u"orvento"_s);
    QCOMPARE(call.summary, summary);
    QCOMPARE(call.body, QString());
    QCOMPARE(call.actions, QStringList());
    QCOMPARE(call.expireTimeout, -1);
    QCOMPARE(call.hints.keys(), (QStringList { u"desktop-entry"_s, u"urgency"_s }));
    QCOMPARE(call.hints.value(u"desktop-entry"_s).metaType(), QMetaType::fromType<QString>());
    QCOMPARE(call.hints.value(u"desktop-entry"_s).toString(), u"orvento"_s);
    QCOMPARE(call.hints.value(u"urgency"_s).metaType(), QMetaType::fromType<uchar>());
    QCOMPARE(int(call.hints.value(u"urgency"_s).value<uchar>()), urgency);
}

void TestDesktopNotifier::reportsEachCallInTurn()
{
    StubNotifications *stub = startStub();
    QVERIFY(stub);
    TDesktopNotifier notifier;
    QSignalSpy spy(&notifier, &TDesktopNotifier::notified);
    notifier.notifyBatchEnded(3, 0);
    notifier.notifyBatchEnded(3, 1);
    QTRY_COMPARE(spy.size(), 2);
    QTest::qWait(50);
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(0).constFirst().value<Route>(), Route::Notification);
    QCOMPARE(spy.at(1).constFirst().value<Route>(), Route::Notification);
    QCOMPARE(stub->calls.size(), 2);
    QCOMPARE(stub->calls.at(0).summary, u"Orvento: 3 files converted"_s);
    QCOMPARE(stub->calls.at(1).summary, u"Orvento: 1 of 3 files failed \u2014 see the log"_s);
}

// A daemon that answers with an error has shown nothing: the tray is next,
// and with no tray there is nothing left. The call is not repeated.
void TestDesktopNotifier::refusedNotificationFallsBack()
{
    StubNotifications *stub = startStub();
    QVERIFY(stub);
    stub->answer = StubNotifications::Answer::Error;
    TDesktopNotifier notifier;
    QSignalSpy spy(&notifier, &TDesktopNotifier::notified);
    notifier.notifyBatchEnded(5, 2);
    QCOMPARE(waitForRoute(spy), Route::Nothing);
    QCOMPARE(stub->calls.size(), 1);
}

// A daemon that takes the call and never answers may still show it: the
// call counts as sent once the timeout has passed, and nothing waits longer.
void TestDesktopNotifier::hungServiceDoesNotHang()
{
    StubNotifications *stub = startStub();
    QVERIFY(stub);
    stub->answer = StubNotifications::Answer::Never;
    TDesktopNotifier notifier;
    notifier.setReplyTimeout(300);
    QSignalSpy spy(&notifier, &TDesktopNotifier::notified);
    notifier.notifyBatchEnded(5, 0);
    QCOMPARE(waitForRoute(spy), Route::Notification);
    QCOMPARE(stub->unanswered.size(), 1);
}

void TestDesktopNotifier::noServiceDoesNothing()
{
    TDesktopNotifier notifier;
    QSignalSpy spy(&notifier, &TDesktopNotifier::notified);
    notifier.notifyBatchEnded(5, 0);
    QVERIFY(spy.isEmpty());
    QCOMPARE(waitForRoute(spy), Route::Nothing);
}

// The bus offers to start a daemon on demand, and that start fails: the
// notifier did try, and then falls back. The "daemon" is touch, which makes
// the marker and then fails on a file in a folder that does not exist (the
// bus takes a clean exit for a daemon that forked, and waits on).
void TestDesktopNotifier::serviceThatCannotStartFallsBack()
{
    const QString touch = QStandardPaths::findExecutable(u"touch"_s);
    QVERIFY(!touch.isEmpty());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString marker = dir.filePath(u"started"_s);
    QVERIFY2(
        m_bus.addActivatableService(NotificationsService, { touch, marker, dir.filePath(u"none/file"_s) }),
        qPrintable(m_bus.errorString()));

    TDesktopNotifier notifier;
    QSignalSpy spy(&notifier, &TDesktopNotifier::notified);
    notifier.notifyBatchEnded(5, 2);
    QCOMPARE(waitForRoute(spy), Route::Nothing);
    QVERIFY(QFileInfo::exists(marker));
}

void TestDesktopNotifier::noBusDoesNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = u"no-bus"_s;
    const QDBusConnection dead
        = QDBusConnection::connectToBus(u"unix:path="_s % dir.filePath(u"none"_s), name);
    QVERIFY(!dead.isConnected());
    {
        TDesktopNotifier notifier(dead);
        QSignalSpy spy(&notifier, &TDesktopNotifier::notified);
        notifier.notifyBatchEnded(5, 0);
        QVERIFY(spy.isEmpty());
        QCOMPARE(waitForRoute(spy), Route::Nothing);
    }
    QDBusConnection::disconnectFromBus(name);
}

// The answer arrives after the notifier is gone: it is dropped, not
// delivered to a dead object.
void TestDesktopNotifier::destroyedWhileWaiting()
{
    StubNotifications *stub = startStub();
    QVERIFY(stub);
    stub->answer = StubNotifications::Answer::Never;
    auto notifier = std::make_unique<TDesktopNotifier>();
    QSignalSpy spy(notifier.get(), &TDesktopNotifier::notified);
    notifier->notifyBatchEnded(5, 0);
    QTRY_COMPARE(stub->unanswered.size(), 1);
    notifier.reset();
    QVERIFY(QDBusConnection(StubConnection).send(stub->unanswered.constFirst().createReply(uint(7))));
    QTest::qWait(200);
    QCOMPARE(spy.size(), 0);
}

int main(int argc, char **argv)
{
    PrivateSessionBus bus;
    QApplication app(argc, argv);
    TestDesktopNotifier test(bus);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktopnotifier.moc"
