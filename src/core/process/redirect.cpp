/*
 * Runs a child process behind three pipes and makes sure its handles are released once, whichever
 * way the run ends. Execute creates the pipes, spawns the child and starts a reader thread, which
 * calls back through steps in the GUI thread: reads go through ReadPipe to the events, and the end
 * goes to HandleTerminated. A nonzero pid means that handles are still held, not that the child
 * still runs. After a refused close-down CloseAfterRefusedCloseDown does the cleaning up, and the
 * destructor settles it with the reader in AbandonChild.
 */
#include "redirect.h"

#include "base/commandline.h"
#include "base/orventoerror.h"
#include "childprocess.h"
#include "guihandoff.h"
#include "redirectorthread.h"

#include <cerrno>
#include <memory>
#include <mutex>
#include <QFile>
#include <system_error>

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void RaiseWithCode(const QString &message, int code)
{
    throw OrventoError(message + QString::number(code));
}

std::vector<std::string> LocalTexts(const QStringList &texts)
{
    std::vector<std::string> local;
    local.reserve(std::size_t(texts.size()));
    for (const QString &text : texts)
        local.push_back(text.toLocal8Bit().toStdString());
    return local;
}

// `childEnd` is a member of `pipe` itself, so a descriptor that gets moved is still the one
// ClosePipes closes. On a throw the half-made pipe is left to Execute's handler.
void CreateOnePipe(TPipeEnds &pipe, int &childEnd, const QString &name)
{
    if (const int error = CreatePipe(pipe))
        RaiseWithCode(u"Error on "_s + name + u" pipe creation : "_s, error);
    // A parent running with a standard descriptor closed can be given 0, 1 or 2 for a new pipe,
    // which would collide with the child's own standard streams.
    if (const int error = MoveAboveStandardDescriptors(childEnd))
        RaiseWithCode(u"Error on "_s + name + u" pipe duplication : "_s, error);
}

} // namespace

std::optional<int> NiceLevelOf(TProcessPriority priority)
{
    switch (priority) {
    case ppIdle:
        return 19;
    case ppNormal:
        return 0;
    case ppHigh:
        return -10;
    case ppRealTime:
        return -20;
    case ppDefault:
        break;
    }
    return std::nullopt;
}

TRedirector::TRedirector()
    : m_Child(std::make_unique<TChildHandles>())
{ }

// Kills directly rather than through Terminate, which may throw. A child
// whose close-down was refused has ended already: AbandonChild closes its
// handles here.
TRedirector::~TRedirector()
{
    if (m_Child->ids.pid == 0)
        return;
    // Needs no lock, as the steps that read this pointer run in this same thread.
    m_ReaderLink->redirector = nullptr;
    if (m_TerminateOnDestroy && !CloseDownRefused())
        KillChild(m_Child->ids.pid);
    AbandonChild();
}

bool TRedirector::IsProcessActive() const
{
    return m_Child->ids.pid != 0 && !CloseDownRefused();
}

qint64 TRedirector::ProcessId() const
{
    return IsProcessActive() ? m_Child->ids.pid : 0;
}

bool TRedirector::HasUnreadOutput() const
{
    if (!IsProcessActive())
        return false;
    for (const int fd : { m_Child->stdOut.read, m_Child->stdErr.read }) {
        std::uint32_t count = 0;
        if (fd >= 0 && BytesInPipe(fd, count) == 0 && count > 0)
            return true;
    }
    return false;
}

bool TRedirector::HasChildEnded(int waitMs) const
{
    if (!IsProcessActive())
        return true;
    // The reader passes its pipes as the second argument to wake on data; here the list is empty,
    // so output does not cut the wait short. A failed wait counts as not ended.
    return WaitForChild(m_Child->ids.pidfd, {}, waitMs) == TWaitResult::Ended;
}

QString TRedirector::DeliveryError() const
{
    // CloseDownRefused takes and releases the same non-recursive mutex, so it must be called
    // before the lock below, not under it.
    if (CloseDownRefused()) {
        std::lock_guard lock(m_ReaderLink->mutex);
        return m_ReaderLink->error;
    }
    return m_DeliveryError;
}

