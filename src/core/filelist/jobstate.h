#pragma once

#include <QString>

// Where a row's file stands in the batch. The batch sets it as its jobs
// start and end; the list shows it beside the file name. None is a row the
// batch has not touched (or has let go of again) and shows nothing.
enum class TJobState { None, Waiting, Converting, Converted, Failed, Skipped, Stopped };

// The state's name as the user reads it in a row's tooltip: "waiting",
// "converting", "converted", "failed", "skipped", "stopped"; empty for None.
QString JobStateName(TJobState state);
