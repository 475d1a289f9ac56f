#include "core/inhibit/sleepinhibitor.h"
#include "privatesystembus.h"
#include "stublogind.h"
#include "widgets/notify/privatesessionbus.h"

#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>
#include <QSignalSpy>
#include <QTest>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
const QString ScreenSaverService = u"org.freedesktop.ScreenSaver"_s;
const QString ScreenSaverPath = u"/org/freedesktop/ScreenSaver"_s;

// The connections of the inhibitor under test, apart from the stubs' own so
// that every call crosses a daemon.
const QString SystemUnderTest = u"system-under-test"_s;
const QString SessionUnderTest = u"session-under-test"_s;
// No connection is ever opened under this name, so looking it up gives a QDBusConnection that is
// not connected.
const QString NotConnected = u"never-connected"_s;
// Opened by startStub() and closed by stopStub() around a test, while the two connections under
// test stay open for the whole run.
const QString ScreenSaverConnection = u"stub-screensaver"_s;

using Way = TSleepInhibitor::Way;

// Stands in for the desktop's screen saver: hands out cookies and records
// which ones come back.
class StubScreenSaver final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StubScreenSaver)
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    StubScreenSaver() = default;

    Answer answer = Answer::Grant;
    QList<QStringList> calls; // Inhibit's signature, then its arguments
    QList<uint> cookies; // handed out, in turn
    // In order of arrival and with duplicates kept, so that a cookie given back twice makes this
    // list differ from `cookies`.
    QList<uint> unInhibited;
    // Calls put off with Answer::Later. Answered ones are not removed, so an index stays valid and
    // the size counts every call put off so far.
    QList<QDBusMessage> unanswered;

    // Counts the cookies handed out that have not come back. With 4000 and 4017 handed out and
    // 4000 returned, the result is 1.
    int inhibitionsHeld() const
    {
        int held = 0;
        for (const uint cookie : cookies)
            held += unInhibited.contains(cookie) ? 0 : 1;
        return held;
    }
    // `index` counts the calls put off, in order of arrival. The cookie is made now and not when
    // the call came, so cookies are numbered in the order of the answers.
    bool answerLater(int index)
    {
        const QDBusMessage call = unanswered.at(index);
        return QDBusConnection(ScreenSaverConnection).send(call.createReply(newCookie()));
    }

public Q_SLOTS:
    uint Inhibit(const QString &applicationName, const QString &reason)
    {
        // message() refers to the D-Bus call being handled, so this works because the slot is
        // called over the bus. The signature shows which types the caller really sent.
        calls.append({ message().signature(), applicationName, reason });
        switch (answer) {
        case Answer::Grant:
            return newCookie();
        case Answer::Refuse:
            sendErrorReply(QDBusError::NotSupported, u"refused by the test"_s);
            // Not sent: once an error reply has gone out, QtDBus leaves out the ordinary one.
            return 0;
        case Answer::Later:
            // Keeps QtDBus from sending the return value as the reply. The stored message is what
            // answerLater() builds the reply from.
            setDelayedReply(true);
            unanswered.append(message());
            return 0;
        }
        return 0;
    }
    void UnInhibit(uint cookie) { unInhibited.append(cookie); }
    // Does nothing itself; its reply tells roundTrip() that the calls sent before it have been
    // handled.
    void Ping() { }

private:
    uint newCookie()
    {
        // Far from 0 and from the count of calls, so that a made-up cookie
        // does not match by chance.
        cookies.append(uint(4000 + 17 * cookies.size()));
        return cookies.constLast();
    }
};

// What stands behind the inhibitor's connection to one bus.
enum class Service {
    Unconnected, // the inhibitor's connection to that bus is not connected
    Absent, // the bus runs, nobody owns the name
    Grants,
    Refuses,
};

template<typename Stub>
std::unique_ptr<Stub> startStub(const QString &address, const QString &connectionName, const QString &service,
    const QString &path, Answer answer)
{
    auto stub = std::make_unique<Stub>();
    stub->answer = answer;
    // This object is a handle. Qt keeps the connection under its name after the function returns,
    // until stopStub() disconnects it.
    QDBusConnection connection = QDBusConnection::connectToBus(address, connectionName);
    // The object is registered before the name, so whoever sees the name appear can already reach
    // the object.
    if (!connection.registerObject(path, stub.get(), QDBusConnection::ExportAllSlots)
        || !connection.registerService(service))
        return nullptr;
    return stub;
}

