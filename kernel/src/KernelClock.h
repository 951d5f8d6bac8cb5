// The master clock as the board start-up computed it, for the drivers that derive
// their rates from it (the board support sets it; 0 until then).
#pragma once

#include <cstdint>

uint32_t KernelMasterClock();
void SetKernelMasterClock(uint32_t hz);
