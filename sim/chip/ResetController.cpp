/*
 * Models the two controllers that end a run. A keyed processor reset requests the reset and stops
 * the emulation from inside the register write, while a shutdown only books a stop as an event at
 * the current time, so its write returns first.
 */
#include "sim/chip/ResetController.h"

#include "platform/Emulation.h"
#include "sim/chip/Chip.h"

namespace sim {

namespace {
constexpr uint32_t KeyMask = 0xFF000000;
}

ResetController::ResetController() : Peripheral("RSTC", chip::RstcBase, 0x10) {}

uint32_t ResetController::Read(uint32_t offset)
{
    switch (offset) {
    case chip::rstc::MR: return m_mode & ~KeyMask;
    case chip::rstc::SR: return 0;
    default: return 0;
    }
}

void ResetController::Write(uint32_t offset, uint32_t value)
{
    // Logged before the key check, so the log also holds writes that have no effect.
    m_log.emplace_back(offset, value);
    if ((value & KeyMask) != chip::rstc::Key) return;  // writes without the key are ignored
    if (offset == chip::rstc::MR) {
        m_mode = value;
    } else if (offset == chip::rstc::CR) {
        // Recorded before the stop below, which would otherwise keep the reset bits from being
        // stored.
        m_resets.push_back(value & 0x0F);
        if (value & chip::rstc::PROCRST) {
            // The processor stops here: nothing after this write runs.
            rtos::emulation::RequestReset();
            rtos::emulation::Stop();
        }
    }
}

ShutdownController::ShutdownController() : Peripheral("SHDWC", chip::ShdwcBase, 0x10) {}

uint32_t ShutdownController::Read(uint32_t offset)
{
    switch (offset) {
    case chip::shdwc::MR: return m_mode;
    case chip::shdwc::SR: return 0;
    default: return 0;
    }
}

void ShutdownController::Write(uint32_t offset, uint32_t value)
{
    m_log.emplace_back(offset, value);
    // The mode register is taken without a key; only the control register asks for one.
    if (offset == chip::shdwc::MR) {
        m_mode = value;
    } else if (offset == chip::shdwc::CR && (value & KeyMask) == chip::rstc::Key && (value & chip::shdwc::SHDW)) {
        // Power off: the run ends once the current kernel call is over.
        m_poweredOff = true;
        rtos::emulation::ScheduleEvent(rtos::emulation::Now(), [] { rtos::emulation::Stop(); });
    }
}

}  // namespace sim
