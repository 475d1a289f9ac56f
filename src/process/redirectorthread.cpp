/*
 * Watches a child process and its two output pipes from a detached thread. Waiting bytes go to the
 * GUI thread, where the redirector reads them, or are read and dropped here once that is no longer
 * possible. After the child has ended and the pipes are drained, its termination goes to the GUI
 * thread too, and last the thread settles through the shared link who releases the child's
 * handles.
 */
#include "redirectorthread.h"

#include "app/orventoerror.h"
#include "guihandoff.h"
#include "redirect.h"

#include <algorithm>
#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;

namespace {
constexpr int ChildWaitMs = 100;
}

void TRedirectorThread::Start(std::shared_ptr<TReaderLink> link, int stdOutRead, int stdErrRead, int pidfd)
{
    std::unique_ptr<TRedirectorThread> thread(
        new TRedirectorThread(std::move(link), stdOutRead, stdErrRead, pidfd));
    // The closure owns the object, which is destroyed after Execute returns; nobody joins the
    // thread.
    std::thread([thread = std::move(thread)] { thread->Execute(); }).detach();
}

TRedirectorThread::TRedirectorThread(
    std::shared_ptr<TReaderLink> link, int stdOutRead, int stdErrRead, int pidfd)
    : m_link(std::move(link))
    , m_pipes { stdOutRead, stdErrRead }
    , m_pidfd(pidfd)
{ }

void TRedirectorThread::Execute()
{
    WatchChild();
    if (CanDeliver())
        HandOffTermination();
    Leave();
}

// Returns once the child has ended and a pass has found both pipes empty.
void TRedirectorThread::WatchChild()
{
    for (;;) {
        if (Pass())
            continue;
        const TWaitResult waited = WaitForChild(m_pidfd, m_pipes, ChildWaitMs);
        // Stands in for the wait that failed, so that the loop does not spin.
        if (waited == TWaitResult::Failed)
            std::this_thread::sleep_for(std::chrono::milliseconds(ChildWaitMs));
        if (waited != TWaitResult::Ended)
            continue;
        // The child may have written between the last empty pass and its end.
        while (Pass()) { }
        return;
    }
}

// One look at both pipes, standard output first. True when either had data.
bool TRedirectorThread::Pass()
{
    // Both calls are made before the results are joined: with || on the calls themselves, a busy
    // standard output would keep standard error from being read.
    const bool fromOut = TakeFrom(TPipe::StdOut);
    const bool fromErr = TakeFrom(TPipe::StdErr);
    return fromOut || fromErr;
}

bool TRedirectorThread::TakeFrom(TPipe pipe)
{
    const int fd = DescriptorOf(pipe);
    std::uint32_t count = 0;
    if (fd < 0 || BytesInPipe(fd, count) != 0 || count == 0)
        return false;
    count = std::min(count, MaxReadSize);
    // A failure stops the deliveries but not the hand-off of the termination, which depends on
    // CanDeliver alone.
    if (CanDeliver() && !m_failed)
        Deliver(pipe, count);
    else
        Discard(pipe, count);
    return true;
}

void TRedirectorThread::Deliver(TPipe pipe, std::uint32_t count)
{
    TReaderLink &link = *m_link;
    const auto step = [&link, pipe, count] {
        TRedirector *redirector = link.redirector;
        if (!redirector)
            return;
        redirector->m_BytesAvailable = count;
        if (pipe == TPipe::StdOut)
            redirector->ReadStdOut();
        else
            redirector->ReadStdErr();
    };
    try {
        m_quitting = !RunInGuiThread(step);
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
    // A reference, so the -1 below lands in m_pipes, where TakeFrom and WaitForChild see it.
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

void TRedirectorThread::HandOffTermination()
{
    TReaderLink &link = *m_link;
    const QString error = m_error;
    try {
        // error is captured by reference, so RunInGuiThread must not return before the call is
        // over.
        RunInGuiThread([&link, &error] {
            if (TRedirector *redirector = link.redirector)
                redirector->HandleTerminated(error);
        });
    } catch (...) {
        // Out of OnTerminated: the close-down has run, the redirector is idle.
    }
}

void TRedirectorThread::Leave()
{
    TChildHandles orphan;
    {
        // readerGone is set and abandoned tested under one lock, so that the handles change hands
        // once: this thread takes them only if the link was abandoned before.
        std::lock_guard lock(m_link->mutex);
        m_link->readerGone = true;
        if (!m_link->abandoned.load(std::memory_order_relaxed))
            return;
        orphan = std::exchange(m_link->orphan, TChildHandles());
    }
    ReleaseChildHandles(orphan, true);
}

bool TRedirectorThread::CanDeliver() const
{
    return !m_quitting && !m_link->abandoned.load(std::memory_order_acquire);
}

int &TRedirectorThread::DescriptorOf(TPipe pipe)
{
    return m_pipes[pipe == TPipe::StdOut ? 0 : 1];
}
