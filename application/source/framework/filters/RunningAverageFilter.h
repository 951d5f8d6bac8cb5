// The mean of the last N samples: a FIR filter whose coefficients are all 1/N.
#pragma once

#include <cstdint>

#include "framework/filters/FIRFilter.h"

class RunningAverageFilter : public FIRFilter {
public:
    explicit RunningAverageFilter(uint32_t length);
};
