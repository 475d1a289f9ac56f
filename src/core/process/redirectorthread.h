#pragma once

#include "childprocess.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <QString>
#include <vector>

class TRedirector;

// What one reader thread and its redirector share. The redirector holds it
// for as long as it is active; the thread holds it until it ends.
struct TReaderLink
{
    // Read and written in the GUI thread only (by the redirector and by the
    // steps the reader hands to that thread). Null once the redirector is
    // gone, so a step still queued then does nothing.
    TRedirector *redirector = nullptr;

    // Set when a redirector is destroyed while its child is active: from
    // then on the thread owns `orphan`, reads and drops what the child
    // still writes, and closes and reaps everything when the child ends.
    std::atomic<bool> abandoned = false;

    // Guards `orphan`, `readerGone` and `error`, which decide who closes
    // the child's handles when the redirector and the thread part.
    std::mutex mutex;
    TChildHandles orphan;
    // Set when the thread ends, which is after the child has ended. If the
    // redirector still holds the link then, the close-down was refused (the
    // application quit): the redirector closes the handles itself, and
    // `error` is what DeliveryError would have said.
    bool readerGone = false;
    QString error;
};

// The reader of one child. It peeks at both output pipes, hands every read
// to the GUI thread and waits for it, and waits up to 100 ms on the child
// when a pass found nothing (returning early when data comes). Busy or not,
// it looks for the child's end after every pass. Once the child has ended
// it delivers what the pipes hold at that moment, which is everything the
// child wrote, and hands the close-down (TRedirector::HandleTerminated) to
// the GUI thread. A grandchild that still writes into the pipes can
// therefore not hold the close-down up; closing the pipes ends its writes.
// The thread runs detached and frees itself when its body returns.
//
// When a step comes back with an error (a failed read, or an exception out
// of OnData or OnErrorData), or is refused because the application is
// quitting, nothing more is delivered: the thread reads and drops what the
// child still writes until the child ends, then hands the close-down over
// with the error's text. Should the close-down be refused too, the thread
// leaves the error in the link and marks itself gone, which the redirector
// takes for the child's end: it never stays active for ever.
class TRedirectorThread final
{
public:
    // Starts the thread for the child whose handles the link's redirector
    // holds. No read is larger than `maxReadSize`, whatever the peek
    // reports. Throws std::system_error when no thread can be created.
    static void Start(std::shared_ptr<TReaderLink> link, int stdOutRead, int stdErrRead, int pidfd,
        std::uint32_t maxReadSize);

    Q_DISABLE_COPY_MOVE(TRedirectorThread)

private:
    enum class TPipe { StdOut, StdErr };

    TRedirectorThread(std::shared_ptr<TReaderLink> link, int stdOutRead, int stdErrRead, int pidfd,
        std::uint32_t maxReadSize);

    void Execute();
    void WatchChild();
    void DrainWhatChildLeft();
    bool Pass();
    std::uint32_t TakeFrom(TPipe pipe, std::uint32_t limit);
    void Deliver(TPipe pipe, std::uint32_t count, std::chrono::steady_clock::time_point found);
    void Discard(TPipe pipe, std::uint32_t count);
    void Fail(const QString &error);
    bool HandOffTermination();
    void Leave(bool closedDown);
    bool CanDeliver() const;
    int &DescriptorOf(TPipe pipe);

    std::shared_ptr<TReaderLink> m_link;
    // Standard output and standard error; -1 once nothing more can come
    // from one (its writers have gone, or it cannot be read).
    int m_pipes[2];
    const int m_pidfd;
    const std::uint32_t m_maxReadSize;
    bool m_failed = false;
    QString m_error;
    std::vector<char> m_scratch;
};
