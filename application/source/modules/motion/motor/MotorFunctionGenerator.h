// The periodic function that a motor superimposes on its motion: strobes and pulses
// between the motion position and a fixed value, ramps, square, triangle, trapezoid,
// saw-tooth, sine and cosine swings. A driver selects it from an effect-axis record;
// the motor task steps it once per motion step, in ticks of 10 ms.
#pragma once

#include <cstdint>

#include "framework/bus/MessageRecords.h"

// One function as the generator runs it; times in ticks.
struct MotorFunctionRecord {
    uint8_t kind = 0;  // 0 none, 1 to 15
    uint16_t period = 0;
    uint16_t timeD = 0;
    uint16_t timeE = 0;
    double fixedValue = 0.0;  // V
    double amplitude = 0.0;   // A
    double maxStep = 0.0;     // B, the steepest slope of the triangle and trapezoid per tick
    int16_t phaseCorrection = 0;
    uint8_t random = 0;
    uint8_t slave = 0;
};

// The driver's description of an axis's functions; times in milliseconds.
struct MotorRangeFunctionRecord {
    double speedScale1 = 0.0;  // cycles per second at function speed 100 (functions 1-7, 14-16)
    uint16_t amplitudeBase = 0;
    uint16_t dwell = 0;
    double speedScale2 = 0.0;  // the same for functions 8-12
    uint16_t timeD = 0;
    uint16_t timeE = 0;
    double fixedValue = 0.0;
    double maxStep = 0.0;
    double riseFraction = 0.0;  // the rising part of a saw-tooth period (functions 14, 15)
};

class MotorFunctionGenerator {
public:
    static constexpr int kTicksPerSecond = 100;

    // A new pending function from the record's function number (1 to 16; anything
    // else stops the function); it takes over at the next step. The caller holds the
    // motor's suspend count, so the motor task never sees half a record.
    void Select(const EffectAxis& axis, const MotorRangeFunctionRecord& range);
    // Pending kind 0.
    void Stop();

    // Slaved functions take phase and period from master (null: none).
    void Follow(const MotorFunctionGenerator* master) { m_master = master; }

    // One step on the position base; returns the function output, which the motor
    // still wraps or clamps into its range.
    double Step(double base);

    double Output() const { return m_output; }
    uint16_t Phase() const { return m_phase; }
    uint16_t Period() const { return m_period; }
    const MotorFunctionRecord& Active() const { return m_active; }
    const MotorFunctionRecord& Pending() const { return m_pending; }

private:
    void TakePending();
    double Shape(double base) const;
    void Advance();

    MotorFunctionRecord m_pending;
    MotorFunctionRecord m_active;
    uint16_t m_phase = 0;
    uint16_t m_period = 0;
    bool m_pendingChanged = false;
    uint8_t m_randomIndex = 0;
    const MotorFunctionGenerator* m_master = nullptr;
    double m_output = 0.0;
};
