#include "platform/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

// The target's C library: the standard's example generator, never seeded.
TEST(RandomTest, GivesTheTargetLibrarySequenceWithinItsRange)
{
    const std::vector<int32_t> first{rtos::Random(), rtos::Random(), rtos::Random(), rtos::Random(), rtos::Random()};
    EXPECT_EQ((std::vector<int32_t>{16838, 5758, 10113, 17515, 31051}), first);
    int32_t lowest = rtos::RandomMax;
    int32_t highest = 0;
    for (int i = 0; i < 200000; ++i) {
        const int32_t value = rtos::Random();
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    EXPECT_EQ(0, lowest);
    EXPECT_EQ(32767, highest);
}
