/*
 * Does clock arithmetic on a signed count of seconds and a fraction in units of 1/4294967296 s.
 * Sums and differences work on unsigned values, so they wrap instead of overflowing a signed type.
 */
#include "framework/tasks/TimeValue.h"

#include "framework/errors/IntegrityError.h"
#include "platform/Clock.h"
#include "platform/Console.h"

void TimeValue::setNow()
{
    rtos::Time now{};
    reportIntegrityError(rtos::GetClockTime(&now));
    m_seconds = now.Seconds;
    m_fraction = now.Fraction;
}

TimeValue TimeValue::now()
{
    TimeValue value;
    value.setNow();
    return value;
}

void TimeValue::set(int32_t seconds, uint32_t fraction)
{
    m_seconds = seconds;
    m_fraction = fraction;
}

void TimeValue::add(int32_t seconds, uint32_t fraction)
{
    // The upper half of the 64-bit sum is the carry. Adding 0.5 s (2147483648) to 1.75 s (fraction
    // 3221225472) gives 5368709120, which leaves 1073741824 and carries 1, making 2.25 s.
    uint64_t sum = static_cast<uint64_t>(m_fraction) + fraction;
    m_seconds = static_cast<int32_t>(static_cast<uint32_t>(m_seconds) + static_cast<uint32_t>(seconds) +
                                     static_cast<uint32_t>(sum >> 32));
    m_fraction = static_cast<uint32_t>(sum);
}

TimeValue TimeValue::operator+(const TimeValue& other) const
{
    TimeValue sum = *this;
    sum.add(other);
    return sum;
}

TimeValue TimeValue::subtract(const TimeValue& other) const
{
    // Taking 0.5 s from 2.25 s wraps the fraction to 3221225472, and the borrow lowers the seconds
    // to 1, giving 1.75 s.
    uint32_t borrow = m_fraction < other.m_fraction ? 1u : 0u;
    TimeValue difference;
    difference.m_fraction = m_fraction - other.m_fraction;
    difference.m_seconds = static_cast<int32_t>(static_cast<uint32_t>(m_seconds) -
                                                static_cast<uint32_t>(other.m_seconds) - borrow);
    return difference;
}

TimeValue TimeValue::remainingUntil(const TimeValue& deadline)
{
    TimeValue now = TimeValue::now();
    // Without this test a passed deadline would give negative seconds instead of zero.
    if (now.isLaterThan(deadline)) {
        return TimeValue(0, 0);
    }
    return deadline.subtract(now);
}

bool TimeValue::isLaterThan(const TimeValue& other) const
{
    if (m_seconds != other.m_seconds) {
        return m_seconds > other.m_seconds;
    }
    return m_fraction > other.m_fraction;
}

float TimeValue::toSeconds() const
{
    // A float holds 24 significant bits, so precision falls as the seconds grow; from 8388608 s
    // on, no fraction is left.
    return static_cast<float>(m_seconds) + static_cast<float>(m_fraction) / 4294967296.0f;
}

void TimeValue::dump() const
{
    rtos::ConsolePrintf("dump:%d %u\n", m_seconds, m_fraction);
}
