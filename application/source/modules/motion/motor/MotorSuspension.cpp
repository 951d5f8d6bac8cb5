/*
 * Counts the ticks that fall into a suspension and hands them out once as set-point passes, which
 * clears the count.
 */
#include "modules/motion/motor/MotorSuspension.h"

bool MotorSuspension::BeginTick()
{
    if (m_suspendCount > 0) {
        // Stops at 65534, so that adding this tick still fits 16 bits and does not wrap to 0
        // passes.
        if (m_missedTicks < UINT16_MAX - 1) {
            ++m_missedTicks;
        }
        return false;
    }
    return true;
}

uint16_t MotorSuspension::TakeSetpointPasses()
{
    const uint16_t passes = static_cast<uint16_t>(m_missedTicks + 1);
    m_missedTicks = 0;
    return passes;
}
