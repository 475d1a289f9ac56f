#pragma once

#include "headless/convertoptions.h"

#include <QString>
#include <QStringList>

// What the program's own command line asks for: `orvento [options] [--]
// [FILE...]`. Files and folders go into the list as the open dialog's picks
// and a drop do; the options are --help and --version. With --convert (and
// its options --profile, --jobs, --overwrite, --skip-existing, --json) they
// are converted without a window; --list-profiles names the profiles.
struct TProgramArguments
{
    enum class TAction {
        // Open the window with Files (none: as a plain start).
        Run,
        // Print Text on standard output and end with 0.
        ShowHelp,
        ShowVersion,
        // Print Text (one line) on standard error and end with UsageExitCode.
        UsageError,
        // Convert Convert's files without a window.
        Convert,
        // Print the names of the profiles to convert with.
        ListProfiles,
    };

    TAction Action = TAction::Run;
    // Run: the paths given, in order, each made absolute against the working
    // directory of the start; nothing else is done to them (a folder stays a
    // folder, a name that names nothing stays).
    QStringList Files;
    // The help text, the version line or the error line, ending in a newline.
    QString Text;
    // Convert: what to do; its Paths are Files.
    TConvertOptions Convert;
};

// The exit code of a start whose command line cannot be understood.
inline constexpr int UsageExitCode = 2;

// Reads `arguments` (the program's name first, as argv has it). Every
// argument that is not an option is a path, and after the first "--" every
// argument is, whatever it looks like; an empty argument names nothing and
// is left out. A path that is not absolute is taken from
// `workingDirectory`, and "." and ".." in it are resolved by name. An
// unknown option is a usage error whose text names it. Needs no
// QCoreApplication.
TProgramArguments ParseProgramArguments(const QStringList &arguments, const QString &workingDirectory);

// Whether the command line asks for work without a window (--convert or
// --list-profiles before any "--"), so that even a usage error must be
// told without one: there may be no display to open.
bool AsksForNoWindow(const QStringList &arguments);

// Whether an argument before any "--" is one of the toolkit's own options
// (-platform, -style, ...), which only its application object understands:
// only then can a usage error be one that it mends, and is the display
// worth opening before the error is told.
bool GivesToolkitOption(const QStringList &arguments);

// Qt's application object takes its own options (-platform, -style, ...) out
// of argv wherever they stand, "--" or not, and would take a file named
// "-style" with them. The program therefore hands it only the arguments
// before the first "--": this is their count (argc when there is no "--").
int ToolkitArgumentCount(int argc, const char *const *argv);
