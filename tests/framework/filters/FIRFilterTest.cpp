/*
 * Checks the weighted sum of FIRFilter and the mean of RunningAverageFilter through their common
 * interface, fed with a rising ramp so that the results can be worked out by hand.
 */
#include <gtest/gtest.h>

#include "framework/filters/FIRFilter.h"
#include "framework/filters/RunningAverageFilter.h"

namespace {

// Feeds 1, 2, 3, ... and returns the output after the last sample.
float feed(GeneralFilterInterface& filter, int samples)
{
    for (int i = 1; i <= samples; ++i) {
        filter.add(static_cast<float>(i));
    }
    return filter.output();
}

TEST(FIRFilterTest, CoefficientsWeighNewestOldestAndTheOneBeforeNewest)
{
    struct Case {
        float coefficients[3];
        float expected;  // after the samples 1 to 5: newest 5, oldest 3, before newest 4
    };
    // The first three rows show which sample each coefficient weighs. The last one mixes them: 2.5
    // + 0.75 + 8 = 11.25.
    const Case cases[] = {
        {{1.0f, 0.0f, 0.0f}, 5.0f},
        {{0.0f, 1.0f, 0.0f}, 3.0f},
        {{0.0f, 0.0f, 1.0f}, 4.0f},
        {{0.5f, 0.25f, 2.0f}, 0.5f * 5 + 0.25f * 3 + 2.0f * 4},
    };
    for (const Case& c : cases) {
        FIRFilter filter(c.coefficients, 3);
        EXPECT_FLOAT_EQ(c.expected, feed(filter, 5));
    }
}

TEST(FIRFilterTest, OutputIsZeroUntilFull)
{
    const float coefficients[] = {1.0f, 1.0f, 1.0f};
    FIRFilter filter(coefficients, 3);
    EXPECT_EQ(3u, filter.length());
    // Samples 1 and 2 would sum to 3, but a filter of length 3 holds back its output until the
    // third.
    EXPECT_FLOAT_EQ(0.0f, feed(filter, 2));
    EXPECT_FALSE(filter.isFull());
    filter.add(3.0f);
    EXPECT_TRUE(filter.isFull());
    EXPECT_FLOAT_EQ(6.0f, filter.output());
}

TEST(FIRFilterTest, RunningAverageIsTheMeanOfTheLastSamples)
{
    RunningAverageFilter filter(4);
    EXPECT_EQ(4u, filter.length());
    EXPECT_FLOAT_EQ(0.0f, feed(filter, 3));
    filter.add(4.0f);
    // The fourth sample fills the window: (1 + 2 + 3 + 4) / 4 = 2.5. The next one pushes out the
    // 1, giving 19 / 4.
    EXPECT_FLOAT_EQ(2.5f, filter.output());
    filter.add(10.0f);  // 2, 3, 4, 10
    EXPECT_FLOAT_EQ(4.75f, filter.output());
}

}  // namespace