void stopStub(const QString &connectionName, const QString &service, const QString &path)
{
    QDBusConnection connection(connectionName);
    connection.unregisterService(service);
    connection.unregisterObject(path);
    QDBusConnection::disconnectFromBus(connectionName);
}

// Waits until the stub has handled every call sent before on `connection`:
// the bus keeps one sender's messages in order, and the stub handles them
// in order on this thread.
bool roundTrip(
    const QString &connection, const QString &service, const QString &path, const QString &interface)
{
    const QDBusPendingCall ping
        = QDBusConnection(connection)
              .asyncCall(QDBusMessage::createMethodCall(service, path, interface, u"Ping"_s));
    // A call also finishes when it fails, for instance when nobody owns the name, so the error is
    // checked as well.
    return QTest::qWaitFor([&] { return ping.isFinished(); }, 20000) && !ping.isError();
}

// Waits for the one report of the attempt; a second one would be a fault.
std::optional<Way> waitForSettled(QSignalSpy &spy)
{
    // The report may have come already. wait() would then look for a further one and run into its
    // time limit.
    if (spy.isEmpty() && !spy.wait(20000))
        return std::nullopt;
    // Lets a second report that is already queued arrive before the count is taken.
    QCoreApplication::processEvents();
    if (spy.size() != 1)
        return std::nullopt;
    // Taking the report out empties the spy, so a later check for size 0 means that nothing more
    // was reported.
    return spy.takeFirst().constFirst().value<Way>();
}
} // namespace

class TestSleepInhibitor : public QObject
{
    Q_OBJECT

public:
    // Keeps references only; the buses belong to main() and must outlive this object.
    TestSleepInhibitor(PrivateSystemBus &systemBus, PrivateSessionBus &sessionBus)
        : m_systemBus(systemBus)
        , m_sessionBus(sessionBus)
    { }

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void holdsTheFirstWayOpen_data();
    void holdsTheFirstWayOpen();
    void destructorReleases_data();
    void destructorReleases();
    void lateAnswerIsLetGo_data();
    void lateAnswerIsLetGo();
    void holdTwiceAsksOnce();
    void holdReleaseHoldEndsWithOne_data();
    void holdReleaseHoldEndsWithOne();
    void hungLogindFallsBack();
    void defaultBuses();

private:
    bool startLogind(Answer answer);
    bool startScreenSaver(Answer answer);
    std::unique_ptr<TSleepInhibitor> inhibitor(
        Service logind = Service::Grants, Service screenSaver = Service::Grants);
    bool logindRoundTrip() { return roundTrip(SystemUnderTest, LogindService, LogindPath, LogindInterface); }
    bool screenSaverRoundTrip()
    {
        // The screen saver's interface has the same name as its service, hence the constant twice.
        return roundTrip(SessionUnderTest, ScreenSaverService, ScreenSaverPath, ScreenSaverService);
    }

    PrivateSystemBus &m_systemBus;
    PrivateSessionBus &m_sessionBus;
    QString m_sessionAddress;
    std::unique_ptr<StubLogind> m_logind;
    std::unique_ptr<StubScreenSaver> m_screenSaver;
};

void TestSleepInhibitor::initTestCase()
{
    // A failure in this function makes Qt Test skip the test functions, so none of them runs
    // without its bus.
    QVERIFY2(m_systemBus.isRunning(), qPrintable(m_systemBus.errorString()));
    QVERIFY2(m_sessionBus.isRunning(), qPrintable(m_sessionBus.errorString()));
    m_sessionAddress = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    // The returned handles are dropped at once, but Qt keeps both connections by name, and
    // inhibitor() looks them up there.
    QVERIFY(QDBusConnection::connectToBus(m_systemBus.address(), SystemUnderTest).isConnected());
    QVERIFY(QDBusConnection::connectToBus(m_sessionAddress, SessionUnderTest).isConnected());
    // A logind lock is a file descriptor, which can travel only over a connection that supports
    // passing them.
    QVERIFY(QDBusConnection(SystemUnderTest).connectionCapabilities()
        & QDBusConnection::UnixFileDescriptorPassing);
    QVERIFY(!QDBusConnection(NotConnected).isConnected());
}

