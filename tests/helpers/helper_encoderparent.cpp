// A program that runs an encoder and then dies without closing it down:
// starts HANG_PROGRAM (helper_hang) through the process runner, writes
// "encoder PID\n" to standard output once that child is running, and waits
// to be killed. Whoever kills it can then see whether the encoder outlived
// it.
//
// Usage: helper_encoderparent HANG_PROGRAM
#include "base/commandline.h"
#include "core/process/redirect.h"

#include <cstdio>
#include <QCoreApplication>

int main(int argc, char *argv[])
{
    if (argc < 2)
        return 2;
    QCoreApplication app(argc, argv);
    TRedirector redirector;
    redirector.SetCommandLine(QuoteCommandLineArgument(QString::fromLocal8Bit(argv[1])));
    redirector.SetOnData([](TRedirector *sender, const char *, int) {
        std::printf("encoder %d\n", int(sender->ProcessId()));
        std::fflush(stdout);
    });
    redirector.SetOnTerminated([](TRedirector *) { QCoreApplication::exit(1); });
    redirector.Execute();
    return QCoreApplication::exec();
}
