#include "core/inhibit/sleepinhibitor.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {
const QString LogindService = u"org.freedesktop.login1"_s;
const QString LogindPath = u"/org/freedesktop/login1"_s;
const QString LogindInterface = u"org.freedesktop.login1.Manager"_s;
const QString ScreenSaverService = u"org.freedesktop.ScreenSaver"_s;
const QString ScreenSaverPath = u"/org/freedesktop/ScreenSaver"_s;

QDBusMessage logindInhibit(const QString &why)
{
    QDBusMessage message
        = QDBusMessage::createMethodCall(LogindService, LogindPath, LogindInterface, u"Inhibit"_s);
    // Idle too: some desktops suspend an idle machine themselves, after
    // asking logind whether anything blocks it.
    message << u"sleep:idle"_s << u"Orvento"_s << why << u"block"_s;
    return message;
}

QDBusMessage screenSaverCall(const QString &method)
{
    return QDBusMessage::createMethodCall(ScreenSaverService, ScreenSaverPath, ScreenSaverService, method);
}

// Takes the descriptor out of every copy of `lock`, so that it closes now,
// not when the last copy goes.
void closeLock(QDBusUnixFileDescriptor lock)
{
    const int fd = lock.takeFileDescriptor();
    if (fd >= 0)
        ::close(fd);
}

// Without waiting for an answer: nothing is left to do if it fails.
void unInhibit(const QDBusConnection &sessionBus, uint cookie)
{
    QDBusMessage message = screenSaverCall(u"UnInhibit"_s);
    message << cookie;
    sessionBus.send(message);
}
} // namespace

TSleepInhibitor::TSleepInhibitor(QObject *parent)
    : QObject(parent)
{ }

TSleepInhibitor::TSleepInhibitor(
    const QDBusConnection &systemBus, const QDBusConnection &sessionBus, QObject *parent)
    : QObject(parent)
    , m_systemBus(systemBus)
    , m_sessionBus(sessionBus)
{ }

TSleepInhibitor::~TSleepInhibitor()
{
    Release();
    orphanCalls();
}

void TSleepInhibitor::Hold(const QString &why)
{
    if (IsHeld() || m_pending)
        return;
    ++m_attempt;
    m_pending = true;
    m_why = why;
    m_lastError.clear();
    askLogind();
}

void TSleepInhibitor::Release()
{
    ++m_attempt;
    m_pending = false;
    const Way way = std::exchange(m_way, Way::None);
    if (way == Way::Logind)
        closeLock(std::exchange(m_lock, {}));
    else if (way == Way::ScreenSaver)
        unInhibit(sessionBus(), m_cookie);
}

TSleepInhibitor::Answer TSleepInhibitor::readAnswer(const QDBusMessage &reply)
{
    Answer answer;
    if (reply.type() == QDBusMessage::ErrorMessage)
        answer.error = reply.errorName() % u": "_s % reply.errorMessage();
    else if (reply.type() == QDBusMessage::ReplyMessage && reply.signature() == u"h"_s)
        answer.lock = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
    else if (reply.type() == QDBusMessage::ReplyMessage && reply.signature() == u"u"_s)
        answer.cookie = reply.arguments().constFirst().toUInt();
    if (answer.error.isEmpty() && !answer.lock.isValid() && !answer.cookie)
        answer.error = u"unexpected answer (signature \""_s % reply.signature() % u"\")"_s;
    return answer;
}

// An answer that nobody wants any more: what it brings is let go of at once.
void TSleepInhibitor::letGo(Answer answer, const QDBusConnection &sessionBus)
{
    closeLock(std::move(answer.lock));
    if (answer.cookie)
        unInhibit(sessionBus, *answer.cookie);
}

QDBusConnection TSleepInhibitor::systemBus()
{
    if (!m_systemBus)
        m_systemBus = QDBusConnection::systemBus();
    return *m_systemBus;
}

QDBusConnection TSleepInhibitor::sessionBus()
{
    if (!m_sessionBus)
        m_sessionBus = QDBusConnection::sessionBus();
    return *m_sessionBus;
}

void TSleepInhibitor::askLogind()
{
    call(systemBus(), logindInhibit(m_why), Call::Logind);
}

void TSleepInhibitor::askScreenSaver()
{
    QDBusMessage message = screenSaverCall(u"Inhibit"_s);
    message << u"Orvento"_s << m_why;
    call(sessionBus(), message, Call::ScreenSaver);
}

// Answers always come from the event loop, those of a bus that is not
// connected included: its call fails at once, and its error is handed over
// through the event loop here.
//
// The answer is taken in a queued call, outside the watcher's signal, so
// that the watcher can be deleted at once: its reply message keeps a copy of
// a lock for as long as it lives.
void TSleepInhibitor::call(const QDBusConnection &bus, const QDBusMessage &message, Call kind)
{
    const quint64 attempt = m_attempt;
    if (!bus.isConnected()) {
        Answer answer;
        answer.error = bus.lastError().isValid() ? bus.lastError().message() : u"not connected to the bus"_s;
        QMetaObject::invokeMethod(
            this, [this, answer, kind, attempt] { answered(answer, kind, attempt); }, Qt::QueuedConnection);
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, m_replyTimeout), this);
    m_calls.append(watcher);
    connect(
        watcher, &QDBusPendingCallWatcher::finished, this,
        [this, watcher, kind, attempt] {
            m_calls.removeOne(watcher);
            Answer answer = readAnswer(watcher->reply());
            delete watcher;
            answered(std::move(answer), kind, attempt);
        },
        Qt::QueuedConnection);
}

void TSleepInhibitor::answered(Answer answer, Call kind, quint64 attempt)
{
    if (attempt != m_attempt || !m_pending) {
        letGo(std::move(answer), m_sessionBus.value_or(QDBusConnection(QString())));
        return;
    }
    if (kind == Call::Logind)
        logindAnswered(std::move(answer));
    else
        screenSaverAnswered(answer);
}

void TSleepInhibitor::logindAnswered(Answer answer)
{
    if (!answer.lock.isValid()) {
        m_lastError = u"logind: "_s % answer.error;
        askScreenSaver();
        return;
    }
    m_lock = std::move(answer.lock);
    settle(Way::Logind);
}

void TSleepInhibitor::screenSaverAnswered(const Answer &answer)
{
    if (!answer.cookie) {
        m_lastError += u"\nscreen saver: "_s % answer.error;
        settle(Way::None);
        return;
    }
    m_cookie = *answer.cookie;
    settle(Way::ScreenSaver);
}

void TSleepInhibitor::settle(Way way)
{
    m_pending = false;
    m_way = way;
    Q_EMIT Settled(way);
}

// Answers already in are let go of now; the calls still due outlive the
// inhibitor, on the application, only to let go of what they bring.
void TSleepInhibitor::orphanCalls()
{
    QObject *const application = QCoreApplication::instance();
    const QDBusConnection session = m_sessionBus.value_or(QDBusConnection(QString()));
    for (QDBusPendingCallWatcher *watcher : std::as_const(m_calls)) {
        disconnect(watcher, nullptr, this, nullptr);
        if (watcher->isFinished()) {
            letGo(readAnswer(watcher->reply()), session);
            delete watcher;
        } else if (application) {
            watcher->setParent(application);
            connect(
                watcher, &QDBusPendingCallWatcher::finished, application,
                [watcher, session] {
                    Answer answer = readAnswer(watcher->reply());
                    delete watcher;
                    letGo(std::move(answer), session);
                },
                Qt::QueuedConnection);
        }
    }
    m_calls.clear();
}
