/*
 * Checks the generator against fixed numbers: the first values after several seeds, and the
 * extremes of a long run. The generator's state is shared by all calls, so each test seeds before
 * it compares, and the draws must run in the listed order, which braced initialisation guarantees.
 */
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

// The target's C library: the standard's example generator, as if seeded with 1.
TEST(RandomTest, GivesTheTargetLibrarySequenceWithinItsRange)
{
    rtos::SeedRandom(1);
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

// A seed starts the sequence of the library's srand anew.
TEST(RandomTest, SeedStartsTheLibrarySequenceOfThatSeed)
{
    struct Case {
        uint32_t seed;
        std::vector<int32_t> first;
    };
    const Case cases[] = {
        {1, {16838, 5758, 10113}},
        {2, {908, 22817, 10239}},
        {0, {0, 21468, 9988}},
        {123456789, {3536, 17195, 26824}},
    };
    for (const Case& c : cases) {
        // This draw moves the state on before seeding, so the expected values appear only if
        // SeedRandom discards what went before.
        rtos::Random();
        rtos::SeedRandom(c.seed);
        EXPECT_EQ(c.first, (std::vector<int32_t>{rtos::Random(), rtos::Random(), rtos::Random()})) << c.seed;
    }
}