void TestSleepInhibitor::cleanup()
{
    if (m_logind) {
        stopStub(LogindConnection, LogindService, LogindPath);
        m_logind.reset();
    }
    if (m_screenSaver) {
        stopStub(ScreenSaverConnection, ScreenSaverService, ScreenSaverPath);
        m_screenSaver.reset();
    }
    QTRY_VERIFY(!QDBusConnection(SystemUnderTest).interface()->isServiceRegistered(LogindService));
    QTRY_VERIFY(!QDBusConnection(SessionUnderTest).interface()->isServiceRegistered(ScreenSaverService));
}

// Tells of failure by its result, because a QVERIFY in here would leave this function but not the
// test that called it.
bool TestSleepInhibitor::startLogind(Answer answer)
{
    m_logind
        = startStub<StubLogind>(m_systemBus.address(), LogindConnection, LogindService, LogindPath, answer);
    return m_logind != nullptr;
}

bool TestSleepInhibitor::startScreenSaver(Answer answer)
{
    m_screenSaver = startStub<StubScreenSaver>(
        m_sessionAddress, ScreenSaverConnection, ScreenSaverService, ScreenSaverPath, answer);
    return m_screenSaver != nullptr;
}

// The inhibitor on the test's buses, or on a connection that is not
// connected for a bus marked Unconnected.
std::unique_ptr<TSleepInhibitor> TestSleepInhibitor::inhibitor(Service logind, Service screenSaver)
{
    return std::make_unique<TSleepInhibitor>(
        QDBusConnection(logind == Service::Unconnected ? NotConnected : SystemUnderTest),
        QDBusConnection(screenSaver == Service::Unconnected ? NotConnected : SessionUnderTest));
}

void TestSleepInhibitor::holdsTheFirstWayOpen_data()
{
    QTest::addColumn<Service>("logind");
    QTest::addColumn<Service>("screenSaver");
    QTest::addColumn<Way>("way");

    // The screen saver would grant too, so this row shows that logind comes first and that the
    // other is then not asked.
    QTest::newRow("logind grants") << Service::Grants << Service::Grants << Way::Logind;
    QTest::newRow("logind refuses") << Service::Refuses << Service::Grants << Way::ScreenSaver;
    QTest::newRow("logind absent") << Service::Absent << Service::Grants << Way::ScreenSaver;
    QTest::newRow("system bus not connected") << Service::Unconnected << Service::Grants << Way::ScreenSaver;
    QTest::newRow("both refuse") << Service::Refuses << Service::Refuses << Way::None;
    QTest::newRow("logind refuses, no screen saver") << Service::Refuses << Service::Absent << Way::None;
    QTest::newRow("no logind, screen saver refuses") << Service::Absent << Service::Refuses << Way::None;
    QTest::newRow("neither present") << Service::Absent << Service::Absent << Way::None;
    QTest::newRow("no bus connected") << Service::Unconnected << Service::Unconnected << Way::None;
}

