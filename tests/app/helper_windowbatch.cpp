// A window that runs one batch and then waits to be killed: the crash that
// tst_formrestore restores from. Offscreen, dialogs answered OK.
//
//   helper_windowbatch PROGRAM_FOLDER INPUT...
#include "app/formmain.h"
#include "app/startup.h"
#include "base/programdir.h"
#include "support/scripteddialogs.h"
#include "widgets/ui/realbutton.h"

#include <cstdio>
#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 3) {
        std::fputs("usage: helper_windowbatch PROGRAM_FOLDER INPUT...\n", stderr);
        return 2;
    }
    PrepareApplication();
    SetProgramDirectory(arguments.at(1));
    ScriptedDialogs dialogs;
    TFormMain form;
    form.setUrlOpener([](const QString &) { return true; });
    form.AddFiles(arguments.mid(2));
    QTimer go;
    QObject::connect(&go, &QTimer::timeout, &form, [&] {
        if (form.IsAddingFiles())
            return;
        go.stop();
        form.RealButton(4)->click();
    });
    go.start(20);
    return application.exec();
}
