#pragma once

#include <functional>

// The one way a worker thread has a step run in the GUI (application) thread
// and waits for it: a blocking queued call, as a queued connection with
// Qt::BlockingQueuedConnection would make, except that it never leaves the
// worker waiting on a GUI thread that has stopped serving.
//
// PrepareGuiHandoff() runs in the GUI thread while the QCoreApplication is
// alive, before any worker hands off (TRedirector::Execute calls it); calling
// it again is cheap. Without a QCoreApplication, or in another thread, it
// throws OrventoError.
//
// RunInGuiThread() queues `step` to the GUI thread's event loop and blocks
// until the step has run there, then returns true. Called from the GUI
// thread itself, it runs the step at once instead of waiting on itself, and
// does so even after a quit, as nothing waits then.
//
// Refusal: once the application is quitting (aboutToQuit has been emitted)
// or gone (the application object is being destroyed), or before
// PrepareGuiHandoff, it returns false at once without running the step. A
// caller already waiting for a step that has not started is then released
// with false, and that step never runs, even if the GUI thread handles
// events again (a second exec()): a quit is for good. A step that has
// started is always waited for. A later application object serves again
// once PrepareGuiHandoff has run for it.
//
// Exceptions: whatever the step throws is rethrown in the caller. The
// exception passes to the caller whole, under the call's mutex, so that
// only one thread at a time holds it.
//
// Threads: the waiting is done with std::mutex and std::condition_variable,
// so that thread checkers see how the step's data passes between the
// threads.
void PrepareGuiHandoff();
bool RunInGuiThread(const std::function<void()> &step);
