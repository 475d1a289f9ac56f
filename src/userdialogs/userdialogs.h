#pragma once

#include <QFlags>
#include <QString>
#include <QStringList>

// The ways the program talks to the user. Every message, question and error
// box goes through the current IUserDialogs: the program installs the Qt
// implementation at start, tests install a scripted answerer.

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons of ShowDialog, in the order in which the dialog lays them out.
enum class TMsgDlgBtn : unsigned {
    mbYes = 0x001,
    mbNo = 0x002,
    mbOK = 0x004,
    mbCancel = 0x008,
    mbAbort = 0x010,
    mbRetry = 0x020,
    mbIgnore = 0x040,
    mbAll = 0x080,
    mbNoToAll = 0x100,
    mbYesToAll = 0x200,
    mbHelp = 0x400,
};
Q_DECLARE_FLAGS(TMsgDlgButtons, TMsgDlgBtn)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMsgDlgButtons)

// Result codes of ShowDialog (modal results).
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
};

// Flags and results of ShowMessageBox. The values are fixed: the program's
// callers combine and compare them as numbers.
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_ICONERROR = 0x10,
    MB_ICONSTOP = MB_ICONERROR,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONEXCLAMATION = MB_ICONWARNING,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON1 = 0x000,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    MB_TYPEMASK = 0x0F,
    MB_ICONMASK = 0xF0,
    MB_DEFMASK = 0xF00,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

class IUserDialogs
{
public:
    virtual ~IUserDialogs() = default;

    // A message dialog of the given type and buttons; returns the modal
    // result of the button that closed it (mrCancel for the close box).
    virtual int showDialog(const QString &message, const QString &title, TMsgDlgType type,
        TMsgDlgButtons buttons, const QStringList &captions)
        = 0;
    // The message box of the MB_ flags; returns IDOK, IDYES, IDNO, ...
    virtual int showMessageBox(const QString &text, const QString &title, unsigned flags) = 0;
    // The plain message box: the text, an OK button, the application's title.
    virtual void showMessage(const QString &text) = 0;
    // The application-wide error box: stop icon, OK, the application's title.
    virtual void showError(const QString &text) = 0;
};

// The dialogs in use. Installing nullptr restores the program's default.
IUserDialogs &UserDialogs();
void SetUserDialogs(IUserDialogs *dialogs);

int ShowDialog(const QString &message, const QString &title, TMsgDlgType type, TMsgDlgButtons buttons,
    const QStringList &captions = {});
int ShowMessageBox(const QString &text, const QString &title, unsigned flags);
void ShowMessage(const QString &text);
void ShowErrorBox(const QString &text);
