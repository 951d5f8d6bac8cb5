#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "modules/motion/motor/MotorRange.h"
#include "modules/motion/motor/TMotorConverter.h"

namespace {

TEST(MotorRangeTest, WrapOrClamp)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        double period;
        bool endless;
        double expected;
    };
    const Case cases[] = {
        {50.0, 100.0, false, 50.0},
        {150.0, 100.0, false, 100.0},
        {-1.0, 100.0, false, 0.0},
        {150.0, 100.0, true, 50.0},
        {-1.0, 100.0, true, 99.0},
        {100.0, 100.0, true, 100.0},  // the bounds themselves stay
        {0.0, 100.0, true, 0.0},
        {350.0, 100.0, true, 50.0},
        {1.0e12 + 25.0, 100.0, true, 25.0},  // far out: the remainder at once
        // No whole number of periods to take off: clamped.
        {150.0, 0.0, true, 100.0},
        {-5.0, -100.0, true, 0.0},
        {inf, 100.0, true, 100.0},
        {-inf, 100.0, true, 0.0},
        {150.0, 360.0, true, 100.0},  // 150 - 360 is below the bounds: no period fits
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(c.expected, WrapOrClamp(c.value, 0.0, 100.0, c.period, c.endless))
            << c.value << " by " << c.period << (c.endless ? " endless" : "");
    }
    EXPECT_TRUE(std::isnan(WrapOrClamp(std::nan(""), 0.0, 100.0, 100.0, true)));
}

TEST(MotorRangeTest, LinearMapping)
{
    MotorRange range;
    range.inputMinimum = 0.0;
    range.inputMaximum = 100.0;
    range.outputMinimum = -270.0;
    range.outputMaximum = 270.0;
    EXPECT_DOUBLE_EQ(0.0, range.Map(50.0, 100.0, false));
    EXPECT_DOUBLE_EQ(-270.0, range.Map(-10.0, 100.0, false));  // clamped on the way in
    EXPECT_DOUBLE_EQ(270.0, range.Map(100.0, 100.0, false));
    EXPECT_DOUBLE_EQ(-270.0 + 540.0 * 0.1, range.Map(110.0, 100.0, true));  // wrapped on the way in
}

TEST(MotorRangeTest, ConverterReplacesTheLinearMapping)
{
    const double entries[] = {0.0, 1000.0, 5000.0};
    TMotorConverter_Table table;
    table.Init(0.0, 100.0, entries, 3);
    MotorRange range;
    range.outputMinimum = 0.0;
    range.outputMaximum = 4000.0;
    range.converter = &table;
    EXPECT_DOUBLE_EQ(500.0, range.Map(25.0, 100.0, false));
    EXPECT_DOUBLE_EQ(4000.0, range.Map(90.0, 100.0, false));  // 4200 clamped to the output bounds
}

}  // namespace
