#pragma once

#include "userdialogs/userdialogs.h"

#include <functional>
#include <QPointer>
#include <QWidget>

// The program's dialogs: small modal windows with the title, the standard
// icon of the type, the text as plain text (never markup; long texts wrap and
// the window sizes to its contents) and a row of buttons in the program's
// button order (Yes, No, OK, Cancel, Abort, Retry, Ignore, All, No to All,
// Yes to All, Help), whatever the desktop's own button layout. Enter presses
// OK, else Yes, else Retry; Escape presses Cancel, else No, else OK; the close
// box answers mrCancel; a button's mnemonic letter presses it, with or without
// Alt; Help leaves the dialog open (it has no answer, and there is no help to
// show). The sound is played just before the dialog shows.
//
// Every dialog belongs to the owner window: it is centred on it and stays
// above it, even when another program is active as the dialog opens. Without
// an owner, or once the owner has been destroyed, a dialog has no parent.
// Main thread only; each call runs a nested event loop until the user
// answers. The owner may be destroyed during that loop, and the dialog with
// it: the call then answers as the close box would have.
class QtUserDialogs final : public IUserDialogs
{
public:
    // Plays a sound given as its MB_ value. Qt has one beep for all of them.
    using Beeper = std::function<void(unsigned sound)>;

    explicit QtUserDialogs(Beeper beeper = {});

    // The window that owns every dialog from now on (the main window sets
    // itself); nullptr for none. Not owned: it may be destroyed at any time.
    void setOwner(QWidget *window);

    int showDialog(const QString &message, const QString &title, TMsgDlgType type, TMsgDlgButtons buttons,
        const QStringList &captions) override;
    // Buttons of the MB_ type in the program's order; the default button
    // from MB_DEFBUTTONn. Escape and the close box answer IDCANCEL when there
    // is a Cancel button, IDOK for MB_OK, and are refused otherwise. A box
    // destroyed with its owner while neither is possible answers 0.
    int showMessageBox(const QString &text, const QString &title, unsigned flags) override;
    // MB_OK under the application's display name.
    void showMessage(const QString &text) override;
    // MB_OK | MB_ICONERROR under the application's display name.
    void showError(const QString &text) override;

private:
    Beeper m_beep;
    QPointer<QWidget> m_owner;
};

// The sound played before a ShowDialog of the type: MB_ICONWARNING,
// MB_ICONERROR, MB_ICONQUESTION, or MB_OK (the default sound) for the
// information and custom types.
unsigned DialogSound(TMsgDlgType type);
// The sound of a message box: that of its icon, MB_OK without one.
unsigned MessageBoxSound(unsigned flags);
