/*
 * Keeps the master clock rate in one variable without any locking.
 */
#include "kernel/src/KernelClock.h"

namespace {
uint32_t masterClockHz = 0;
}

uint32_t KernelMasterClock()
{
    return masterClockHz;
}

void SetKernelMasterClock(uint32_t hz)
{
    masterClockHz = hz;
}
