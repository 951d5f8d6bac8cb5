// The line time by which dmxsend paces its frames and judges the rate it is asked for.
#include "host/DmxPacing.h"

#include <gtest/gtest.h>

namespace {

TEST(DmxPacingTest, FrameTimesAndRates)
{
    struct Case {
        uint32_t slots;
        double frameSeconds;  // 188 us of break and mark, then 44 us a character
        double maxRate;
    };
    const Case cases[] = {
        {512, 0.022760, 43.94},
        {24, 0.001288, 776.4},
        {31, 0.001596, 626.6},
        {1, 0.000276, 3623.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slots);
        EXPECT_NEAR(dmxpacing::FrameSeconds(c.slots), c.frameSeconds, 1e-9);
        EXPECT_NEAR(dmxpacing::MaxRate(c.slots), c.maxRate, 0.1);
    }
    // 44 frames a second of 512 slots fill the line: more than it carries.
    EXPECT_GT(44.0, dmxpacing::MaxRate(512));
    EXPECT_LT(30.0, dmxpacing::MaxRate(512));
}

TEST(DmxPacingTest, PeriodsNeverShorterThanTheFrame)
{
    EXPECT_DOUBLE_EQ(dmxpacing::Period(25, 512), 0.04);
    EXPECT_DOUBLE_EQ(dmxpacing::Period(0, 512), dmxpacing::FrameSeconds(512));
    EXPECT_DOUBLE_EQ(dmxpacing::Period(1000, 512), dmxpacing::FrameSeconds(512));
    EXPECT_DOUBLE_EQ(dmxpacing::Period(50, 24), 0.02);
}

}  // namespace