void TRedirector::SetCommandLine(const QString &value)
{
    if (IsProcessActive() && value.compare(GetFullCommandLine(), Qt::CaseInsensitive) != 0)
        throw OrventoError(u"Cannot change Commandline while process is active"_s);
    m_CommandLine = value;
}

void TRedirector::SetDefaultErrorMode(bool value)
{
    if (IsProcessActive() && value != m_DefaultErrorMode)
        throw OrventoError(u"Cannot change DefaultErrorMode while process is active"_s);
    m_DefaultErrorMode = value;
}

void TRedirector::SetInitialPriority(TProcessPriority value)
{
    // Stricter than SetDefaultErrorMode: even setting the present value throws while a child is
    // active.
    if (IsProcessActive())
        throw OrventoError(u"Cannot change InititalPriority while process is active"_s);
    m_InitialPriority = value;
}

QString TRedirector::GetFullCommandLine() const
{
    if (m_ApplicationName.isEmpty())
        return m_CommandLine;
    return m_ApplicationName + u' ' + m_CommandLine;
}

void TRedirector::Execute()
{
    PrepareGuiHandoff();
    // After a refused close-down the redirector counts as idle but still holds the old handles;
    // CreatePipes would overwrite them and leak the descriptors.
    CloseAfterRefusedCloseDown();
    if (IsProcessActive())
        throw OrventoError(u"Process is already active"_s);
    if (GetFullCommandLine().trimmed().isEmpty())
        throw OrventoError(u"No commandline to run"_s);
    m_DeliveryError.clear();
    try {
        CreatePipes();
        CreateProcess();
        StartReader();
    } catch (...) {
        // The kill comes first because CloseProcessHandles waits without limit for the child's
        // end. A child that was spawned but got no reader would otherwise block the GUI thread.
        KillChild(m_Child->ids.pid);
        ClosePipes();
        CloseProcessHandles();
        throw;
    }
}

void TRedirector::StartReader()
{
    auto link = std::make_shared<TReaderLink>();
    link->redirector = this;
    try {
        TRedirectorThread::Start(
            link, m_Child->stdOut.read, m_Child->stdErr.read, m_Child->ids.pidfd, m_MaxReadSize);
    } catch (const std::system_error &error) {
        RaiseWithCode(u"Error creating process : "_s, error.code().value());
    }
    // Stored only once the thread runs, so a failed start leaves no link behind. The reader cannot
    // get in a step before this line, since its steps need the GUI thread, which is busy here.
    m_ReaderLink = std::move(link);
}

// After a refused close-down this releases the leftover handles and then throws, as no child is
// active any more.
void TRedirector::Terminate(std::uint32_t exitCode)
{
    Q_UNUSED(exitCode)
    CloseAfterRefusedCloseDown();
    if (!IsProcessActive())
        throw OrventoError(u"Cannot Terminate an inactive process"_s);
    KillChild(m_Child->ids.pid);
}

void TRedirector::CreatePipes()
{
    TChildHandles &child = *m_Child;
    CreateOnePipe(child.stdIn, child.stdIn.read, u"STDIN"_s);
    CreateOnePipe(child.stdOut, child.stdOut.write, u"STDOUT"_s);
    PrepareReadEnd(child.stdOut.read, OutputPipeCapacity);
    CreateOnePipe(child.stdErr, child.stdErr.write, u"STDERR"_s);
    PrepareReadEnd(child.stdErr.read, OutputPipeCapacity);
}

void TRedirector::CreateProcess()
{
    const QStringList arguments = SplitCommandLine(m_CommandLine);
    TSpawnRequest request;
    if (!m_ApplicationName.trimmed().isEmpty()) {
        request.program = QFile::encodeName(m_ApplicationName).toStdString();
        request.searchPath = false;
    } else if (!arguments.isEmpty()) {
        request.program = QFile::encodeName(arguments.first()).toStdString();
    }
    // The arguments include the first word even when it also names the program: `ls -l` gives
    // program `ls` and arguments `ls` and `-l`.
    request.arguments = LocalTexts(arguments);
    if (m_Environment)
        request.environment = LocalTexts(*m_Environment);
    if (!m_CurrentDirectory.trimmed().isEmpty())
        request.currentDirectory = QFile::encodeName(m_CurrentDirectory).toStdString();
    request.niceLevel = NiceLevelOf(m_InitialPriority);
    // Only the descriptor numbers are lent to the request; m_Child goes on owning both ends until
    // ClosePipes.
    request.stdIn = m_Child->stdIn.read;
    request.stdOut = m_Child->stdOut.write;
    request.stdErr = m_Child->stdErr.write;
    if (const int error = SpawnChild(request, m_Child->ids))
        RaiseWithCode(u"Error creating process : "_s, error);
}

