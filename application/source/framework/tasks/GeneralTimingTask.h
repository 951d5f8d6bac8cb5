// The timer service: one task watches every attached timer and sends each expiry to
// its owner's queue.
#pragma once

#include <vector>

#include "framework/tasks/GeneralTask.h"
#include "framework/tasks/KDLock.h"
#include "platform/Kernel.h"

class GeneralObserver;
class Timer;

class GeneralTimingTask : public GeneralTask {
public:
    static constexpr rtos::Value Priority = 128;
    static constexpr rtos::Value StackBytes = 4096;

    // The instance, created on first use under the singleton lock.
    static GeneralTimingTask* getInstance();

    void run() override;

    void attach(GeneralObserver& owner, Timer& timer);
    void detach(Timer& timer);
    // Makes the loop recompute its sleep at once (a timer was started).
    void wake();

private:
    GeneralTimingTask();

    struct Entry {
        GeneralObserver* owner;
        Timer* timer;
    };

    std::vector<Entry> m_entries;
    KDLock m_listLock;
    rtos::Semaphore m_wakeup = nullptr;
};
