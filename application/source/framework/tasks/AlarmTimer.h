// A platform alarm that calls a plain function at each expiry, for work on a tight
// period outside any message loop. The callback runs in interrupt context.
#pragma once

#include <cstdint>

#include "framework/tasks/TimeValue.h"
#include "platform/Clock.h"

using AlarmFunction = void (*)(uint32_t argument);

// Calls a plain function with one argument.
inline void callFunctionWithArg(AlarmFunction function, uint32_t argument)
{
    function(argument);
}

class AlarmTimer {
public:
    AlarmTimer() = default;
    ~AlarmTimer();
    AlarmTimer(const AlarmTimer&) = delete;
    AlarmTimer& operator=(const AlarmTimer&) = delete;

    void setCallback(AlarmFunction callback) { m_callback = callback; }
    void setArgument(uint32_t argument) { m_argument = argument; }
    void setPeriodic(bool periodic) { m_periodic = periodic; }
    void setPeriod(float seconds);

    // The first start creates the platform alarm, later ones re-arm it; returns the
    // platform result.
    rtos::Error start();
    // Destroys the platform alarm.
    rtos::Error stop();

    bool isRunning() const { return m_running; }
    rtos::Error lastError() const { return m_lastError; }

private:
    rtos::Error remember(rtos::Error result);

    rtos::Alarm m_alarm = nullptr;
    AlarmFunction m_callback = nullptr;
    uint32_t m_argument = 0;
    TimeValue m_period{0, 0};
    bool m_running = false;
    bool m_periodic = false;
    rtos::Error m_lastError = rtos::Success;
    bool m_created = false;
};
