#include "guihandoff.h"

#include "base/orventoerror.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// One hand-off, shared by the waiting caller and the functor queued to the
// GUI thread; whichever lets go last frees it.
struct TCall
{
    enum class TStage { Queued, Running, Done, Abandoned };

    explicit TCall(const std::function<void()> &step)
        : step(step)
    { }

    // The caller's step. Used only after the GUI thread has moved the call
    // from Queued to Running, which keeps the caller waiting until Done.
    const std::function<void()> &step;
    std::mutex mutex;
    std::condition_variable changed;
    TStage stage = TStage::Queued;
    std::exception_ptr error;
};

// Shared by every worker and the GUI thread. Never freed: a worker that is
// still finishing when the program exits may yet look at it. Lock order:
// this mutex before a call's.
struct THandoffState
{
    std::mutex mutex;
    QCoreApplication *application = nullptr;
    // Lives in the GUI thread; the queued steps are posted to it. Null once
    // the application object is being destroyed.
    QObject *context = nullptr;
    std::thread::id guiThread;
    bool refusing = true;
    // Calls queued and not yet given up by their callers, so that a quit
    // can release them.
    std::vector<std::shared_ptr<TCall>> waiting;
};

THandoffState &State()
{
    static auto *state = new THandoffState;
    return *state;
}

// In the GUI thread.
void RunQueuedCall(TCall &call)
{
    {
        std::lock_guard lock(call.mutex);
        if (call.stage != TCall::TStage::Queued)
            return;
        call.stage = TCall::TStage::Running;
    }
    std::exception_ptr error;
    try {
        call.step();
    } catch (...) {
        error = std::current_exception();
    }
    // The exception moves into the call under its mutex: the GUI thread
    // keeps no reference that it would drop after the caller has taken it.
    {
        std::lock_guard lock(call.mutex);
        call.error = std::move(error);
        call.stage = TCall::TStage::Done;
    }
    call.changed.notify_all();
}

// In the GUI thread: at aboutToQuit, and from the application's destructor.
// Every call that has not started is given up; its queued functor, should
// it ever run, does nothing.
void StopServing(bool applicationGone)
{
    THandoffState &state = State();
    std::lock_guard lock(state.mutex);
    state.refusing = true;
    if (applicationGone) {
        state.application = nullptr;
        state.context = nullptr;
    }
    for (const std::shared_ptr<TCall> &call : state.waiting) {
        {
            std::lock_guard callLock(call->mutex);
            if (call->stage == TCall::TStage::Queued)
                call->stage = TCall::TStage::Abandoned;
        }
        call->changed.notify_all();
    }
}

void StopServingForGood()
{
    StopServing(false);
}

// A post routine runs at the start of the application's destructor, before
// the context object (its child) is deleted.
void ForgetApplication()
{
    StopServing(true);
}

void CheckCaller(const QCoreApplication *application)
{
    if (!application)
        throw OrventoError(u"Cannot run a process without a QCoreApplication"_s);
    if (QThread::currentThread() != application->thread())
        throw OrventoError(u"Cannot run a process from outside the application's main thread"_s);
}

} // namespace

void PrepareGuiHandoff()
{
    QCoreApplication *application = QCoreApplication::instance();
    CheckCaller(application);
    THandoffState &state = State();
    std::lock_guard lock(state.mutex);
    if (state.application == application)
        return;
    auto *context = new QObject(application);
    QObject::connect(application, &QCoreApplication::aboutToQuit, context, StopServingForGood);
    qAddPostRoutine(ForgetApplication);
    state.application = application;
    state.context = context;
    state.guiThread = std::this_thread::get_id();
    state.refusing = false;
}

bool RunInGuiThread(const std::function<void()> &step)
{
    THandoffState &state = State();
    std::unique_lock stateLock(state.mutex);
    if (std::this_thread::get_id() == state.guiThread) {
        stateLock.unlock();
        step();
        return true;
    }
    if (state.refusing || !state.context)
        return false;
    auto call = std::make_shared<TCall>(step);
    state.waiting.push_back(call);
    // The functor is made here and posted under the hand-off mutex, which
    // it takes before it reads its capture: that orders the two for thread
    // checkers, which do not see the locks of Qt's own event queue. Every
    // later use of the mutex in the GUI thread (StopServing included)
    // orders it before Qt deletes the functor, run or not.
    QMetaObject::invokeMethod(
        state.context,
        [call] {
            {
                const std::lock_guard afterPosting(State().mutex);
            }
            RunQueuedCall(*call);
        },
        Qt::QueuedConnection);
    stateLock.unlock();

    std::unique_lock callLock(call->mutex);
    call->changed.wait(callLock,
        [&call] { return call->stage == TCall::TStage::Done || call->stage == TCall::TStage::Abandoned; });
    const bool ran = call->stage == TCall::TStage::Done;
    std::exception_ptr error = std::move(call->error);
    callLock.unlock();

    stateLock.lock();
    std::erase(state.waiting, call);
    stateLock.unlock();
    if (error)
        std::rethrow_exception(std::move(error));
    return ran;
}
