/*
 * Converts each tick's position to fixed point, averages it with the one kept from the tick
 * before, and packs the result into frame bytes; a status frame is unpacked the opposite way.
 * SetStepLimits has to come before endless averaging, since with a range of 0 an endless axis gets
 * the plain average.
 */
#include "modules/motion/motor/MotorSetpoint.h"

#include "modules/motion/motor/MotorCalibration.h"

void MotorSetpoint::SetStepLimits(int64_t minimum, int64_t maximum, int64_t range)
{
    m_stepMinimum = minimum;
    m_stepMaximum = maximum;
    m_stepRange = range;
}

bool MotorSetpoint::Next(double steps, bool endless, int64_t* sent, bool* changed)
{
    int64_t fixed = 0;
    if (!ToFixedSteps(steps, &fixed)) {
        if (!m_hasLast) {
            return false;
        }
        fixed = m_lastSent;
    }
    if (!m_hasLast) {
        m_lastSent = fixed;
        m_hasLast = true;
    }
    *changed = fixed != m_lastSent;
    int64_t sum = fixed + m_lastSent;
    if (endless && m_stepRange > 0) {
        // A jump of more than half the range is taken as a crossing of the wrap point. With bounds
        // 0 to 1000 and range 1000, going from 990 to 20 gives 1010 + 1000, half of which is 1005,
        // wrapped to 5 instead of the plain 505.
        if (fixed - m_lastSent > m_stepRange / 2) {
            sum += m_stepRange;
        } else if (m_lastSent - fixed > m_stepRange / 2) {
            sum -= m_stepRange;
        }
        *sent = Wrapped(sum / 2);
    } else {
        *sent = sum / 2;
    }
    m_lastSent = fixed;
    return true;
}

// Into [minimum, maximum] by whole step ranges, as many as it takes at once.
int64_t MotorSetpoint::Wrapped(int64_t average) const
{
    if (average > m_stepMaximum) {
        // Rounds the number of ranges up: 2300 with maximum 1000 and range 1000 takes off 2299 /
        // 1000 = 2 ranges, leaving 300. The caller has checked that the range is positive.
        average -= (average - m_stepMaximum + m_stepRange - 1) / m_stepRange * m_stepRange;
    } else if (average < m_stepMinimum) {
        average += (m_stepMinimum - average + m_stepRange - 1) / m_stepRange * m_stepRange;
    }
    return average;
}

void EncodeSetpoint(int64_t fixed, uint32_t controlWord, uint8_t data[8])
{
    // The shift rounds down, so the fraction is never negative: -1.5 steps is sent as -2 and 32768
    // / 65536.
    const auto whole = static_cast<uint32_t>(fixed >> 16);
    const auto fraction = static_cast<uint16_t>(fixed & 0xFFFF);
    for (int i = 0; i < 4; ++i) {
        data[i] = static_cast<uint8_t>(whole >> (8 * i));
    }
    data[4] = static_cast<uint8_t>(fraction);
    data[5] = static_cast<uint8_t>(fraction >> 8);
    data[6] = static_cast<uint8_t>(controlWord);
    data[7] = static_cast<uint8_t>(controlWord >> 8);
}

int64_t DecodeStatusPosition(const uint8_t data[8])
{
    uint32_t whole = 0;
    for (int i = 0; i < 4; ++i) {
        whole |= uint32_t{data[2 + i]} << (8 * i);
    }
    const uint16_t fraction = static_cast<uint16_t>(data[6] | (data[7] << 8));
    return int64_t{static_cast<int32_t>(whole)} * 65536 + fraction;
}
