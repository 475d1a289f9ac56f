#pragma once

#include <QString>

// What the window remembers of the user's last run, apart from the settings
// file: the profile chosen last and the folder the open dialog was last
// left in. It lives in a small file of the user's data folder, so the
// settings file stays as the program writes it.
struct TRememberedState
{
    QString Profile;
    QString OpenFolder;
};

// state.ini in the program's folder of the user's data (UserDataDirectory).
QString RememberedStateFile();

// What `file` holds; empty fields for a file that is missing, unreadable or
// not what the program writes.
TRememberedState LoadRememberedState(const QString &file);

// Replaces `file` as a whole (written beside it, then renamed), making its
// folder when needed. False when it cannot be written; the program runs
// on without remembering.
bool SaveRememberedState(const QString &file, const TRememberedState &state);
