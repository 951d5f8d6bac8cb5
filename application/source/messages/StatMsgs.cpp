/*
 * Keeps DMX slot access inside the 50-byte array and derives a sensor's default temperature from
 * its range: -50 to 150 gives 0.0.
 */
#include "messages/StatMsgs.h"

#include <algorithm>
#include <cstring>

void DmxLiveStatMsg::setData(const uint8_t* values, uint32_t count)
{
    std::memcpy(m_values, values, std::min(count, SlotCount));
}

uint8_t DmxLiveStatMsg::getValue(uint32_t index) const
{
    return index < SlotCount ? m_values[index] : 0;
}

void TempStatMsg::afterDefault()
{
    sensor.temperature = sensor.rangeLow > 0.0f ? sensor.rangeLow : std::min(0.0f, sensor.rangeHigh);
}
