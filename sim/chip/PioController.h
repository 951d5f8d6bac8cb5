// One parallel I/O controller (32 pins). A pin's level is its own output when the PIO
// drives it, else the level of an external wire on it, else high through the
// pull-up, else low. Every level change latches in the interrupt status register
// (cleared by reading it); the controller's interrupt line is raised while an
// enabled pin has a latched change.
#pragma once

#include <functional>
#include <vector>

#include "sim/chip/Peripheral.h"

namespace sim {

class PioController : public Peripheral {
public:
    PioController(const char* name, uint32_t base);

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

    // An external wire that drives the pin (or stops driving it).
    void SetWire(uint32_t pin, bool high);
    void ReleaseWire(uint32_t pin);

    bool Level(uint32_t pin) const { return (m_levels >> pin) & 1u; }
    bool Drives(uint32_t pin) const { return ((m_pioEnabled & m_outputEnabled) >> pin) & 1u; }
    bool Output(uint32_t pin) const { return (m_outputData >> pin) & 1u; }
    bool PullUp(uint32_t pin) const { return (m_pullUp >> pin) & 1u; }
    bool PioControlled(uint32_t pin) const { return (m_pioEnabled >> pin) & 1u; }
    bool PeripheralB(uint32_t pin) const { return (m_peripheralB >> pin) & 1u; }
    uint32_t InterruptMask() const { return m_interruptMask; }
    bool LineRaised() const { return (m_interruptStatus & m_interruptMask) != 0; }

    // Called after every change of a pin level (wires of other models follow here).
    void OnLevelChange(std::function<void()> listener) { m_listeners.push_back(std::move(listener)); }
    // Called whenever the interrupt line may have changed.
    void OnLineChange(std::function<void()> listener) { m_lineListener = std::move(listener); }

private:
    void Settle();

    uint32_t m_pioEnabled = 0xFFFFFFFF;
    uint32_t m_outputEnabled = 0;
    uint32_t m_glitchFilter = 0;
    uint32_t m_outputData = 0;
    uint32_t m_interruptMask = 0;
    uint32_t m_interruptStatus = 0;
    uint32_t m_multiDriver = 0;
    uint32_t m_pullUp = 0xFFFFFFFF;
    uint32_t m_peripheralB = 0;
    uint32_t m_outputWrite = 0;
    uint32_t m_wireDriven = 0;
    uint32_t m_wireLevel = 0;
    uint32_t m_levels = 0;
    uint32_t m_lastDriven = 0;
    uint32_t m_lastOutput = 0;
    std::vector<std::function<void()>> m_listeners;
    std::function<void()> m_lineListener;
};

}  // namespace sim
