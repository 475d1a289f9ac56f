#include "redirectorthread.h"

#include "base/orventoerror.h"
#include "guihandoff.h"
#include "redirect.h"

#include <algorithm>
#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;

namespace {
constexpr int ChildWaitMs = 100;
}

void TRedirectorThread::Start(
    std::shared_ptr<TReaderLink> link, int stdOutRead, int stdErrRead, int pidfd, std::uint32_t maxReadSize)
{
    std::unique_ptr<TRedirectorThread> thread(
        new TRedirectorThread(std::move(link), stdOutRead, stdErrRead, pidfd, maxReadSize));
    std::thread([thread = std::move(thread)] { thread->Execute(); }).detach();
}

TRedirectorThread::TRedirectorThread(
    std::shared_ptr<TReaderLink> link, int stdOutRead, int stdErrRead, int pidfd, std::uint32_t maxReadSize)
    : m_link(std::move(link))
    , m_pipes { stdOutRead, stdErrRead }
    , m_pidfd(pidfd)
    , m_maxReadSize(maxReadSize)
{ }

void TRedirectorThread::Execute()
{
    WatchChild();
    const bool closedDown = !m_link->abandoned.load(std::memory_order_acquire) && HandOffTermination();
    Leave(closedDown);
}

// Returns once the child has ended and what it wrote has been taken.
void TRedirectorThread::WatchChild()
{
    for (;;) {
        const bool busy = Pass();
        const TWaitResult waited = WaitForChild(m_pidfd, m_pipes, busy ? 0 : ChildWaitMs);
        if (waited == TWaitResult::Ended)
            break;
        if (waited == TWaitResult::Failed && !busy)
            std::this_thread::sleep_for(std::chrono::milliseconds(ChildWaitMs));
    }
    DrainWhatChildLeft();
}

// Everything the ended child wrote is in the pipes by now, ahead of
// anything a grandchild adds, so taking the bytes counted now takes all of
// it and stops even if more keeps coming.
void TRedirectorThread::DrainWhatChildLeft()
{
    std::uint32_t left[2] = {};
    for (const TPipe pipe : { TPipe::StdOut, TPipe::StdErr }) {
        const int fd = DescriptorOf(pipe);
        if (fd >= 0 && BytesInPipe(fd, left[int(pipe)]) != 0)
            left[int(pipe)] = 0;
    }
    while (left[0] > 0 || left[1] > 0) {
        for (const TPipe pipe : { TPipe::StdOut, TPipe::StdErr }) {
            std::uint32_t &count = left[int(pipe)];
            if (count == 0)
                continue;
            const std::uint32_t taken = TakeFrom(pipe, count);
            count = taken == 0 ? 0 : count - taken;
        }
    }
}

// One look at both pipes, standard output first. True when either had data.
bool TRedirectorThread::Pass()
{
    const bool fromOut = TakeFrom(TPipe::StdOut, m_maxReadSize) > 0;
    const bool fromErr = TakeFrom(TPipe::StdErr, m_maxReadSize) > 0;
    return fromOut || fromErr;
}

// Reads at most `limit` bytes (and no more than a read may carry) of what
// the pipe holds; returns how many.
std::uint32_t TRedirectorThread::TakeFrom(TPipe pipe, std::uint32_t limit)
{
    const int fd = DescriptorOf(pipe);
    std::uint32_t count = 0;
    if (fd < 0 || BytesInPipe(fd, count) != 0 || count == 0)
        return 0;
    const auto found = std::chrono::steady_clock::now();
    count = std::min({ count, limit, m_maxReadSize });
    if (CanDeliver())
        Deliver(pipe, count, found);
    else
        Discard(pipe, count);
    return count;
}

void TRedirectorThread::Deliver(TPipe pipe, std::uint32_t count, std::chrono::steady_clock::time_point found)
{
    TReaderLink &link = *m_link;
    const auto step = [&link, pipe, count, found] {
        TRedirector *redirector = link.redirector;
        if (!redirector)
            return;
        redirector->m_BytesAvailable = count;
        redirector->m_ReadTime = found;
        if (pipe == TPipe::StdOut)
            redirector->ReadStdOut();
        else
            redirector->ReadStdErr();
    };
    try {
        if (!RunInGuiThread(step))
            Fail(u"The application quit before the output was delivered"_s);
    } catch (const OrventoError &error) {
        Fail(error.message());
    } catch (const std::exception &error) {
        Fail(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        Fail(u"Unknown error"_s);
    }
}

// Takes bytes that nobody will be shown, so the child never blocks on a
// full pipe. A pipe that cannot be read is not watched any more.
void TRedirectorThread::Discard(TPipe pipe, std::uint32_t count)
{
    m_scratch.resize(std::max<std::size_t>(m_scratch.size(), count));
    int &fd = DescriptorOf(pipe);
    if (ReadFromPipe(fd, m_scratch.data(), count) < 0)
        fd = -1;
}

void TRedirectorThread::Fail(const QString &error)
{
    if (!m_failed)
        m_error = error;
    m_failed = true;
}

// True when the close-down ran (or the redirector had gone by then).
bool TRedirectorThread::HandOffTermination()
{
    TReaderLink &link = *m_link;
    const QString error = m_error;
    try {
        return RunInGuiThread([&link, &error] {
            if (TRedirector *redirector = link.redirector)
                redirector->HandleTerminated(error);
        });
    } catch (...) {
        // Out of OnTerminated: the close-down has run, the redirector is idle.
        return true;
    }
}

// Once `readerGone` is set and the mutex let go, the redirector may close
// the child's handles at any time: nothing of them is touched here after.
void TRedirectorThread::Leave(bool closedDown)
{
    TChildHandles orphan;
    {
        std::lock_guard lock(m_link->mutex);
        m_link->readerGone = true;
        if (!m_link->abandoned.load(std::memory_order_relaxed)) {
            if (!closedDown)
                m_link->error = m_error;
            return;
        }
        orphan = std::exchange(m_link->orphan, TChildHandles());
    }
    ReleaseChildHandles(orphan, WaitForever);
}

bool TRedirectorThread::CanDeliver() const
{
    return !m_failed && !m_link->abandoned.load(std::memory_order_acquire);
}

int &TRedirectorThread::DescriptorOf(TPipe pipe)
{
    return m_pipes[pipe == TPipe::StdOut ? 0 : 1];
}
