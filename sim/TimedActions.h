// The timed events of one model: actions to run after a delay of virtual time, dropped
// with the model, so that none runs on a model that is gone. Each pending action waits
// in a reused slot of the model's own and the kernel's event holds only the slot, so
// that an event costs no allocation beyond the action's own.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Emulation.h"

namespace sim {

class TimedActions {
public:
    TimedActions() = default;
    ~TimedActions();
    TimedActions(const TimedActions&) = delete;
    TimedActions& operator=(const TimedActions&) = delete;

    // Runs the action in interrupt context after the delay (nothing without a kernel).
    void After(double seconds, std::function<void()> action);

private:
    struct Pending {
        std::function<void()> action;
        rtos::emulation::EventId event = 0;  // 0: the slot is free
    };

    void Run(uint32_t slot);

    std::vector<Pending> m_pending;
    std::vector<uint32_t> m_free;
};

}  // namespace sim
