/*
 * Counts the ticks since the last frame, and turns accepted frames into a position and two flags
 * that fade by frame count, not by time.
 */
#include "modules/motion/motor/MotorFeedback.h"

#include "modules/motion/motor/MotorSetpoint.h"

namespace {

uint8_t Held(uint8_t counter)
{
    return counter > 0 ? static_cast<uint8_t>(counter - 1) : 0;
}

}  // namespace

void MotorFeedback::Tick()
{
    ++m_watchdog;
    if (m_watchdog > kWatchdogTicks) {
        m_watchdog = 0;
        // kNoStatus has all bits set, so an OR would leave it unchanged; it is replaced instead.
        m_status = m_status == kNoStatus ? kSilent : static_cast<uint16_t>(m_status | kSilent);
    }
}

bool MotorFeedback::OnStatus(const uint8_t* data, uint8_t length, const MotorCalibration& calibration, Report* report)
{
    m_watchdog = 0;
    if (length < 8 || data[0] != 1) {
        return false;
    }
    const uint8_t flags = data[1];
    m_position = calibration.FromFixed(DecodeStatusPosition(data));
    // From 5 the hold passes 4, 3, 2 and 1 on frames with the bit clear; the fifth such frame
    // reports idle.
    m_busyHold = (flags & 0x01) != 0 ? 5 : Held(m_busyHold);
    m_movingHold = (flags & 0x02) != 0 ? 3 : Held(m_movingHold);
    m_status = flags;
    *report = {m_position, m_busyHold > 0, m_movingHold > 0};
    return true;
}
