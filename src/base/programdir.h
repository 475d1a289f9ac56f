#pragma once

#include <QString>

// The program directory: the folder of the running executable with its
// trailing "/". Every file of the program is named relative to it.
QString ProgramDirectory();

// Points the program directory somewhere else (tests, and a program folder
// that is not the executable's). An empty text returns to the default.
void SetProgramDirectory(const QString &dir);

// Where the files that the program writes live: the settings file and
// Log.txt. The program folder is a portable folder, so a user who can write
// it (the build folder, an unpacked copy) keeps them there. An installed
// folder that the user cannot write (a system-wide install) keeps them in
// the user's own folders instead: the settings in the configuration folder,
// the log in the data folder. Everything else (the catalogue, the data file,
// the encoder link, the help page, the MediaInfo helper) is read from the
// program folder in either case.
//
// The choice is made once per run, at the first ask after the program
// directory was set, so the files never move while the program runs.
enum class TUserFilesPlace {
    Decide, // the program folder when the user can write it, else the user's folders
    ProgramDirectory,
    UserFolders,
};

// True when the settings file and the log live in the program directory.
bool UserFilesInProgramDirectory();

// The folder of the settings file, with its trailing "/": the program
// directory, or "orvento" in the user's configuration folder
// ($XDG_CONFIG_HOME, else ~/.config).
QString SettingsDirectory();

// The folder of Log.txt, with its trailing "/": the program directory, or
// "orvento" in the user's data folder ($XDG_DATA_HOME, else ~/.local/share).
QString LogDirectory();

// "orvento" in the user's configuration and data folders (a relative
// XDG_CONFIG_HOME or XDG_DATA_HOME is ignored), with a trailing
// "/", whichever place is chosen. Neither is created here: a writer that
// uses the user's folders creates its folder when it writes.
QString UserConfigDirectory();
QString UserDataDirectory();

// Overrides the choice (tests, which run as a user who can write any
// folder); Decide returns to the probe of the program directory.
void SetUserFilesPlace(TUserFilesPlace place);
