// The virtual high-resolution clock and alarms.
#include "platform/Clock.h"

#include "platform/detail/KernelState.h"

namespace rtos {

using namespace detail;

// The start time, period and expiry count together give the next deadline; event is the id of the
// queued kernel event, or 0 when none is queued.
struct AlarmRecord : KernelObject {
    AlarmRecord() : KernelObject(ObjectKind::Alarm) {}
    AlarmCallback callback = nullptr;
    Value argument = 0;
    Ticks period = 0;
    bool periodic = false;
    Ticks start = 0;
    uint64_t expiries = 0;  // expiries so far since start
    uint64_t event = 0;
};

namespace {

void Schedule(AlarmRecord* alarm);

void Expire(AlarmRecord* alarm)
{
    alarm->event = 0;
    ++alarm->expiries;
    // A period of 0 is not scheduled again, since each further expiry would fall on the same tick
    // and the virtual clock could not move on.
    if (alarm->periodic && alarm->period > 0) {
        Schedule(alarm);
    }
    alarm->callback(alarm->argument);
}

// Expiry k falls at start + k x period, so expiries never drift.
void Schedule(AlarmRecord* alarm)
{
    // With start 100 and period 10, the first expiry is at 110; once two are counted, the third is
    // at 130.
    Ticks when = alarm->start + (alarm->expiries + 1) * alarm->period;
    alarm->event = AddEvent(when, [alarm] { Expire(alarm); });
}

// Removes a queued event first, so an alarm has at most one. The count restarts at 0, which puts
// the first expiry one full period from now.
void Arm(AlarmRecord* alarm, const Time* period, bool periodic)
{
    if (alarm->event != 0) {
        RemoveEvent(alarm->event);
        alarm->event = 0;
    }
    alarm->period = ToTicks(*period);
    alarm->periodic = periodic;
    alarm->start = K().now;
    alarm->expiries = 0;
    Schedule(alarm);
}

}  // namespace

Error GetClockTime(Time* out)
{
    if (out == nullptr) {
        return ArgumentError;
    }
    *out = FromTicks(K().now);
    return Success;
}

Error CreateAlarmTimer(AlarmCallback callback, Value argument, const Time* period, bool periodic, Alarm* out)
{
    if (callback == nullptr || period == nullptr || out == nullptr) {
        return ArgumentError;
    }
    auto* alarm = NewObject<AlarmRecord>();
    alarm->callback = callback;
    alarm->argument = argument;
    Arm(alarm, period, periodic);
    *out = alarm;
    return Success;
}

Error ReArmAlarmTimer(Alarm alarm, const Time* period, bool periodic)
{
    if (alarm == nullptr || period == nullptr) {
        return ArgumentError;
    }
    Arm(alarm, period, periodic);
    return Success;
}

Error DestroyAlarmTimer(Alarm alarm)
{
    if (alarm == nullptr) {
        return ArgumentError;
    }
    if (alarm->event != 0) {
        RemoveEvent(alarm->event);
    }
    // With the id cleared, a second destroy finds nothing to remove.
    alarm->event = 0;  // the record stays with the kernel
    return Success;
}

}  // namespace rtos
