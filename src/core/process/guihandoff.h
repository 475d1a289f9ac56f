#pragma once

#include <functional>

// The one way a worker thread has a step run in the GUI (application) thread
// and waits for it.
//
// PrepareGuiHandoff() runs in the GUI thread while the QCoreApplication is
// alive, before any worker hands off (TRedirector::Execute calls it); calling
// it again is cheap. Without a QCoreApplication, or in another thread, it
// throws OrventoError.
//
// RunInGuiThread() queues `step` to the GUI thread's event loop and blocks
// until the step has run there; an exception thrown by the step is rethrown
// in the caller. Once the application is quitting (aboutToQuit, or the
// application object is being destroyed) it returns false without running
// the step, and a caller waiting for a step that has not started yet is
// released with false, so no worker waits for ever on a GUI thread that has
// stopped serving it. When the GUI thread handles events again after an
// aboutToQuit (exec() once more), steps are served again; once the
// application object is being destroyed, never. A step that has started is
// always waited for. Called from the GUI thread itself, it runs the step at
// once instead of waiting on itself.
//
// The waiting is done with std::mutex and std::condition_variable, so that
// thread checkers see how the step's data passes between the threads.
void PrepareGuiHandoff();
bool RunInGuiThread(const std::function<void()> &step);
