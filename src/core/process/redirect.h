#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <QString>
#include <QStringList>

class TRedirector;
struct TChildHandles;
struct TReaderLink;

// Bytes read from one of the child's output pipes. The buffer belongs to the
// redirector and is valid only during the call.
using TDataEvent = std::function<void(TRedirector *sender, const char *buffer, int size)>;
using TNotifyEvent = std::function<void(TRedirector *sender)>;

// Priority of the child, as a nice level: ppDefault inherits the parent's,
// ppIdle 19, ppNormal 0, ppHigh -10, ppRealTime -20. Any other value
// inherits as ppDefault does.
enum TProcessPriority : std::uint8_t { ppDefault, ppIdle, ppNormal, ppHigh, ppRealTime };

// The nice level a priority asks for; nothing for "inherit".
std::optional<int> NiceLevelOf(TProcessPriority priority);

// Runs one console program at a time as a child whose standard input,
// output and error are pipes, and delivers its output and its end in the
// GUI thread.
//
// Threads: every public operation, and every event, belongs to the GUI
// thread of a QCoreApplication (Execute refuses to run without one, or in
// another thread). A reader thread per child (TRedirectorThread) watches
// the pipes and hands each read, and the final close-down, to the GUI
// thread, waiting for each; at most one read is in flight and none is
// larger than MaxReadSize.
//
// The command line is one text, split into arguments by SplitCommandLine
// and run without a shell. The child's standard input is an open pipe that
// never delivers data. Every byte the child writes arrives through OnData or
// OnErrorData before the single OnTerminated, standard output before
// standard error within one pass of the reader; inside OnTerminated the
// redirector is already idle and Execute may start the next child. Output
// that arrives after the child's end (from a grandchild that holds the
// pipes) is not waited for: once the child has ended, what is in the pipes
// at that moment is delivered, then the pipes are closed.
//
// A handler may replace any event, the one running included, and may
// destroy the redirector: the redirector calls a copy of the handler and
// touches nothing of itself once a handler has returned.
//
// Errors: operations throw OrventoError with the message texts of the
// runner. Errors thrown inside OnData, OnErrorData or a failed read are not
// shown: delivery stops, the child runs to its end, and its OnTerminated
// comes with DeliveryError() saying what went wrong.
//
// Quitting: once the application has emitted aboutToQuit, hand-offs to the
// GUI thread are refused for good (see guihandoff.h), even if its event loop
// runs again. A child that is running then, or that Execute starts later,
// has its output dropped (DeliveryError says so), and its end raises no
// OnTerminated: the redirector turns idle by itself once the child has
// ended (IsProcessActive false, ProcessId 0, Execute may start the next
// child), and the child's handles are closed and the child reaped by the
// next Execute or Terminate, or by the destructor.
//
// Destroying an active redirector: with TerminateOnDestroy the child is
// killed and OnTerminated is not raised; either way the reader thread takes
// over the child's handles, drops its remaining output and closes and reaps
// everything once the child has ended. No event is raised after the
// destructor, and the destructor never throws.
class TRedirector final
{
public:
    TRedirector();
    ~TRedirector();
    Q_DISABLE_COPY_MOVE(TRedirector)

    const QString &ApplicationName() const { return m_ApplicationName; }
    void SetApplicationName(const QString &value) { m_ApplicationName = value; }
    const QString &CommandLine() const { return m_CommandLine; }
    void SetCommandLine(const QString &value);
    bool DefaultErrorMode() const { return m_DefaultErrorMode; }
    void SetDefaultErrorMode(bool value);
    bool TerminateOnDestroy() const { return m_TerminateOnDestroy; }
    void SetTerminateOnDestroy(bool value) { m_TerminateOnDestroy = value; }
    const QString &CurrentDirectory() const { return m_CurrentDirectory; }
    void SetCurrentDirectory(const QString &value) { m_CurrentDirectory = value; }
    // "NAME=value" entries; nothing means the parent's environment.
    const std::optional<QStringList> &Environment() const { return m_Environment; }
    void SetEnvironment(const std::optional<QStringList> &value) { m_Environment = value; }
    TProcessPriority InitialPriority() const { return m_InitialPriority; }
    void SetInitialPriority(TProcessPriority value);
    // Kept for the owner; no effect on this platform.
    std::uint16_t ShowWindowMode() const { return m_ShowWindowMode; }
    void SetShowWindowMode(std::uint16_t value) { m_ShowWindowMode = value; }
    // The most bytes one OnData or OnErrorData call carries (at least 1),
    // which bounds the memory a read holds under a flood. Taken by Execute.
    static constexpr std::uint32_t DefaultMaxReadSize = 1024 * 1024;
    // The size asked for each output pipe: big enough that a reader which
    // falls behind a flood catches up in few reads. The system may grant
    // less.
    static constexpr int OutputPipeCapacity = 1024 * 1024;
    std::uint32_t MaxReadSize() const { return m_MaxReadSize; }
    void SetMaxReadSize(std::uint32_t value) { m_MaxReadSize = std::max<std::uint32_t>(value, 1); }

