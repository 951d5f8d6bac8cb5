/*
 * Reads the node's register afresh on each request and keeps the outcome, so that a caller can
 * tell a failed read from a true 0.
 */
#include "modules/motion/TResource_Temperature.h"

#include "modules/motion/NodeReadings.h"

TResource_Temperature::TResource_Temperature(uint32_t identifier, int32_t number)
    : TResource_Base(identifier), m_number(number)
{
    SetName("0x%07X - Temperature%d resource", static_cast<unsigned>(identifier), static_cast<int>(number));
}

float TResource_Temperature::GetTemperature()
{
    uint8_t data[2] = {};
    m_readFailed = !ReadRegister(0x000, data, sizeof data);
    return TemperatureOfReading(data);
}
