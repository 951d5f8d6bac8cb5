/*
 * Checks the conversions between node bytes and readings: a fan percentage becomes one clamped
 * byte, and two bytes, low one first, become a fan speed or a temperature.
 */
#include <gtest/gtest.h>

#include <limits>

#include "modules/motion/NodeReadings.h"

namespace {

TEST(NodeReadingsTest, FanSpeedIsClampedThenTruncated)
{
    struct Case {
        float percent;
        uint8_t sent;
    };
    const Case cases[] = {
        {-5.0f, 0}, {0.0f, 0}, {0.9f, 0}, {42.0f, 42}, {99.9f, 99}, {100.0f, 100}, {150.0f, 100},
        {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.sent, FanSpeedByte(c.percent)) << c.percent;
    }
}

TEST(NodeReadingsTest, Readings)
{
    const uint8_t speed[2] = {0x10, 0x27};
    EXPECT_FLOAT_EQ(10000.0f, FanSpeedOfReading(speed));
    // Fan speeds are unsigned, so 0xFFFF reads as 65535, while the temperature bytes below are
    // signed tenths.
    const uint8_t high[2] = {0xFF, 0xFF};
    EXPECT_FLOAT_EQ(65535.0f, FanSpeedOfReading(high));
    const uint8_t warm[2] = {0xD5, 0x01};  // 469
    EXPECT_FLOAT_EQ(46.9f, TemperatureOfReading(warm));
    const uint8_t cold[2] = {0xCE, 0xFF};  // -50
    EXPECT_FLOAT_EQ(-5.0f, TemperatureOfReading(cold));
}

}  // namespace
