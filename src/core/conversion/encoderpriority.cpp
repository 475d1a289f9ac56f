/*
 * One switch maps the number; its default takes 0 and everything above 3.
 */
#include "encoderpriority.h"

TProcessPriority PriorityToProcessPriority(quint8 priority)
{
    switch (priority) {
    case 1:
        return ppNormal;
    case 2:
        return ppHigh;
    case 3:
        return ppRealTime;
    default:
        return ppIdle;
    }
}
