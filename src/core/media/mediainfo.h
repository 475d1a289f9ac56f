#pragma once

#include <QString>

// MediaInfo's text report of a file, as the panel beside the file list shows
// it: sections General, Video, Audio... with one "Name : value" line each.
// The report is made with MediaInfo's "Complete" option given an empty
// value, which MediaInfo reads as off, so it is MediaInfo's normal view, not
// its full one. A file MediaInfo cannot read (no such file, not media, a
// FIFO) gives whatever MediaInfo reports for it, often an empty text; the
// function never fails.
//
// The path reaches MediaInfo as a wide string, which MediaInfo turns into
// bytes with the C library's locale: apply ApplyCharacterLocaleRule
// (base/localerule.h) at start, or non-ASCII names find no file.
//
// Not thread-safe: the "Complete" option holds for the whole process, so
// call it from one thread only (the program calls it on the GUI thread).
QString MediaInfoReport(const QString &path);
