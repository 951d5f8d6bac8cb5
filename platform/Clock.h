// The high-resolution clock and alarms. The clock is virtual: it stands still while
// tasks run and jumps to the next deadline when every task waits.
#pragma once

#include "platform/Kernel.h"

namespace rtos {

Error GetClockTime(Time* out);

// Alarm callbacks run in interrupt context: above every task, at start + k x period,
// once per expiry. There they may only release semaphores and notify devices.
struct AlarmRecord;
using Alarm = AlarmRecord*;
using AlarmCallback = void (*)(Value argument);

Error CreateAlarmTimer(AlarmCallback callback, Value argument, const Time* period, bool periodic, Alarm* out);
// Restarts the alarm from now with a new period.
Error ReArmAlarmTimer(Alarm alarm, const Time* period, bool periodic);
Error DestroyAlarmTimer(Alarm alarm);

}  // namespace rtos
