/*
 * Scales axis values to node steps and back. Every position goes through ToFixedSteps, which alone
 * clamps and rejects not-a-number; the register and limit forms only split its result.
 */
#include "modules/motion/motor/MotorCalibration.h"

#include <cmath>

bool ToFixedSteps(double steps, int64_t* fixed)
{
    const double value = steps * 65536.0;
    if (std::isnan(value)) {
        return false;
    }
    // The range is checked before the cast, because converting a double beyond int64_t is
    // undefined.
    if (value >= static_cast<double>(kFixedStepsMaximum)) {
        *fixed = kFixedStepsMaximum;
    } else if (value <= static_cast<double>(kFixedStepsMinimum)) {
        *fixed = kFixedStepsMinimum;
    } else {
        *fixed = static_cast<int64_t>(value);
    }
    return true;
}

uint32_t ToRegisterWord(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    const double limit = static_cast<double>(kFixedStepsMaximum);
    const double clamped = value > limit ? limit : (value < -limit ? -limit : value);
    return static_cast<uint32_t>(static_cast<int64_t>(clamped));
}

bool MotorCalibration::ToFixed(double position, int64_t* fixed) const
{
    return ToFixedSteps((position + positionOffset) * stepsPerUnit, fixed);
}

double MotorCalibration::FromFixed(int64_t fixed) const
{
    return static_cast<double>(fixed) / 65536.0 / stepsPerUnit - positionOffset;
}

RegisterSteps MotorCalibration::ToRegister(double position) const
{
    int64_t fixed = 0;
    ToFixed(position, &fixed);
    // The fraction counts upward from the floor: -0.25 steps is -16384, sent as whole -1 and
    // fraction 49152 (0.75).
    return {static_cast<uint32_t>(fixed >> 16), static_cast<uint16_t>(fixed & 0xFFFF)};
}

int64_t MotorCalibration::StepLimit(double position) const
{
    int64_t fixed = 0;
    ToFixed(position, &fixed);
    // The shift rounds toward minus infinity, so -1.5 steps gives -2 x 65536.
    return (fixed >> 16) * 65536;
}
