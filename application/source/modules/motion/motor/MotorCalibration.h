// Conversion of positions, speeds and accelerations into node units. The nodes count
// positions in motor steps as signed 48.16 fixed point: bits 16-47 whole steps, bits
// 0-15 the fraction of a step in 1/65536.
#pragma once

#include <cstdint>

// The 48.16 values a set-point frame can carry.
inline constexpr int64_t kFixedStepsMaximum = (int64_t{1} << 47) - 1;
inline constexpr int64_t kFixedStepsMinimum = -(int64_t{1} << 47);

// steps x 65536 truncated toward zero. Not a number gives false (there is no new
// position); values beyond the frame's range, infinities among them, are clamped to it.
bool ToFixedSteps(double steps, int64_t* fixed);

// A whole-step register word: the low 32 bits of the two's complement of the value
// truncated toward zero (clamped like the fixed steps; not a number gives 0), so a
// negative value is sent as the node reads a signed word.
uint32_t ToRegisterWord(double value);

struct RegisterSteps {
    uint32_t whole;     // bits 16-47 of the 48.16 value
    uint16_t fraction;  // bits 0-15
};

struct MotorCalibration {
    double positionOffset = 0.0;
    double stepsPerUnit = 1.0;
    double speedScale = 1.0;
    double accelerationScale = 1.0;

    // (position + offset) x steps per unit, in 48.16 steps.
    bool ToFixed(double position, int64_t* fixed) const;
    // The inverse: steps / 65536 / steps per unit - offset.
    double FromFixed(int64_t fixed) const;
    // A position for a register: whole steps and fraction of its 48.16 value (not a
    // number gives 0).
    RegisterSteps ToRegister(double position) const;
    // The whole steps of a position, x 65536: a bound of the set-point.
    int64_t StepLimit(double position) const;
    uint32_t Speed(double speed) const { return ToRegisterWord(speed * speedScale); }
    uint32_t Acceleration(double acceleration) const { return ToRegisterWord(acceleration * accelerationScale); }
};
