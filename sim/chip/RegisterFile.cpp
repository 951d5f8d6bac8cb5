/*
 * A write replaces the value in the map but appends to the log, so earlier writes to the same
 * offset stay visible there.
 */
#include "sim/chip/RegisterFile.h"

namespace sim {

uint32_t RegisterFile::Read(uint32_t offset)
{
    return Written(offset);
}

void RegisterFile::Write(uint32_t offset, uint32_t value)
{
    m_values[offset] = value;
    m_log.emplace_back(offset, value);
}

uint32_t RegisterFile::Written(uint32_t offset) const
{
    auto found = m_values.find(offset);
    return found == m_values.end() ? 0 : found->second;
}

}  // namespace sim