// Hold takes the first way open with the services' own arguments, and
// Release lets go of exactly what was taken, once however often it is called.
void TestSleepInhibitor::holdsTheFirstWayOpen()
{
    QFETCH(Service, logind);
    QFETCH(Service, screenSaver);
    QFETCH(Way, way);
    if (logind == Service::Grants || logind == Service::Refuses)
        QVERIFY(startLogind(logind == Service::Grants ? Answer::Grant : Answer::Refuse));
    if (screenSaver == Service::Grants || screenSaver == Service::Refuses)
        QVERIFY(startScreenSaver(screenSaver == Service::Grants ? Answer::Grant : Answer::Refuse));
    const auto subject = inhibitor(logind, screenSaver);
    QSignalSpy settled(subject.get(), &TSleepInhibitor::Settled);

    subject->Hold(u"Converting 3 files"_s);
    // Hold() does not settle before it returns, not even in the row where no bus is connected: the
    // outcome comes later through Settled.
    QVERIFY(subject->IsPending());
    QVERIFY(!subject->IsHeld());
    QVERIFY(settled.isEmpty());
    QCOMPARE(waitForSettled(settled), way);
    QCOMPARE(subject->HeldWay(), way);
    QCOMPARE(subject->IsHeld(), way != Way::None);
    QVERIFY(!subject->IsPending());

    if (m_logind) {
        // One call, whether logind granted or refused: a refusal is not tried again. The text
        // given to Hold() arrives as the third argument.
        QCOMPARE(m_logind->calls.size(), 1);
        QCOMPARE(m_logind->calls.constFirst().signature, u"ssss"_s);
        QCOMPARE(m_logind->calls.constFirst().arguments,
            QStringList({ u"sleep:idle"_s, u"Orvento"_s, u"Converting 3 files"_s, u"block"_s }));
    }
    // The screen saver is asked once if logind did not work out, and that includes the rows where
    // it refuses in turn.
    const int screenSaverCalls = way == Way::Logind ? 0 : 1;
    if (m_screenSaver) {
        QCOMPARE(m_screenSaver->calls.size(), screenSaverCalls);
        if (screenSaverCalls)
            QCOMPARE(m_screenSaver->calls.constFirst(),
                QStringList({ u"ss"_s, u"Orvento"_s, u"Converting 3 files"_s }));
    }
    if (way == Way::None) {
        QVERIFY2(subject->LastError().contains(u"logind"_s), qPrintable(subject->LastError()));
        QVERIFY2(subject->LastError().contains(u"screen saver"_s), qPrintable(subject->LastError()));
    } else if (way == Way::ScreenSaver) {
        // The hold succeeded, yet the reason why logind was passed over stays readable.
        QVERIFY2(subject->LastError().contains(u"logind"_s), qPrintable(subject->LastError()));
    } else {
        QCOMPARE(subject->LastError(), QString());
    }

    // Held until released.
    if (m_logind && way == Way::Logind)
        QCOMPARE(m_logind->locksHeld(), 1);
    if (m_screenSaver && way == Way::ScreenSaver) {
        QVERIFY(screenSaverRoundTrip());
        QCOMPARE(m_screenSaver->inhibitionsHeld(), 1);
    }

    subject->Release();
    // The second call must do nothing; a cookie returned twice would make the lists compared below
    // differ.
    subject->Release();
    QVERIFY(!subject->IsHeld());
    QCOMPARE(subject->HeldWay(), Way::None);
    if (m_logind) {
        QCOMPARE(m_logind->locksGranted(), way == Way::Logind ? 1 : 0);
        // Retried, because the pipe hangs up only when the last copy of the lock's descriptor is
        // closed, and a copy may still sit in a message on its way.
        QTRY_COMPARE(m_logind->locksHeld(), 0);
    }
    if (m_screenSaver) {
        QVERIFY(screenSaverRoundTrip());
        // Both lists hold the one cookie when the screen saver was used, and both are empty
        // otherwise.
        QCOMPARE(m_screenSaver->unInhibited, m_screenSaver->cookies);
        QCOMPARE(m_screenSaver->cookies.size(), way == Way::ScreenSaver ? 1 : 0);
    }
    QCOMPARE(settled.size(), 0);
}

void TestSleepInhibitor::destructorReleases_data()
{
    QTest::addColumn<Way>("way");
    QTest::newRow("logind") << Way::Logind;
    QTest::newRow("screen saver") << Way::ScreenSaver;
}

void TestSleepInhibitor::destructorReleases()
{
    QFETCH(Way, way);
    // To reach the screen saver, logind has to refuse first.
    QVERIFY(startLogind(way == Way::Logind ? Answer::Grant : Answer::Refuse));
    QVERIFY(startScreenSaver(Answer::Grant));
    auto subject = inhibitor();
    QSignalSpy settled(subject.get(), &TSleepInhibitor::Settled);
    subject->Hold(u"batch"_s);
    QCOMPARE(waitForSettled(settled), way);

    subject.reset();
    QTRY_COMPARE(m_logind->locksHeld(), 0);
    // The inhibitor used this same connection, so an UnInhibit sent by its destructor is handled
    // before the ping.
    QVERIFY(screenSaverRoundTrip());
    QCOMPARE(m_screenSaver->inhibitionsHeld(), 0);
    // One lock and no cookie, or no lock and one cookie: the zeros above are not due to nothing
    // having been granted.
    QCOMPARE(m_logind->locksGranted() + m_screenSaver->cookies.size(), 1);
}

void TestSleepInhibitor::lateAnswerIsLetGo_data()
{
    QTest::addColumn<Way>("way");
    QTest::addColumn<bool>("destroy");
    QTest::newRow("logind, released") << Way::Logind << false;
    QTest::newRow("logind, destroyed") << Way::Logind << true;
    QTest::newRow("screen saver, released") << Way::ScreenSaver << false;
    QTest::newRow("screen saver, destroyed") << Way::ScreenSaver << true;
}

