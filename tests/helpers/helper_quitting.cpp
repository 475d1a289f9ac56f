// A program that quits while its child is still writing: the first OnData
// quits the application. Once the event loop has returned, a worker's
// hand-off must be refused ("hand-off refused after quit"; a worker left
// waiting would hang this program). Then the runner and the application are
// destroyed with the child still running, and the program ends with "clean
// exit" (and no "terminated": a destroyed runner raises no event).
//
// Usage: helper_quitting FLOOD_PROGRAM
#include "process/commandline.h"
#include "process/guihandoff.h"
#include "process/redirect.h"

#include <cstdio>
#include <memory>
#include <thread>
#include <QCoreApplication>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    if (argc < 2)
        return 2;
    const QString flood = QString::fromLocal8Bit(argv[1]);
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
        redirector.reset();
    }
    std::printf("clean exit\n");
    return 0;
}
