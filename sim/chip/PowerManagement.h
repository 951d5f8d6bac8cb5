// The power management controller: peripheral and system clock enables, and the
// clock generator registers (PLL A and B, master clock) from which start-up computes
// the processor and master clocks. The board's values are set at construction; tests
// may change them before start-up.
#pragma once

#include "sim/chip/Peripheral.h"

namespace sim {

class PowerManagement : public Peripheral {
public:
    PowerManagement();

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

    // PLL register fields: DIV bits 0-7, MUL bits 16-26. Master clock register:
    // source bits 0-1, prescaler bits 2-4, MDIV bits 8-9.
    void SetClockRegisters(uint32_t pllA, uint32_t pllB, uint32_t masterClock);
    uint32_t PeripheralClocks() const { return m_peripheralClocks; }
    // The master clock that the clock registers give (the serial ports' baud rates).
    uint32_t MasterClockHz() const;
    uint32_t InterruptMask() const { return m_interruptMask; }

private:
    uint32_t m_systemClocks = 0;
    uint32_t m_peripheralClocks = 0;
    uint32_t m_mainOscillator = 1;
    uint32_t m_pllA = 0;
    uint32_t m_pllB = 0;
    uint32_t m_masterClock = 0;
    uint32_t m_interruptMask = 0;
};

}  // namespace sim