void TRedirector::ClosePipes()
{
    ClosePipe(m_Child->stdIn);
    ClosePipe(m_Child->stdOut);
    ClosePipe(m_Child->stdErr);
}

void TRedirector::CloseProcessHandles()
{
    ReleaseChild(m_Child->ids, WaitForever);
}

void TRedirector::ReadStdOut()
{
    ReadPipe(m_Child->stdOut.read, m_OnData, u"Error reading STDOUT pipe : "_s);
}

void TRedirector::ReadStdErr()
{
    ReadPipe(m_Child->stdErr.read, m_OnErrorData, u"Error reading STDERR pipe : "_s);
}

// `event` is a copy: a handler that replaces its own event (or destroys the
// redirector) would otherwise free the code it is running.
void TRedirector::ReadPipe(int fd, TDataEvent event, const QString &failure)
{
    // The reader's step has just set m_BytesAvailable to a count already found in the pipe and
    // capped at its read limit. The buffer is a local, so it outlives a handler that destroys the
    // redirector.
    const auto buffer = std::make_unique_for_overwrite<char[]>(m_BytesAvailable);
    const std::ptrdiff_t got = ReadFromPipe(fd, buffer.get(), m_BytesAvailable);
    // The throw travels through RunInGuiThread back to the reader thread, which records the text
    // and drops all later output.
    if (got < 0)
        RaiseWithCode(failure, errno);
    if (got > 0 && event)
        event(this, buffer.get(), int(got));
}

void TRedirector::HandleTerminated(const QString &deliveryError)
{
    m_DeliveryError = deliveryError;
    // The reader keeps its own reference to the link and still locks its mutex in Leave after this
    // step.
    m_ReaderLink.reset();
    ClosePipes();
    CloseProcessHandles();
    const TNotifyEvent handler = m_OnTerminated;
    if (handler)
        handler(this);
}

// True once the reader has finished without the close-down having run in
// the GUI thread (the application quit): the child has ended, and its
// handles are still here.
bool TRedirector::CloseDownRefused() const
{
    // No link means idle or closed down normally. The reader sets the flag after a normal end too,
    // but HandleTerminated has dropped the link by then.
    if (!m_ReaderLink)
        return false;
    std::lock_guard lock(m_ReaderLink->mutex);
    return m_ReaderLink->readerGone;
}

// Does the close-down's work without its event: the application has quit,
// so nothing is raised. The child has ended, so reaping does not wait.
void TRedirector::CloseAfterRefusedCloseDown()
{
    if (m_Child->ids.pid == 0 || !CloseDownRefused())
        return;
    // Must come before the reset, because the text is read out of the link.
    m_DeliveryError = DeliveryError();
    m_ReaderLink.reset();
    ClosePipes();
    CloseProcessHandles();
}

// The reader thread is still watching the child: it takes the handles over.
// If it has already gone (the application quit under it), the child has
// ended and everything is closed here.
void TRedirector::AbandonChild()
{
    // Leave takes the same mutex, so whichever side comes second sees what the first did and
    // releases the handles.
    std::unique_lock lock(m_ReaderLink->mutex);
    if (m_ReaderLink->readerGone) {
        lock.unlock();
        ReleaseChildHandles(*m_Child, WaitForever);
        return;
    }
    // Leaves empty handles in m_Child, so nothing is closed twice.
    m_ReaderLink->orphan = std::exchange(*m_Child, TChildHandles());
    // Set under the lock after `orphan` is filled, so that Leave never finds the flag without the
    // handles.
    m_ReaderLink->abandoned.store(true, std::memory_order_release);
}
