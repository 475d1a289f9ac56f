#pragma once

#include "convertoptions.h"

// `orvento --convert`: converts the files and folders of `options` with the
// window's batch (catalogue, encoder command line, process runner, stall
// guard, output check, re-compression of a failed input's audio, Log.txt),
// without a window, a dialog or a display. Needs a QCoreApplication, and
// runs its own event loop until the batch is over.
//
// Folders give their files one level deep in name order, as a drop does. A
// ".wav" is skipped and a name that names nothing fails; every other file
// goes to the encoder, whose output check judges it (the open dialog's
// playability test, there to keep the list clean, would only delay the
// first encoder here). The settings file is read (and written when it is
// missing) as the window does at its start.
//
// Returns the exit code: 0 when every file converted and its output passed
// the check; 1 when any failed or was skipped, or an error was shown; 2 for
// a profile that the catalogue does not offer or nothing to convert (a
// line on standard error says which); 128 + the signal's number after
// SIGINT or SIGTERM, which stop the encoders and delete their unfinished
// outputs, keeping every output already converted.
int RunHeadlessConversion(const TConvertOptions &options);

// `orvento --list-profiles`: the names of the profiles a file can be
// converted with, one a line, on standard output; 0, or 1 with the reason
// on standard error when the catalogue cannot be read.
int ListConvertibleProfiles();
