// The motion of one motor axis in ticks of 10 ms: follow a target with smoothing,
// move to a target at a set speed, or rotate endlessly. The motor resource owns one,
// hands it the effect-axis records of its driver and steps it once per tick (and
// once more for every tick missed while its driver was changing it).
#pragma once

#include <cstdint>

#include "framework/bus/MessageRecords.h"
#include "modules/motion/motor/MovingAverage8.h"

// The driver's speed parameters of an axis.
struct MotorSpeedRecord {
    double wrapPeriod = 100.0;
    double speedScale = 0.0;  // position units per second at 100 % speed
    uint16_t settleTicks = 0;
    double movingThreshold = 0.0;
    double speedDivisor = 16.0;  // the lag of the smoothed follow; below 1.0 keeps the old one
};

class MotorMotion {
public:
    enum Kind : uint8_t { kFollow = 0, kMove = 1, kRotate = 2 };
    static constexpr uint32_t kEndless = 1u << 0;  // positions wrap by the period
    static constexpr int kTicksPerSecond = 100;

    // Both recompute the speed limits.
    void SetSpeedRecord(const MotorSpeedRecord& record);
    void SetSpeedPercent(float percent, bool directPosition);

    // Mode 2 (position) follows the target with the direct-position flag, else moves to
    // it at full speed; mode 3 rotates; other modes leave the motion. Returns whether
    // the motor starts moving (its moving indication is raised for a while).
    bool ApplyAxis(const EffectAxis& axis);

    // Returns whether the target changed.
    bool Follow(double target, bool endless);
    // speed in position units per second; returns the step per tick.
    double Move(double target, double speed, bool shortcut);
    double Rotate(double speed);

    // Target and position at once, arrived.
    void SetPosition(double position);
    void SetBounds(double minimum, double maximum);

    void Step();

    // A value wrapped into the position bounds on an endless axis, else clamped: what
    // the motor does to its function output too.
    double Bound(double value) const;

    double Position() const { return m_position; }
    double Target() const { return m_target; }
    double Speed() const { return m_speed; }
    double MaxSpeed() const { return m_maxSpeed; }
    double WrapPeriod() const { return m_wrapPeriod; }
    double Minimum() const { return m_minimum; }
    double Maximum() const { return m_maximum; }
    uint8_t Motion() const { return m_kind; }
    uint32_t Flags() const { return m_flags; }
    bool Endless() const { return (m_flags & kEndless) != 0; }
    bool Arrived() const { return m_arrived; }
    bool Moving() const { return m_moving; }
    bool Settled() const { return m_settled; }
    bool DirectTracking() const { return m_directTracking; }
    const MovingAverage8& IntervalFilter() const { return m_intervalFilter; }
    const MovingAverage8& PositionFilter() const { return m_positionFilter; }

private:
    void UpdateSpeedLimits();
    void StepFollow(bool endless);
    void StepMove(bool endless);
    double ShortWay(double distance) const;

    double m_target = 0.0;
    double m_speed = 0.0;  // signed step per tick
    double m_maxSpeed = 0.0;
    double m_wrapPeriod = 100.0;
    uint8_t m_kind = kFollow;
    uint16_t m_settleTicks = 0;
    double m_movingThreshold = 0.0;
    double m_speedDivisor = 16.0;
    double m_maximum = 100.0;
    double m_minimum = 0.0;
    double m_position = 0.0;
    uint32_t m_flags = 0;

    MovingAverage8 m_intervalFilter;
    MovingAverage8 m_positionFilter;
    double m_previousTarget = 0.0;
    uint16_t m_ticksSinceChange = 0;
    bool m_directTracking = false;
    bool m_rotationEnded = false;
    bool m_settled = false;
    bool m_moving = false;
    bool m_arrived = false;
    bool m_previousArrived = false;
    bool m_lastTickEndless = false;

    MotorSpeedRecord m_speedRecord;
    float m_speedPercent = 0.0f;
    bool m_directPosition = false;
};
