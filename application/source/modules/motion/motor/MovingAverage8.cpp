/*
 * Keeps eight samples in a ring together with their sum; an accepted push replaces the oldest
 * sample, and Reset and Shift change ring and sum alike so that the average stays in step.
 */
#include "modules/motion/motor/MovingAverage8.h"

void MovingAverage8::Push(double value)
{
    // With period 3, two pushes are dropped and the third is accepted.
    --m_countdown;
    if (m_countdown > 0) {
        return;
    }
    m_countdown = m_period;
    m_sum -= m_samples[m_index];
    m_samples[m_index] = value;
    m_sum += value;
    m_index = static_cast<uint8_t>((m_index + 1) & 7u);
}

void MovingAverage8::Reset(double value)
{
    for (double& sample : m_samples) {
        sample = value;
    }
    m_sum = value * 8.0;
}

void MovingAverage8::Shift(double offset)
{
    for (double& sample : m_samples) {
        sample += offset;
    }
    m_sum += offset * 8.0;
}

void MovingAverage8::SetPeriod(uint16_t period)
{
    m_period = period == 0 ? 1 : period;
}
