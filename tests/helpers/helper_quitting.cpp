// A program that quits while its child is still writing: the first OnData
// quits the application, and once the event loop has returned the runner
// and the application are destroyed with the child still running. It ends
// with "clean exit" on standard output (and no "terminated": the destroyed
// runner raises no event); a runner that kept its reader
// waiting on the quitting GUI thread would hang here instead.
//
// Usage: helper_quitting FLOOD_PROGRAM
#include "process/commandline.h"
#include "process/redirect.h"

#include <cstdio>
#include <memory>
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
        redirector.reset();
    }
    std::printf("clean exit\n");
    return 0;
}
