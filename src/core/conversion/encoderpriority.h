#pragma once

#include "core/process/redirect.h"

#include <QtGlobal>

// The runner's priority for the Priority setting: 0 idle, 1 normal, 2 high,
// 3 real time, anything else idle.
TProcessPriority PriorityToProcessPriority(quint8 priority);
