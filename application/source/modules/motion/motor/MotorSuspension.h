// A driver that changes a motor's motion parameters holds the motor suspended; the
// motor task then only counts the ticks it misses and catches them up once the motor
// is free again, so the motion keeps its time base: after k missed ticks the next tick
// runs k + 1 motion steps and sends k + 1 set-points.
#pragma once

#include <cstdint>

class MotorSuspension {
public:
    // Called by the driver around its change; nested holds count.
    void Suspend() { ++m_suspendCount; }
    void Resume()
    {
        if (m_suspendCount > 0) {
            --m_suspendCount;
        }
    }
    bool Suspended() const { return m_suspendCount > 0; }

    // The start of a tick: false while suspended (the tick is counted as missed and
    // does nothing else).
    bool BeginTick();
    // Motion steps for this tick: the missed ticks and this one.
    uint16_t MotionPasses() const { return static_cast<uint16_t>(m_missedTicks + 1); }
    // Set-points for this tick, as many as motion steps; none is missed afterwards.
    uint16_t TakeSetpointPasses();

    uint16_t MissedTicks() const { return m_missedTicks; }

private:
    uint16_t m_suspendCount = 0;
    uint16_t m_missedTicks = 0;
};
