/*
 * Runs the timers from a single task that sleeps until the nearest expiry. Each pass scans the
 * attached entries under the list lock, sends a message for each expired timer, rearms it and
 * notes the shortest time left. The task then waits on a semaphore, which wake releases to cut the
 * sleep short. Attaching a timer does not itself wake the loop.
 */
#include "framework/tasks/GeneralTimingTask.h"

#include <algorithm>

#include "framework/bus/GeneralObserver.h"
#include "framework/errors/IntegrityError.h"
#include "framework/tasks/SingletonLock.h"
#include "framework/tasks/Timer.h"
#include "framework/tasks/TimingMsg.h"
#include "platform/Semaphores.h"

GeneralTimingTask* GeneralTimingTask::getInstance()
{
    static GeneralTimingTask* instance = nullptr;
    KDLockGuard guard(SingletonLock::lock());
    if (instance == nullptr) {
        instance = new GeneralTimingTask();
    }
    return instance;
}

GeneralTimingTask::GeneralTimingTask() : GeneralTask("GeneralTiming")
{
    m_listLock.create();
    reportIntegrityError(rtos::CreateSemaphore(0, &m_wakeup));
}

void GeneralTimingTask::attach(GeneralObserver& owner, Timer& timer)
{
    KDLockGuard guard(m_listLock);
    m_entries.push_back(Entry{&owner, &timer});
}

void GeneralTimingTask::detach(Timer& timer)
{
    // Waits for a scan in progress, so once this returns to another task the loop no longer uses
    // the timer.
    KDLockGuard guard(m_listLock);
    std::erase_if(m_entries, [&](const Entry& entry) { return entry.timer == &timer; });
}

void GeneralTimingTask::wake()
{
    reportIntegrityError(rtos::ReleaseSemaphore(m_wakeup));
}

void GeneralTimingTask::run()
{
    const TimeValue never(2147483647, 4294967295u);
    while (isRunning()) {
        TimeValue next = never;
        {
            KDLockGuard guard(m_listLock);
            for (const Entry& entry : m_entries) {
                Timer& timer = *entry.timer;
                if (!timer.isActive()) {
                    continue;
                }
                TimeValue remaining = timer.remaining();
                if (remaining == TimeValue(0, 0)) {
                    const TimingMsg expiry(timer.getHandler());
                    GeneralObserver::sendTo(*entry.owner, expiry, expiry.GetSize());
                    timer.rearm();
                    // Rearming may leave the timer inactive, so its state is read again before it
                    // counts towards the next sleep.
                    if (timer.isActive()) {
                        remaining = timer.remaining();
                    }
                }
                if (timer.isActive() && remaining.isEarlierThan(next)) {
                    next = remaining;
                }
            }
        }
        // No active timer was found, so only wake can end the wait. With 3 s and 1.5 s left on two
        // timers, next would be 1.5 s.
        if (next == never) {
            reportIntegrityError(rtos::SynchronousReceive(m_wakeup, nullptr));
        } else {
            const rtos::Time limit = next.toPlatform();
            const rtos::Error result = rtos::TimedSynchronousReceive(m_wakeup, nullptr, &limit);
            // A time-out is the normal end of the sleep, meaning a timer is due, and is not
            // reported.
            if (result != rtos::TimeoutError) {
                reportIntegrityError(result);
            }
        }
    }
}
