/*
 * Checks time values made of signed whole seconds and an unsigned fraction in units of 1/2^32 s.
 * The arithmetic cases need no clock; those on the fixture read the virtual clock from a task or
 * capture the console.
 */
#include "framework/tasks/TimeValue.h"

#include "tests/support/VirtualTimeFixture.h"

namespace {

struct SumCase {
    const char* name;
    TimeValue a;
    TimeValue b;
    TimeValue sum;
};

class TimeValueTest : public VirtualTimeFixture {};

}  // namespace

TEST(TimeValueArithmetic, SumsCarryExactlyOneSecondWhenTheFractionsWrap)
{
    // In the third case 0xFFFFFFFF + 0xFFFFFFFF = 0x1FFFFFFFE: one second carries and 0xFFFFFFFE
    // stays as the fraction.
    const SumCase cases[] = {
        {"no carry", {1, 1}, {2, 1}, {3, 2}},
        {"exactly 2^32", {1, 0x80000000u}, {0, 0x80000000u}, {2, 0}},
        {"above 2^32", {0, 0xFFFFFFFFu}, {0, 0xFFFFFFFFu}, {1, 0xFFFFFFFEu}},
        {"negative seconds", {-1, 0x80000000u}, {0, 0x80000000u}, {0, 0}},
    };
    for (const SumCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.sum, c.a + c.b);
        TimeValue inPlace = c.a;
        inPlace.add(c.b);
        EXPECT_EQ(c.sum, inPlace);
        // Subtraction has to borrow where the sum carried: {2, 0} less {0, 0x80000000} gives {1,
        // 0x80000000}.
        EXPECT_EQ(c.a, c.sum.subtract(c.b));
    }
}

TEST(TimeValueArithmetic, ComparisonsAreStrictAndSigned)
{
    EXPECT_FALSE(TimeValue(5, 7).isLaterThan(TimeValue(5, 7)));
    EXPECT_FALSE(TimeValue(5, 7).isEarlierThan(TimeValue(5, 7)));
    EXPECT_TRUE(TimeValue(5, 8).isLaterThan(TimeValue(5, 7)));
    // The fraction counts upward from negative seconds too, so {-1, 0xFFFFFFFF} lies just below
    // zero.
    EXPECT_TRUE(TimeValue(0, 0).isLaterThan(TimeValue(-1, 0xFFFFFFFFu)));
    EXPECT_TRUE(TimeValue(1, 0).isLaterThan(TimeValue(0, 0xFFFFFFFFu)));
    EXPECT_TRUE(TimeValue(-2, 0).isEarlierThan(TimeValue(-1, 0)));
}

TEST(TimeValueArithmetic, ToSecondsAddsTheFraction)
{
    EXPECT_FLOAT_EQ(2.5f, TimeValue(2, 0x80000000u).toSeconds());
    EXPECT_FLOAT_EQ(0.001f, TimeValue(0, TimeValue::FractionPerMillisecond).toSeconds());
}

TEST_F(TimeValueTest, ReadsTheVirtualClockAndRemainingIsNeverNegative)
{
    TimeValue readAt;
    // Starts negative, so the zero expected below can only come from remainingUntil(), asked at 3
    // s for a time at 2 s.
    TimeValue remainingPast(-1, 0);
    TimeValue remainingFuture;
    spawn("reader", 10, [&] {
        rtos::sleep(3);
        readAt.setNow();
        remainingPast = TimeValue::remainingUntil(TimeValue(2, 0));
        remainingFuture = TimeValue::remainingUntil(TimeValue(4, 0x40000000u));
    });
    rtos::emulation::RunForever();
    EXPECT_EQ(TimeValue(3, 0), readAt);
    EXPECT_EQ(TimeValue(0, 0), remainingPast);
    EXPECT_EQ(TimeValue(1, 0x40000000u), remainingFuture);
}

TEST_F(TimeValueTest, DumpPrintsSecondsAndFraction)
{
    TimeValue(12, 345).dump();
    EXPECT_EQ("dump:12 345\n", console());
}