// Release (or the end of the inhibitor) comes while the service has not
// answered yet: what the answer brings is let go of when it comes.
void TestSleepInhibitor::lateAnswerIsLetGo()
{
    QFETCH(Way, way);
    QFETCH(bool, destroy);
    // In the screen saver rows logind refuses at once, so the request left waiting is the screen
    // saver's.
    QVERIFY(startLogind(way == Way::Logind ? Answer::Later : Answer::Refuse));
    QVERIFY(startScreenSaver(Answer::Later));
    auto subject = inhibitor();
    QSignalSpy settled(subject.get(), &TSleepInhibitor::Settled);
    subject->Hold(u"batch"_s);
    if (way == Way::Logind)
        QTRY_COMPARE(m_logind->unanswered.size(), 1);
    else
        QTRY_COMPARE(m_screenSaver->unanswered.size(), 1);

    if (destroy)
        subject.reset();
    else
        subject->Release();
    // The connection outlives the inhibitor, so the answer is delivered even in the rows where the
    // inhibitor is gone.
    QVERIFY(way == Way::Logind ? m_logind->answerLater(0) : m_screenSaver->answerLater(0));

    if (way == Way::Logind) {
        QCOMPARE(m_logind->locksGranted(), 1);
        QTRY_VERIFY(m_logind->released(0));
    } else {
        QTRY_COMPARE(m_screenSaver->unInhibited, m_screenSaver->cookies);
        QCOMPARE(m_screenSaver->cookies.size(), 1);
    }
    // An attempt that was given up is not reported, although its answer came.
    QCOMPARE(settled.size(), 0);
    // Null in the rows that destroyed the inhibitor.
    if (subject) {
        QVERIFY(!subject->IsHeld());
        QVERIFY(!subject->IsPending());
    }
}

// A second Hold while the first is still on its way, or once it is held,
// asks nothing more.
void TestSleepInhibitor::holdTwiceAsksOnce()
{
    QVERIFY(startLogind(Answer::Later));
    const auto subject = inhibitor();
    QSignalSpy settled(subject.get(), &TSleepInhibitor::Settled);
    subject->Hold(u"first"_s);
    subject->Hold(u"second"_s);
    QTRY_COMPARE(m_logind->unanswered.size(), 1);
    QVERIFY(m_logind->answerLater(0));
    QCOMPARE(waitForSettled(settled), Way::Logind);

    subject->Hold(u"third"_s);
    // A request from the second or third Hold() would have gone out earlier on this connection, so
    // after the round trip it would be in `calls`.
    QVERIFY(logindRoundTrip());
    QCOMPARE(m_logind->calls.size(), 1);
    // Index 2 is the reason; the one from the first Hold() stands.
    QCOMPARE(m_logind->calls.constFirst().arguments.at(2), u"first"_s);
    QCOMPARE(m_logind->locksHeld(), 1);
    QCOMPARE(settled.size(), 0);
}

void TestSleepInhibitor::holdReleaseHoldEndsWithOne_data()
{
    QTest::addColumn<Way>("way");
    QTest::addColumn<bool>("inTurn");
    QTest::newRow("logind, answers in turn") << Way::Logind << true;
    QTest::newRow("logind, second answered first") << Way::Logind << false;
    QTest::newRow("screen saver, answers in turn") << Way::ScreenSaver << true;
    QTest::newRow("screen saver, second answered first") << Way::ScreenSaver << false;
}

