// Slot indices of the fixed-colour wheel: the integer part picks one of nine slots;
// anything outside them is the open slot, never a read beyond the table.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "modules/drivers/TModule_TOrb_Projection.h"

TEST(FixedColorSlotTest, IndexPicksTheSlotAndOutsideIsOpen)
{
    struct Case {
        float position;
        float expected;
    };
    const Case cases[] = {
        {0.0f, 0.0f},   {1.0f, 12.5f},  {3.7f, 37.5f}, {7.99f, 87.5f}, {8.0f, 0.0f},
        {8.5f, 0.0f},   {9.0f, 0.0f},   {-0.5f, 0.0f}, {-3.0f, 0.0f},  {1e20f, 0.0f},
        {-1e20f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TModule_TOrb_Projection_73916118::FixedColorSlot(c.position), c.expected) << c.position;
    }
}
