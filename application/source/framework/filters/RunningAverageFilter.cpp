/*
 * Gives every FIR weight the value 1/N, so length 4 yields 0.25 each.
 */
#include "framework/filters/RunningAverageFilter.h"

RunningAverageFilter::RunningAverageFilter(uint32_t length) : FIRFilter(nullptr, length)
{
    const uint32_t n = FIRFilter::length();
    for (uint32_t k = 0; k < n; ++k) {
        setCoefficient(k, 1.0f / static_cast<float>(n));
    }
}
