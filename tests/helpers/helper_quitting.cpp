// A program that quits while its child is still writing, and runs its event
// loop a second time. Before the application exists, Execute is refused
// ("without application: " and the error). The first OnData quits the
// application. Once the event loop has returned, a worker's hand-off must
// be refused ("hand-off refused after quit"; a worker left waiting would
// hang this program). Entering the event loop again changes nothing: a quit
// is for good ("hand-off refused after restart"). Then the runner and the
// application are destroyed with the child still running, and the program
// ends with "clean exit" (and no "terminated": a destroyed runner raises no
// event).
//
// Usage: helper_quitting FLOOD_PROGRAM
#include "base/commandline.h"
#include "base/orventoerror.h"
#include "core/process/guihandoff.h"
#include "core/process/redirect.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <QCoreApplication>
#include <QTimer>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

void ExecuteWithoutApplication(const QString &flood)
{
    TRedirector redirector;
    redirector.SetCommandLine(QuoteCommandLineArgument(flood));
    try {
        redirector.Execute();
        std::printf("started without application\n");
    } catch (const OrventoError &error) {
        std::printf("without application: %s\n", error.what());
    }
}

// Runs the event loop once more; a worker tries to hand a step off, and the
// loop ends once the worker is done. The loop looks at the worker's flag itself
// so that nothing but the hand-off crosses between the threads.
void RestartEventLoop(QCoreApplication &app)
{
    std::thread worker;
    std::atomic<bool> done = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&done] {
        if (done.load())
            QCoreApplication::quit();
    });
    QTimer::singleShot(0, &app, [&worker, &done] {
        worker = std::thread([&done] {
            const bool ran = RunInGuiThread([] { std::printf("hand-off served after restart\n"); });
            if (!ran)
                std::printf("hand-off refused after restart\n");
            done.store(true);
        });
    });
    watch.start(10);
    QCoreApplication::exec();
    worker.join();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2)
        return 2;
    const QString flood = QString::fromLocal8Bit(argv[1]);
    ExecuteWithoutApplication(flood);
    {
        QCoreApplication app(argc, argv);
        auto redirector = std::make_unique<TRedirector>();
        redirector->SetTerminateOnDestroy(true);
        redirector->SetCommandLine(QuoteCommandLineArgument(flood) + u" 100000000000"_s);
        redirector->SetOnData([](TRedirector *, const char *, int) { QCoreApplication::quit(); });
        redirector->SetOnTerminated([](TRedirector *) { std::printf("terminated\n"); });
        redirector->Execute();
        QCoreApplication::exec();
        // The application is quitting: a hand-off is refused, not left
        // waiting for an event loop that will not run again.
        bool ran = true;
        std::thread([&ran] { ran = RunInGuiThread([] {}); }).join();
        std::printf(ran ? "hand-off ran after quit\n" : "hand-off refused after quit\n");
        // A read that the runner still hands over must not quit the loop
        // again.
        redirector->SetOnData(nullptr);
        RestartEventLoop(app);
        redirector.reset();
    }
    std::printf("clean exit\n");
    return 0;
}
