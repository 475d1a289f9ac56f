#include "guihandoff.h"

#include "base/orventoerror.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

struct TPendingStep
{
    const std::function<void()> *step = nullptr;
    bool started = false;
    bool done = false;
    std::exception_ptr error;
};

// Shared by every worker and the GUI thread. Never freed: a worker that is
// still finishing when the program exits may yet look at it.
struct THandoffState
{
    std::mutex mutex;
    std::condition_variable stepDone;
    std::deque<TPendingStep *> pending;
    QCoreApplication *application = nullptr;
    QObject *receiver = nullptr;
    QEvent::Type eventType = QEvent::None;
    QEvent::Type resumeType = QEvent::None;
    std::thread::id guiThread;
    bool quitting = false;
};

THandoffState &State()
{
    static auto *state = new THandoffState;
    return *state;
}

// Each posted event runs the oldest pending step. A step whose caller gave
// up has been taken out of the queue, so there are never fewer events than
// steps.
void RunNextStep()
{
    THandoffState &state = State();
    TPendingStep *call = nullptr;
    {
        std::lock_guard lock(state.mutex);
        if (state.pending.empty())
            return;
        call = state.pending.front();
        state.pending.pop_front();
        call->started = true;
    }
    std::exception_ptr error;
    try {
        (*call->step)();
    } catch (...) {
        error = std::current_exception();
    }
    {
        std::lock_guard lock(state.mutex);
        call->error = error;
        call->done = true;
    }
    state.stepDone.notify_all();
}

void StopServing(bool applicationGone)
{
    THandoffState &state = State();
    {
        std::lock_guard lock(state.mutex);
        state.quitting = true;
        if (applicationGone) {
            state.application = nullptr;
            state.receiver = nullptr;
        }
    }
    state.stepDone.notify_all();
}

void ForgetApplication()
{
    StopServing(true);
}

// True when `event` is the resume event. It is handled once the GUI thread
// handles events again after an aboutToQuit: the application has entered
// its event loop once more (a program may call exec() again), so hand-offs
// are served again, unless the application object is on its way out.
bool ResumeServingOn(const QEvent *event)
{
    THandoffState &state = State();
    std::lock_guard lock(state.mutex);
    if (event->type() != state.resumeType)
        return false;
    if (!QCoreApplication::closingDown() && state.receiver)
        state.quitting = false;
    return true;
}

// At aboutToQuit the event loop has already returned. The resume event
// stays queued until the GUI thread handles events again.
void StopServingUntilResumed()
{
    StopServing(false);
    THandoffState &state = State();
    std::lock_guard lock(state.mutex);
    if (state.receiver)
        QCoreApplication::postEvent(state.receiver, new QEvent(state.resumeType));
}

void CheckCaller(const QCoreApplication *application)
{
    if (!application)
        throw OrventoError(u"Cannot run a process without a QCoreApplication"_s);
    if (QThread::currentThread() != application->thread())
        throw OrventoError(u"Cannot run a process from outside the application's main thread"_s);
}

// Receives the posted events. Its customEvent takes the mutex before it
// touches anything, which also orders the event's allocation by the worker
// before its deletion by Qt.
class THandoffReceiver final : public QObject
{
public:
    using QObject::QObject;
    Q_DISABLE_COPY_MOVE(THandoffReceiver)

protected:
    void customEvent(QEvent *event) override
    {
        if (!ResumeServingOn(event))
            RunNextStep();
    }
};

} // namespace

void PrepareGuiHandoff()
{
    QCoreApplication *application = QCoreApplication::instance();
    CheckCaller(application);
    THandoffState &state = State();
    std::lock_guard lock(state.mutex);
    if (state.application == application)
        return;
    if (state.eventType == QEvent::None) {
        state.eventType = QEvent::Type(QEvent::registerEventType());
        state.resumeType = QEvent::Type(QEvent::registerEventType());
    }
    auto *receiver = new THandoffReceiver(application);
    QObject::connect(application, &QCoreApplication::aboutToQuit, receiver, StopServingUntilResumed);
    qAddPostRoutine(ForgetApplication);
    state.application = application;
    state.receiver = receiver;
    state.guiThread = std::this_thread::get_id();
    state.quitting = false;
}

bool RunInGuiThread(const std::function<void()> &step)
{
    THandoffState &state = State();
    std::unique_lock lock(state.mutex);
    if (std::this_thread::get_id() == state.guiThread) {
        lock.unlock();
        step();
        return true;
    }
    if (state.quitting || !state.receiver)
        return false;
    TPendingStep call;
    call.step = &step;
    state.pending.push_back(&call);
    QCoreApplication::postEvent(state.receiver, new QEvent(state.eventType));
    state.stepDone.wait(lock, [&] { return call.done || (state.quitting && !call.started); });
    if (!call.done) {
        state.pending.erase(std::find(state.pending.begin(), state.pending.end(), &call));
        return false;
    }
    lock.unlock();
    if (call.error)
        std::rethrow_exception(call.error);
    return true;
}
