// A timer of a message-driven task: when it expires, the "GeneralTiming" task sends
// a TimingMsg with the timer's handler into the owner's queue, and the owner's
// receive calls the handler in the owner's task.
#pragma once

#include "framework/bus/MsgHandler.h"
#include "framework/tasks/TimeValue.h"

class GeneralObserver;
class GeneralTimingTask;

// Seconds as a time value: the integer part, then the rest (taken in single
// precision) times 2^32, rounded. 0.5 gives {0, 2147483648}.
TimeValue timeValueFromSeconds(float seconds);

class Timer {
public:
    Timer();  // inactive, one-shot, zero period; fetches the timing task

    // A timer fires only while attached.
    void attach(GeneralObserver& owner);
    void detach();

    void setPeriod(float seconds);
    void setPeriodic(bool periodic) { m_periodic = periodic; }
    void setHandler(const MsgHandler& handler) { m_handler = handler; }
    const MsgHandler& getHandler() const { return m_handler; }
    const TimeValue& period() const { return m_period; }

    // Deadline = now + period; restarts a running timer from now.
    void start();
    void stop() { m_active = false; }
    bool isActive() const { return m_active; }
    bool isPeriodic() const { return m_periodic; }
    // Time until the deadline; zero when inactive or past.
    TimeValue remaining() const;
    // After firing: periodic timers move on from the previous deadline, so they do
    // not drift; one-shot timers stop.
    void rearm();

private:
    bool m_active = false;
    bool m_periodic = false;
    TimeValue m_period{0, 0};
    TimeValue m_deadline{0, 0};
    MsgHandler m_handler;
    GeneralTimingTask* m_timingTask;
};
