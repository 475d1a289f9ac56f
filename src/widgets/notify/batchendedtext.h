#pragma once

#include <QString>

// The one line that tells the user how a batch ended, shown by the desktop's
// notification or the tray's message:
//   "Orvento: 5 files converted"                   when none failed
//   "Orvento: 5 files converted, 2 with a poor picture"
//                                                  when none failed and `poor`
//                                                  outputs scored under the floor
//   "Orvento: 2 of 5 files failed — see the log"   otherwise (U+2014, blanks),
//                                                  with ", 1 with a poor picture"
//                                                  before the dash when some were
// The noun follows `files`: it is "file" only when `files` is 1
// ("Orvento: 1 file converted", "Orvento: 1 of 1 file failed — see the log")
// and "files" for every other count, 0 included. Both numbers are shown as
// given, in plain digits, whatever the locale.
QString BatchEndedText(int files, int failed, int poor = 0);
