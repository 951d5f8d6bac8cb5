/*
 * Wraps one platform alarm whose settings are only stored until start passes them on. A re-arm
 * hands over just the period and the periodic flag, so a new callback or argument takes effect
 * only after stop and another start.
 */
#include "framework/tasks/AlarmTimer.h"

#include "framework/tasks/Timer.h"

AlarmTimer::~AlarmTimer()
{
    if (m_created) {
        stop();
    }
}

void AlarmTimer::setPeriod(float seconds)
{
    m_period = timeValueFromSeconds(seconds);
}

rtos::Error AlarmTimer::remember(rtos::Error result)
{
    // Success does not clear an earlier failure, so lastError keeps the latest one.
    if (result != rtos::Success) {
        m_lastError = result;
    }
    return result;
}

rtos::Error AlarmTimer::start()
{
    const rtos::Time period = m_period.toPlatform();
    rtos::Error result;
    if (!m_created) {
        result = rtos::CreateAlarmTimer(m_callback, m_argument, &period, m_periodic, &m_alarm);
    } else {
        result = rtos::ReArmAlarmTimer(m_alarm, &period, m_periodic);
    }
    m_created = true;
    m_running = true;
    return remember(result);
}

rtos::Error AlarmTimer::stop()
{
    const rtos::Error result = rtos::DestroyAlarmTimer(m_alarm);
    m_alarm = nullptr;
    m_created = false;
    m_running = false;
    return remember(result);
}
