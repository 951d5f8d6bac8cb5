/*
 * Holds a timer's period, deadline and active flag, and passes attach, detach and wake-up calls to
 * the timing task fetched at construction. A new period takes effect at the next start or rearm,
 * not on a deadline already computed.
 */
#include "framework/tasks/Timer.h"

#include <cstdint>

#include "framework/tasks/GeneralTimingTask.h"

TimeValue timeValueFromSeconds(float seconds)
{
    const int32_t whole = static_cast<int32_t>(seconds);
    const float rest = seconds - static_cast<float>(whole);
    // For 1.25 seconds the rest 0.25 becomes 1073741824; the added 0.5 makes the truncating cast
    // round.
    const double fraction = static_cast<double>(rest) * 4294967296.0 + 0.5;
    return TimeValue(whole, fraction >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(fraction));
}

Timer::Timer() : m_timingTask(GeneralTimingTask::getInstance()) {}

void Timer::attach(GeneralObserver& owner)
{
    m_timingTask->attach(owner, *this);
}

void Timer::detach()
{
    m_timingTask->detach(*this);
}

void Timer::setPeriod(float seconds)
{
    m_period = timeValueFromSeconds(seconds);
}

void Timer::start()
{
    m_deadline = TimeValue::now() + m_period;
    m_active = true;
    // Called last, so that the deadline and the flag are already set when the timing task is
    // woken.
    m_timingTask->wake();
}

TimeValue Timer::remaining() const
{
    return m_active ? TimeValue::remainingUntil(m_deadline) : TimeValue(0, 0);
}

void Timer::rearm()
{
    if (m_periodic) {
        m_deadline.add(m_period);
    } else {
        m_active = false;
    }
}
