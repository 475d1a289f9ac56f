#pragma once

#include "app/formmain.h"
#include "settings/globals.h"

#include <memory>
#include <QStringList>

// A main window for a test: it opens nothing on the desktop (what it would
// open goes to `opened`, when given, and is taken when `takes` is true or
// not given), and it leaves the media framework running when it closes, for
// the next window of the test program. Its encoders run at normal
// priority, whatever its settings file says: an idle one starves while
// other work keeps the machine busy, and a test must not need an idle
// machine.
inline std::unique_ptr<TFormMain> MakeTestForm(QStringList *opened = nullptr, const bool *takes = nullptr)
{
    auto form = std::make_unique<TFormMain>();
    form->setUrlOpener([opened, takes](const QString &path) {
        if (opened)
            opened->append(path);
        return !takes || *takes;
    });
    form->setReleasesMediaFrameworkOnClose(false);
    GlobalVars.Priority = 1;
    return form;
}
