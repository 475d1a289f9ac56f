#pragma once

#include "core/conversion/batchsettings.h"

// The values a batch takes from the settings as they stand now (the
// settings file read at start-up): priority, encoder, output folder rule,
// the file's name and the Jobs setting made a count for this machine.
TBatchSettings CurrentBatchSettings();
