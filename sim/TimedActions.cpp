/*
 * Parks each action in a slot and schedules a kernel event that calls Run with the slot's number;
 * the destructor cancels the events still waiting.
 */
#include "sim/TimedActions.h"

#include <utility>

namespace sim {

TimedActions::~TimedActions()
{
    for (const Pending& pending : m_pending) {
        if (pending.event != 0) rtos::emulation::CancelEvent(pending.event);
    }
}

void TimedActions::After(double seconds, std::function<void()> action)
{
    if (!rtos::emulation::Booted()) return;
    uint32_t slot = 0;
    if (m_free.empty()) {
        slot = static_cast<uint32_t>(m_pending.size());
        m_pending.emplace_back();
    } else {
        slot = m_free.back();
        m_free.pop_back();
    }
    m_pending[slot].action = std::move(action);
    rtos::Time at = rtos::emulation::AddTime(rtos::emulation::Now(), rtos::emulation::TimeFromSeconds(seconds));
    m_pending[slot].event = rtos::emulation::ScheduleEvent(at, [this, slot] { Run(slot); });
}

void TimedActions::Run(uint32_t slot)
{
    // The slot is emptied and freed before the call, because the action may itself call After,
    // which can reuse the slot or reallocate m_pending.
    std::function<void()> action = std::move(m_pending[slot].action);
    m_pending[slot].action = nullptr;
    m_pending[slot].event = 0;
    m_free.push_back(slot);
    action();
}

}  // namespace sim
