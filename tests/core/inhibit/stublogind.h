#pragma once

#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QStringList>
#include <unistd.h>
#include <vector>

// logind as the tests see it: its name, its object, and the connection
// name of the stand-in below.
inline const QString LogindService = QStringLiteral("org.freedesktop.login1");
inline const QString LogindPath = QStringLiteral("/org/freedesktop/login1");
inline const QString LogindInterface = QStringLiteral("org.freedesktop.login1.Manager");
inline const QString LogindConnection = QStringLiteral("stub-logind");

// How a stand-in answers a call.
enum class Answer { Grant, Refuse, Later };

// Stands in for logind: each lock it grants is the write end of a pipe whose
// read end it keeps, so that the test sees the lock let go of as a hang-up
// on the read end once every copy of the write end is closed, as logind
// does. A real logind cannot be made to refuse or to wait on demand.
class StubLogind final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StubLogind)
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    struct Call
    {
        QString signature;
        QStringList arguments;
    };

    StubLogind() = default;
    ~StubLogind() override
    {
        for (const int fd : m_readEnds)
            ::close(fd);
    }

    Answer answer = Answer::Grant;
    QList<Call> calls;
    QList<QDBusMessage> unanswered;

    int locksGranted() const { return int(m_readEnds.size()); }
    // Whether every copy of lock `index`'s write end is closed.
    bool released(int index) const
    {
        pollfd readEnd { m_readEnds.at(std::size_t(index)), POLLIN, 0 };
        return ::poll(&readEnd, 1, 0) == 1 && (readEnd.revents & POLLHUP);
    }
    int locksHeld() const
    {
        int held = 0;
        for (int i = 0; i < locksGranted(); ++i)
            held += released(i) ? 0 : 1;
        return held;
    }
    bool answerLater(int index)
    {
        const QDBusMessage call = unanswered.at(index);
        return QDBusConnection(LogindConnection).send(call.createReply(QVariant::fromValue(newLock())));
    }

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(
        const QString &what, const QString &who, const QString &why, const QString &mode)
    {
        calls.append({ message().signature(), { what, who, why, mode } });
        switch (answer) {
        case Answer::Grant:
            return newLock();
        case Answer::Refuse:
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                QStringLiteral("refused by the test"));
            return {};
        case Answer::Later:
            setDelayedReply(true);
            unanswered.append(message());
            return {};
        }
        return {};
    }
    // Answered after every call sent before it on the same connection.
    void Ping() { }

private:
    QDBusUnixFileDescriptor newLock()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return {};
        m_readEnds.push_back(ends[0]);
        QDBusUnixFileDescriptor lock;
        lock.giveFileDescriptor(ends[1]);
        return lock;
    }

    std::vector<int> m_readEnds;
};

// Puts a stand-in logind on the bus at `address` (on a connection of its
// own, so that every call crosses the daemon); null when it cannot.
inline std::unique_ptr<StubLogind> StartStubLogind(const QString &address, Answer answer = Answer::Grant)
{
    auto stub = std::make_unique<StubLogind>();
    stub->answer = answer;
    QDBusConnection connection = QDBusConnection::connectToBus(address, LogindConnection);
    if (!connection.registerObject(LogindPath, stub.get(), QDBusConnection::ExportAllSlots)
        || !connection.registerService(LogindService))
        return nullptr;
    return stub;
}
