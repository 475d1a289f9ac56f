/*
 * Routes the program's message and question boxes through one replaceable IUserDialogs object. The
 * free functions forward to whatever UserDialogs() returns at that moment, so installing another
 * object redirects later calls without changes to the callers.
 */
#include "userdialogs.h"

#include <QDebug>

namespace {
// Used until the program installs its Qt dialogs: says what would have been
// shown on the console and answers as the Escape key would.
class ConsoleDialogs final : public IUserDialogs
{
public:
    int showDialog(const QString &message, const QString &title, TMsgDlgType, TMsgDlgButtons buttons,
        const QStringList &) override
    {
        qWarning().noquote() << title << ':' << message;
        // Cancel is tested before No: Yes, No and Cancel together give mrCancel, Yes and No alone
        // give mrNo.
        if (buttons.testFlag(TMsgDlgBtn::mbCancel))
            return mrCancel;
        if (buttons.testFlag(TMsgDlgBtn::mbNo))
            return mrNo;
        return mrOk;
    }
    int showMessageBox(const QString &text, const QString &title, unsigned flags) override
    {
        qWarning().noquote() << title << ':' << text;
        // The mask drops icon and default-button bits, so MB_YESNO combined with an icon still
        // gives IDNO.
        switch (flags & MB_TYPEMASK) {
        case MB_YESNO:
            return IDNO;
        case MB_OK:
            return IDOK;
        default:
            return IDCANCEL;
        }
    }
    void showMessage(const QString &text) override { qWarning().noquote() << text; }
    void showError(const QString &text) override { qWarning().noquote() << text; }
};

// Returns the pointer by reference so that SetUserDialogs can assign to it.
IUserDialogs *&installed()
{
    static IUserDialogs *dialogs = nullptr;
    return dialogs;
}
} // namespace

IUserDialogs &UserDialogs()
{
    static ConsoleDialogs console;
    return installed() ? *installed() : console;
}

void SetUserDialogs(IUserDialogs *dialogs)
{
    // Ownership stays with the caller, so the object must outlive its use here; null brings the
    // console answers back.
    installed() = dialogs;
}

int ShowDialog(const QString &message, const QString &title, TMsgDlgType type, TMsgDlgButtons buttons,
    const QStringList &captions)
{
    return UserDialogs().showDialog(message, title, type, buttons, captions);
}

int ShowMessageBox(const QString &text, const QString &title, unsigned flags)
{
    return UserDialogs().showMessageBox(text, title, flags);
}

void ShowMessage(const QString &text)
{
    UserDialogs().showMessage(text);
}

void ShowErrorBox(const QString &text)
{
    UserDialogs().showError(text);
}
