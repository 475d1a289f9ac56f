/*
 * Carries SIGTERM, SIGINT and SIGHUP out of signal context into the event loop. The handler writes
 * the signal's number to one end of a socket pair, a notifier wakes on the other end, and
 * readSignals emits each number. The sockets and saved actions are process-wide, so the sockets
 * are made before a handler is installed and closed only after the old actions are back.
 */
#include "quitsignals.h"

#include "base/orventoerror.h"

#include <cerrno>
#include <csignal>
#include <QSocketNotifier>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int QuitSignalNumbers[] = { SIGTERM, SIGINT, SIGHUP };

// The writing and the reading end; the handler sees only these.
int signalSockets[2] = { -1, -1 };
struct sigaction previousActions[std::size(QuitSignalNumbers)];

// Async-signal-safe: one byte per signal, dropped when the socket is full
// (the program is ending anyway).
void onQuitSignal(int number)
{
    // The interrupted code may be about to look at errno, so a failed write must not change it.
    const int savedErrno = errno;
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[0], &byte, 1);
    errno = savedErrno;
}

} // namespace

TQuitSignals::TQuitSignals(QObject *parent)
    : QObject(parent)
{
    // Non-blocking, so that a full socket cannot stall the handler and the loop in readSignals
    // ends once the bytes are drained.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalSockets) != 0)
        throw OrventoError(u"Cannot prepare for signals to end the program (error %1)."_s.arg(errno));
    m_notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TQuitSignals::readSignals);
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(QuitSignalNumbers); ++i) {
        const int number = QuitSignalNumbers[i];
        // A program started under nohup keeps its terminal's end ignored.
        if (number == SIGHUP && ::sigaction(number, nullptr, &previousActions[i]) == 0
            && previousActions[i].sa_handler == SIG_IGN)
            continue;
        ::sigaction(number, &action, &previousActions[i]);
    }
}

TQuitSignals::~TQuitSignals()
{
    // A SIGHUP that was left ignored stays so: the constructor's query had already filled its
    // entry.
    for (std::size_t i = 0; i < std::size(QuitSignalNumbers); ++i)
        ::sigaction(QuitSignalNumbers[i], &previousActions[i], nullptr);
    delete m_notifier;
    for (int &fd : signalSockets) {
        ::close(fd);
        fd = -1;
    }
}

void TQuitSignals::readSignals()
{
    char numbers[16];
    ssize_t got;
    while ((got = ::read(signalSockets[1], numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < got; ++i)
            Q_EMIT received(int(numbers[i]));
    }
}
