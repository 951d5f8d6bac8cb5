// Bounds of a motor's positions and the mapping of its output value into node units.
#pragma once

#include <cstdint>

class TMotorConverter;

// An endless axis wraps value into [minimum, maximum] by whole periods; any other
// axis clamps it. Without a positive period, for an infinite value, or where no whole
// number of periods brings the value inside (a period longer than the bounds), an
// endless axis clamps too. Not a number stays not a number.
double WrapOrClamp(double value, double minimum, double maximum, double period, bool endless);

// The range stage of a motor: its output value is wrapped or clamped into the input
// bounds, converted (by the converter, else linearly) and wrapped or clamped into the
// output bounds. The converter is not owned and outlives the range.
struct MotorRange {
    double inputMinimum = 0.0;
    double inputMaximum = 100.0;
    double outputMinimum = 0.0;
    double outputMaximum = 100.0;
    const TMotorConverter* converter = nullptr;

    double Map(double value, double period, bool endless) const;
};
