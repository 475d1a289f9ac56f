#pragma once

#include <functional>

class TFileListView;
class TMediaFacts;

// At the start, after the window shows: a batch that the program did not
// live to end (its journal, batchjournal.h, is still there) is offered for
// restore. The work files its killed encoders were writing are deleted
// first, each only while it is still that very file (never an input or a
// file under an output's name); then "Restore the N file(s) that were not
// converted yet?": Yes adds the files that had not been converted, each with
// its own profile, and names (a few of) those gone since. Either way the
// journal goes; one that cannot be read is set aside with a message.
// `windowOpen` is asked after each dialog: a window closed meanwhile adds
// nothing. The lengths of added files are asked of `media`.
void OfferBatchRestore(TFileListView &list, TMediaFacts &media, const std::function<bool()> &windowOpen);
