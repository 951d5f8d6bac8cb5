// The reset controller and the shutdown controller. A write of the reset control
// register with the key and the processor-reset bit resets the controller: the
// request goes to the kernel emulation (the host program then restarts the firmware
// with its state kept). Every register write is logged, so tests can read the words
// that a reset or a shutdown wrote.
#pragma once

#include <utility>
#include <vector>

#include "sim/chip/Peripheral.h"

namespace sim {

using RegisterWrite = std::pair<uint32_t, uint32_t>;  // offset, value

class ResetController : public Peripheral {
public:
    ResetController();

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

    const std::vector<RegisterWrite>& Log() const { return m_log; }
    // Keyed control writes, with the reset bits they carried.
    const std::vector<uint32_t>& Resets() const { return m_resets; }
    uint32_t Mode() const { return m_mode; }

private:
    uint32_t m_mode = 0;
    std::vector<RegisterWrite> m_log;
    std::vector<uint32_t> m_resets;
};

class ShutdownController : public Peripheral {
public:
    ShutdownController();

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

    const std::vector<RegisterWrite>& Log() const { return m_log; }
    bool PoweredOff() const { return m_poweredOff; }

private:
    uint32_t m_mode = 0;
    bool m_poweredOff = false;
    std::vector<RegisterWrite> m_log;
};

}  // namespace sim