    const TDataEvent &OnData() const { return m_OnData; }
    void SetOnData(TDataEvent handler) { m_OnData = std::move(handler); }
    const TDataEvent &OnErrorData() const { return m_OnErrorData; }
    void SetOnErrorData(TDataEvent handler) { m_OnErrorData = std::move(handler); }
    const TNotifyEvent &OnTerminated() const { return m_OnTerminated; }
    void SetOnTerminated(TNotifyEvent handler) { m_OnTerminated = std::move(handler); }

    // ApplicationName, a blank and CommandLine; CommandLine alone when
    // ApplicationName is empty.
    QString GetFullCommandLine() const;
    bool IsProcessActive() const;
    // The running child's process id; 0 while idle.
    qint64 ProcessId() const;
    // When the reader thread found the bytes that the running (or last)
    // OnData or OnErrorData call carries: the moment the child had written
    // them at the latest. A GUI thread that is slow to take a read does not
    // make the child look slow.
    std::chrono::steady_clock::time_point ReadTime() const { return m_ReadTime; }
    // Whether the child's output pipes hold bytes that no OnData or
    // OnErrorData call has carried yet; false while idle.
    bool HasUnreadOutput() const;
    // Whether the running child has ended (even if OnTerminated has not come
    // yet), waiting up to `waitMs` for it; true while idle.
    bool HasChildEnded(int waitMs = 0) const;
    // Why the last child's output stopped reaching OnData/OnErrorData before
    // its end; empty when all of it was delivered. Set before OnTerminated
    // (or, after a quit, once the redirector has turned idle).
    QString DeliveryError() const;

    // Starts the child and returns at once. The program is the file
    // ApplicationName when set (run with the split CommandLine as its
    // arguments), else the first argument of CommandLine (a name without
    // "/" is searched in PATH). Relative paths are taken from the parent's
    // working directory, whatever CurrentDirectory says.
    void Execute();
    // Kills the child (SIGKILL; the code has no effect here). Does not wait:
    // the redirector stays active until the reader has seen the end.
    void Terminate(std::uint32_t exitCode);

private:
    friend class TRedirectorThread;

    void CreatePipes();
    void CreateProcess();
    void StartReader();
    void ClosePipes();
    void CloseProcessHandles();
    void ReadStdOut();
    void ReadStdErr();
    void ReadPipe(int fd, TDataEvent event, const QString &failure);
    void HandleTerminated(const QString &deliveryError);
    bool CloseDownRefused() const;
    void CloseAfterRefusedCloseDown();
    void AbandonChild();

    std::uint32_t m_BytesAvailable = 0;
    // The child's pipes and ids; all closed (-1, 0) while idle.
    std::unique_ptr<TChildHandles> m_Child;
    QString m_ApplicationName;
    QString m_CommandLine;
    bool m_DefaultErrorMode = false;
    bool m_TerminateOnDestroy = false;
    QString m_CurrentDirectory;
    std::optional<QStringList> m_Environment;
    TProcessPriority m_InitialPriority = ppDefault;
    std::shared_ptr<TReaderLink> m_ReaderLink;
    TDataEvent m_OnData;
    TDataEvent m_OnErrorData;
    TNotifyEvent m_OnTerminated;
    std::uint16_t m_ShowWindowMode = 0;
    std::uint32_t m_MaxReadSize = DefaultMaxReadSize;
    QString m_DeliveryError;
    std::chrono::steady_clock::time_point m_ReadTime;
};
