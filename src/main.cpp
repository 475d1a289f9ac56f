#include "app/formmain.h"
#include "app/programarguments.h"
#include "app/singlewindow.h"
#include "app/startup.h"
#include "base/orventoerror.h"
#include "base/quitsignals.h"
#include "core/media/mediaframework.h"
#include "headless/headlessconvert.h"
#include "widgets/dialogs/qtdialogs.h"

#include <cstdio>
#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <vector>

namespace {
QStringList decodedArguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QFile::decodeName(argv[i]));
    return arguments;
}

// Help and version on standard output (0), a usage error on standard error.
int answer(const TProgramArguments &arguments)
{
    const bool error = arguments.Action == TProgramArguments::TAction::UsageError;
    std::fputs(arguments.Text.toLocal8Bit().constData(), error ? stderr : stdout);
    return error ? UsageExitCode : 0;
}

// The window, with the files of the command line: unless a window of this
// session takes them.
int RunWindow(QApplication &application, const TProgramArguments &arguments)
{
    PrepareApplication();
    // One window per session: a running one takes the files.
    TSingleWindowService service;
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!service.Claim(bus) && HandOverToRunningWindow(bus, arguments.Files))
        return 0;

    QtUserDialogs dialogs;
    SetUserDialogs(&dialogs);
    int result = 0;
    try {
        TFormMain form;
        dialogs.setOwner(&form);
        // A log-out or kill ends the program as closing the window does,
        // even with a dialog open (quitting ends every event loop).
        TQuitSignals quitSignals;
        QObject::connect(&quitSignals, &TQuitSignals::received, &form, [&form](int signalNumber) {
            form.ShutDown();
            QCoreApplication::exit(128 + signalNumber);
        });
        if (!form.EndRequested()) {
            form.show();
            if (!arguments.Files.isEmpty())
                OpenInWindow(form, arguments.Files);
            service.SetWindow(&form);
            result = application.exec();
        }
    } catch (const OrventoError &error) {
        // The window could not be made (the profile catalogue cannot be
        // read): say why and end.
        ShowErrorBox(error.message());
        result = 1;
    }
    SetUserDialogs(nullptr);
    ShutdownMediaFramework();
    return result;
}
} // namespace

int main(int argc, char *argv[])
{
    // The command line as given, before Qt takes its own options out of it.
    const QStringList given = decodedArguments(argc, argv);
    const QString workingDirectory = QDir::currentPath();
    TProgramArguments arguments = ParseProgramArguments(given, workingDirectory);
    // Help and version need no display.
    if (arguments.Action == TProgramArguments::TAction::ShowHelp
        || arguments.Action == TProgramArguments::TAction::ShowVersion)
        return answer(arguments);
    // Work without a window opens no display, not even to tell a usage
    // error; nor does an error that no option of the toolkit can mend.
    if (arguments.Action == TProgramArguments::TAction::UsageError && !GivesToolkitOption(given))
        return answer(arguments);
    if (AsksForNoWindow(given)) {
        if (arguments.Action == TProgramArguments::TAction::UsageError)
            return answer(arguments);
        QCoreApplication application(argc, argv);
        if (arguments.Action == TProgramArguments::TAction::ListProfiles)
            return ListConvertibleProfiles();
        return RunHeadlessConversion(arguments.Convert);
    }

    // Qt sees only what comes before "--"; what follows is the program's.
    const int toolkitCount = ToolkitArgumentCount(argc, argv);
    std::vector<char *> toolkitArgv(argv, argv + toolkitCount);
    toolkitArgv.push_back(nullptr);
    int toolkitArgc = toolkitCount;
    QApplication application(toolkitArgc, toolkitArgv.data());
    if (arguments.Action == TProgramArguments::TAction::UsageError) {
        // The unknown options may have been Qt's (-platform, -style, ...):
        // read again what Qt left.
        arguments
            = ParseProgramArguments(application.arguments() + given.mid(toolkitCount), workingDirectory);
        if (arguments.Action != TProgramArguments::TAction::Run)
            return answer(arguments);
    }
    return RunWindow(application, arguments);
}
