#pragma once

#include <QString>

// Where a row's file stands in the batch. The batch sets it as its jobs
// start and end; the list shows it beside the file name. None is a row the
// batch has not touched (or has let go of again) and shows nothing.
// Unchecked is an output that was converted and kept, but whose check could
// not be made (MediaInfo could not read it in time): it is not known to be
// good.
enum class TJobState { None, Waiting, Converting, Converted, Failed, Skipped, Stopped, Unchecked };
inline constexpr int JobStateCount = int(TJobState::Unchecked) + 1;

// The state's name as the user reads it in a row's tooltip: "waiting",
// "converting", "converted", "failed", "skipped", "stopped", "converted, not
// checked"; empty for None.
QString JobStateName(TJobState state);