// Hold, Release and Hold again before the first answer: both answers come,
// and exactly one inhibitor is held at the end, the second one.
void TestSleepInhibitor::holdReleaseHoldEndsWithOne()
{
    QFETCH(Way, way);
    QFETCH(bool, inTurn);
    QVERIFY(startLogind(way == Way::Logind ? Answer::Later : Answer::Refuse));
    QVERIFY(startScreenSaver(Answer::Later));
    const auto subject = inhibitor();
    QSignalSpy settled(subject.get(), &TSleepInhibitor::Settled);
    const auto unanswered
        = [&] { return way == Way::Logind ? m_logind->unanswered.size() : m_screenSaver->unanswered.size(); };
    const auto answer = [&](int index) {
        return way == Way::Logind ? m_logind->answerLater(index) : m_screenSaver->answerLater(index);
    };

    subject->Hold(u"first"_s);
    // Waiting here makes sure that index 0 is the first Hold()'s call and index 1 the second's.
    QTRY_COMPARE(unanswered(), 1);
    subject->Release();
    subject->Hold(u"second"_s);
    QTRY_COMPARE(unanswered(), 2);
    // The stand-ins hand out locks and cookies in the order they answer.
    const int second = inTurn ? 1 : 0;
    // Example for the screen saver, second answered first: call 1 gets cookie 4000 and call 0 gets
    // 4017. So `second` is 0, and 4017, at index 1, must come back. Answered in turn, it is 4000
    // that must come back.
    QVERIFY(answer(inTurn ? 0 : 1));
    QVERIFY(answer(inTurn ? 1 : 0));
    // Fails also if the first, released Hold() reports, since exactly one report is accepted.
    QCOMPARE(waitForSettled(settled), way);
    QVERIFY(subject->IsHeld());

    if (way == Way::Logind) {
        QTRY_VERIFY(m_logind->released(1 - second));
        QCOMPARE(m_logind->locksHeld(), 1);
        QVERIFY(!m_logind->released(second));
    } else {
        // Waits for one cookie to come back; the round trip then gives a wrongly returned second
        // one time to arrive before the exact comparison.
        QTRY_COMPARE(m_screenSaver->unInhibited.size(), 1);
        QVERIFY(screenSaverRoundTrip());
        QCOMPARE(m_screenSaver->unInhibited, QList<uint>({ m_screenSaver->cookies.at(1 - second) }));
    }

    subject->Release();
    if (way == Way::Logind) {
        QTRY_COMPARE(m_logind->locksHeld(), 0);
    } else {
        QVERIFY(screenSaverRoundTrip());
        QCOMPARE(m_screenSaver->inhibitionsHeld(), 0);
    }
}

// A logind that never answers does not keep the screen saver from being
// asked, and its lock, should it come after all, is not kept.
void TestSleepInhibitor::hungLogindFallsBack()
{
    QVERIFY(startLogind(Answer::Later));
    QVERIFY(startScreenSaver(Answer::Grant));
    const auto subject = inhibitor();
    // Set before Hold(), so that it applies to the request logind leaves unanswered.
    subject->SetReplyTimeout(300);
    QSignalSpy settled(subject.get(), &TSleepInhibitor::Settled);
    subject->Hold(u"batch"_s);
    QCOMPARE(waitForSettled(settled), Way::ScreenSaver);
    // The hold succeeded through the screen saver, but the failure with logind is still told.
    QVERIFY2(subject->LastError().contains(u"logind"_s), qPrintable(subject->LastError()));

    // The answer comes after the inhibitor has settled on the screen saver. The lock must be
    // closed, and the way held must not change.
    QVERIFY(m_logind->answerLater(0));
    QTRY_VERIFY(m_logind->released(0));
    QCOMPARE(subject->HeldWay(), Way::ScreenSaver);
}

// The convenience constructor's buses are the system's and the session's
// (here the test's own, through the environment).
void TestSleepInhibitor::defaultBuses()
{
    // A refusal makes one attempt use both buses: the call counted by logind shows the system bus
    // was reached, the one counted by the screen saver the session bus.
    QVERIFY(startLogind(Answer::Refuse));
    QVERIFY(startScreenSaver(Answer::Grant));
    TSleepInhibitor subject;
    QSignalSpy settled(&subject, &TSleepInhibitor::Settled);
    subject.Hold(u"batch"_s);
    QCOMPARE(waitForSettled(settled), Way::ScreenSaver);
    QCOMPARE(m_logind->calls.size(), 1);
    QCOMPARE(m_screenSaver->calls.size(), 1);
    subject.Release();
    QTRY_COMPARE(m_screenSaver->unInhibited, m_screenSaver->cookies);
}

int main(int argc, char **argv)
{
    // Locals are destroyed in reverse order, so the test object and the application go before the
    // buses they use.
    PrivateSystemBus systemBus;
    PrivateSessionBus sessionBus;
    QCoreApplication app(argc, argv);
    TestSleepInhibitor test(systemBus, sessionBus);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sleepinhibitor.moc"
