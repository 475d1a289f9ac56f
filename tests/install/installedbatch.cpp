// Runs one batch through the main window of an installed program folder, as
// the user who runs it: tst_install starts it as a user who cannot write the
// installed folder. The answers to the window's messages are scripted (every
// question answered with OK), as in the window's own tests.
//
//   orvento PROGRAM_FOLDER INPUT...
//
// Prints the settings file and the log file the run used, then every message
// the window showed, one line each. Exit 0 when the batch ended with "All
// work has been done!", 1 otherwise, 2 on a wrong command line. Built as
// "orvento" in a folder of its own, so that its settings file has the
// program's name.

#include "app/formmain.h"
#include "app/startup.h"
#include "base/programdir.h"
#include "core/logs/errorlog.h"
#include "core/media/mediaframework.h"
#include "settings/settings.h"
#include "support/scripteddialogs.h"
#include "widgets/ui/realbutton.h"

#include <cstdio>
#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {
template<typename Condition> bool waitFor(Condition condition, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void say(const QString &line)
{
    std::fputs(line.toUtf8().append('\n').constData(), stdout);
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 3) {
        std::fputs("usage: orvento PROGRAM_FOLDER INPUT...\n", stderr);
        return 2;
    }
    PrepareApplication();
    SetProgramDirectory(arguments.at(1));
    ScriptedDialogs dialogs;
    bool done = false;
    {
        TFormMain form;
        form.setUrlOpener([](const QString &) { return true; });
        form.AddFiles(arguments.mid(2));
        if (waitFor([&form] { return !form.IsAddingFiles(); }, 60000)) {
            form.RealButton(4)->click();
            done = waitFor(
                [&dialogs] {
                    return !dialogs.shown().isEmpty()
                        && dialogs.shown().constLast().text == u"All work has been done!"_s;
                },
                120000);
        }
        form.ShutDown();
    }
    ShutdownMediaFramework();
    say(SettingsFileName());
    say(LogFileName());
    for (const ScriptedDialogs::Shown &shown : dialogs.shown())
        say(shown.text);
    return done ? 0 : 1;
}
