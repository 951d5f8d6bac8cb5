#include <gtest/gtest.h>

#include "modules/motion/motor/MovingAverage8.h"

namespace {

TEST(MovingAverage8Test, NewAndReset)
{
    MovingAverage8 filter;
    EXPECT_DOUBLE_EQ(0.0, filter.Average());
    EXPECT_EQ(1, filter.Period());
    filter.Reset(5.0);
    EXPECT_DOUBLE_EQ(5.0, filter.Average());
}

TEST(MovingAverage8Test, AveragesTheLastEightSamples)
{
    MovingAverage8 filter;
    filter.Push(8.0);
    EXPECT_DOUBLE_EQ(1.0, filter.Average());  // one sample among seven zeros
    for (int i = 1; i <= 10; ++i) {
        filter.Push(i);
    }
    EXPECT_DOUBLE_EQ((3 + 4 + 5 + 6 + 7 + 8 + 9 + 10) / 8.0, filter.Average());
}

TEST(MovingAverage8Test, EightEqualSamplesGiveTheirValueWhateverCameBefore)
{
    MovingAverage8 filter;
    filter.Reset(-1000.0);
    filter.Push(123.0);
    filter.Push(-7.5);
    for (int i = 0; i < 8; ++i) {
        filter.Push(2.5);
    }
    EXPECT_DOUBLE_EQ(2.5, filter.Average());
}

TEST(MovingAverage8Test, PeriodTakesEveryPthPushFromTheFirst)
{
    MovingAverage8 filter;
    filter.SetPeriod(3);
    // Pushes 1, 4, 7, ... are taken: they carry 8.0, the others 800.0.
    for (int push = 1; push <= 22; ++push) {
        filter.Push((push - 1) % 3 == 0 ? 8.0 : 800.0);
    }
    EXPECT_DOUBLE_EQ(8.0, filter.Average());  // the eight pushes 1, 4, ... 22
}

TEST(MovingAverage8Test, NewPeriodActsAfterTheNextAcceptedSample)
{
    MovingAverage8 filter;
    filter.SetPeriod(4);
    filter.Push(8.0);   // accepted, countdown 4
    filter.SetPeriod(1);
    filter.Push(80.0);  // ignored: the countdown of the old period runs out first
    filter.Push(80.0);
    filter.Push(80.0);
    EXPECT_DOUBLE_EQ(1.0, filter.Average());
    filter.Push(16.0);  // accepted; from now on every push
    filter.Push(16.0);
    EXPECT_DOUBLE_EQ((8.0 + 16.0 + 16.0) / 8.0, filter.Average());
}

TEST(MovingAverage8Test, PeriodZeroIsOne)
{
    MovingAverage8 filter;
    filter.SetPeriod(0);
    EXPECT_EQ(1, filter.Period());
    filter.Push(8.0);
    filter.Push(8.0);
    EXPECT_DOUBLE_EQ(2.0, filter.Average());
}

TEST(MovingAverage8Test, RunningSumIsNeverRecomputed)
{
    // 1.0 is below the rounding step of 1e17: the seven pushes of 1.0 do not change the
    // sum, and when 1e17 leaves the ring the sum keeps only the last 1.0.
    MovingAverage8 filter;
    filter.Push(1.0e17);
    for (int i = 0; i < 8; ++i) {
        filter.Push(1.0);
    }
    EXPECT_DOUBLE_EQ(1.0 / 8.0, filter.Average());
}

TEST(MovingAverage8Test, ShiftMovesTheHistory)
{
    MovingAverage8 filter;
    filter.Reset(10.0);
    filter.Shift(360.0);
    EXPECT_DOUBLE_EQ(370.0, filter.Average());
    // The shifted samples leave the sum as they entered it.
    for (int i = 0; i < 8; ++i) {
        filter.Push(1.0);
    }
    EXPECT_DOUBLE_EQ(1.0, filter.Average());
}

}  // namespace
