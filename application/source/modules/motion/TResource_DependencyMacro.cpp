/*
 * Packs the macro's value and table entries into plain sends, little-endian, with nothing read
 * back.
 */
#include "modules/motion/TResource_DependencyMacro.h"

#include "modules/can/KDBus.h"

TResource_DependencyMacro::TResource_DependencyMacro(uint32_t nodeIdentifier) : TResource_Base(nodeIdentifier + Offset) {}

void TResource_DependencyMacro::SetValue(uint8_t value)
{
    if (Bus() != nullptr) Bus()->Send(m_identifier | 0x000, &value, 1);
}

void TResource_DependencyMacro::SetEntry(uint8_t index, uint32_t x, uint32_t y)
{
    // Beyond the table, the computed command would run into other registers. Index 9, the last,
    // goes to 0x002 + 18 = 0x014.
    if (index >= Entries || Bus() == nullptr) return;
    uint8_t data[8];
    for (int i = 0; i < 4; ++i) {
        data[i] = static_cast<uint8_t>(x >> (8 * i));
        data[4 + i] = static_cast<uint8_t>(y >> (8 * i));
    }
    Bus()->Send(m_identifier | (0x002 + 2u * index), data, sizeof data);
}
