// Base of every simulated peripheral: a model that claims a window of physical
// addresses and answers 32-bit register reads and writes inside it.
#pragma once

#include <cstdint>

namespace sim {

class Peripheral {
public:
    Peripheral(const char* name, uint32_t base, uint32_t size) : m_name(name), m_base(base), m_size(size) {}
    virtual ~Peripheral() = default;
    Peripheral(const Peripheral&) = delete;
    Peripheral& operator=(const Peripheral&) = delete;

    virtual uint32_t Read(uint32_t offset) = 0;
    virtual void Write(uint32_t offset, uint32_t value) = 0;

    const char* Name() const { return m_name; }
    uint32_t Base() const { return m_base; }
    bool Claims(uint32_t address) const { return address >= m_base && address - m_base < m_size; }

private:
    const char* m_name;
    uint32_t m_base;
    uint32_t m_size;
};

}  // namespace sim
