// Values of the fan and temperature resources as their nodes take and give them.
#pragma once

#include <cstdint>

// A fan speed in percent as the one byte the node takes: clamped to 0-100, then
// truncated. Not a number gives 0.
uint8_t FanSpeedByte(float percent);

// A fan's speed reading: little-endian uint16.
float FanSpeedOfReading(const uint8_t data[2]);

// A temperature reading: little-endian int16 in 0.1 degrees Celsius.
float TemperatureOfReading(const uint8_t data[2]);
