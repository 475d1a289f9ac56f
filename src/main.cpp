#include "app/formmain.h"
#include "app/startup.h"
#include "base/orventoerror.h"
#include "base/quitsignals.h"
#include "core/media/mediaframework.h"
#include "widgets/dialogs/qtdialogs.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    PrepareApplication();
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
