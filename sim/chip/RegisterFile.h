// A peripheral whose registers only keep what was written (interrupt controller,
// timers, watchdog, SPI): enough for start-up code that configures and never reads
// back behaviour. Every write is also logged so tests can check the sequence.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "sim/chip/Peripheral.h"

namespace sim {

class RegisterFile : public Peripheral {
public:
    using Peripheral::Peripheral;

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

    // The last value written at an offset (0 when never written).
    uint32_t Written(uint32_t offset) const;
    const std::vector<std::pair<uint32_t, uint32_t>>& Log() const { return m_log; }

private:
    std::map<uint32_t, uint32_t> m_values;
    std::vector<std::pair<uint32_t, uint32_t>> m_log;
};

}  // namespace sim
