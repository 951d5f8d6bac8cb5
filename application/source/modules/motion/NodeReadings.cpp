/*
 * Converts between floats and the raw bytes of fan and temperature nodes.
 */
#include "modules/motion/NodeReadings.h"

uint8_t FanSpeedByte(float percent)
{
    // Written as a negation because a NaN fails every comparison and so lands here too.
    if (!(percent > 0.0f)) {
        return 0;
    }
    if (percent > 100.0f) {
        return 100;
    }
    return static_cast<uint8_t>(percent);
}

float FanSpeedOfReading(const uint8_t data[2])
{
    return static_cast<float>(static_cast<uint16_t>(data[0] | (data[1] << 8)));
}

float TemperatureOfReading(const uint8_t data[2])
{
    // The int16 cast restores the sign: bytes 9C FF are -100, so -10.0.
    return static_cast<float>(static_cast<int16_t>(data[0] | (data[1] << 8)) / 10.0);
}
