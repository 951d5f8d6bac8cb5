/*
 * Drives MotorMotion through its three ways of moving and compares the position after each tick
 * with worked values. Move() heads for a target at a given speed, Rotate() turns without a target,
 * and Follow() smooths a target that keeps changing; ApplyAxis() picks one of them from an effect
 * record. Speeds go in per second and act per tick of 10 ms. A speed record and a speed percentage
 * are set first, as they limit the later motion, and the endless state decides between wrapping
 * and clamping at the bounds.
 */
#include <gtest/gtest.h>

#include <vector>

#include "modules/motion/motor/MotorMotion.h"

namespace {

// An axis over 0 to 100 with a wrap period of 100; full speed is maxStep per tick.
MotorMotion Axis(double maxStep, double movingThreshold = 5.0, uint16_t settleTicks = 100)
{
    MotorSpeedRecord record;
    record.wrapPeriod = 100.0;
    // The scale is per second at 100 percent, and 100 ticks make a second, so the factor cancels
    // out: a maxStep of 0.2 gives a scale of 20 and 0.2 per tick.
    record.speedScale = maxStep * 100.0;
    record.settleTicks = settleTicks;
    record.movingThreshold = movingThreshold;
    record.speedDivisor = 16.0;
    MotorMotion motion;
    motion.SetSpeedRecord(record);
    motion.SetSpeedPercent(100.0f, false);
    return motion;
}

std::vector<double> Steps(MotorMotion& motion, int ticks)
{
    std::vector<double> positions;
    for (int i = 0; i < ticks; ++i) {
        motion.Step();
        positions.push_back(motion.Position());
    }
    return positions;
}

void ExpectPositions(const std::vector<double>& expected, const std::vector<double>& actual, const char* what)
{
    ASSERT_EQ(expected.size(), actual.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(expected[i], actual[i], 1e-12) << what << ", tick " << i + 1;
    }
}

TEST(MotorMotionTest, SpeedLimits)
{
    MotorSpeedRecord record;
    record.speedScale = 40.0;
    record.speedDivisor = 0.5;  // below 1: keeps 16
    MotorMotion motion;
    motion.SetSpeedRecord(record);
    motion.SetSpeedPercent(50.0f, false);
    EXPECT_DOUBLE_EQ(0.2, motion.MaxSpeed());  // 50 % of 40 per second, per tick of 10 ms
}

TEST(MotorMotionTest, MoveEndsOnTheTarget)
{
    struct Case {
        const char* what;
        double from;
        double to;
        bool shortcut;
        std::vector<double> positions;
    };
    // At 20 per second a tick covers 0.2. The last step is cut to what remains, 10.4 to 10.5, so
    // the position neither overshoots nor swings around the target.
    const Case cases[] = {
        {"up", 10.0, 10.5, false, {10.2, 10.4, 10.5, 10.5}},
        {"down", 10.5, 10.0, false, {10.3, 10.1, 10.0, 10.0}},
        {"already there", 10.0, 10.0, false, {10.0, 10.0}},
        // Without the shortcut an endless axis still goes the long way.
        {"long way", 99.5, 0.5, false, {99.3, 99.1}},
    };
    for (const Case& c : cases) {
        MotorMotion motion = Axis(0.2);
        motion.SetPosition(c.from);
        motion.Move(c.to, 20.0, c.shortcut);
        ExpectPositions(c.positions, Steps(motion, static_cast<int>(c.positions.size())), c.what);
    }
}

TEST(MotorMotionTest, MoveTheShortWayRoundAcrossTheWrap)
{
    MotorMotion motion = Axis(4.0);
    motion.SetPosition(95.0);
    // Move() returns the speed per tick: 400 per second is 4. The short way from 95 to 5 is +10,
    // so the second tick reaches 103, which wraps to 3.
    EXPECT_DOUBLE_EQ(4.0, motion.Move(5.0, 400.0, true));
    EXPECT_TRUE(motion.Endless());
    ExpectPositions({99.0, 3.0, 5.0, 5.0}, Steps(motion, 4), "up across 100");
    motion.Move(95.0, 400.0, true);
    ExpectPositions({1.0, 97.0, 95.0}, Steps(motion, 3), "down across 0");
}

TEST(MotorMotionTest, MoveFromAnEffectAxisRecord)
{
    MotorMotion motion = Axis(0.2);
    motion.SetPosition(10.0);
    // Because Axis() passed false to SetSpeedPercent(), a position record starts a Move; the
    // follow test below passes true and gets a Follow.
    EffectAxis axis;
    axis.mode = 2;
    axis.position = 10.5f;
    EXPECT_TRUE(motion.ApplyAxis(axis));
    EXPECT_EQ(MotorMotion::kMove, motion.Motion());
    // The target arrives as a float, so the end position is compared with the widened float value.
    ExpectPositions({10.2, 10.4, static_cast<double>(10.5f)}, Steps(motion, 3), "record");
    axis.mode = 1;  // neither position nor rotation: the motion stays
    axis.position = 50.0f;
    EXPECT_FALSE(motion.ApplyAxis(axis));
    EXPECT_EQ(static_cast<double>(10.5f), motion.Target());
}

TEST(MotorMotionTest, RotateWrapsAndIsLimited)
{
    MotorMotion motion = Axis(0.5);
    motion.SetPosition(99.5);
    EXPECT_DOUBLE_EQ(0.3, motion.Rotate(30.0));
    ExpectPositions({99.8, 0.1, 0.4}, Steps(motion, 3), "forwards");
    EXPECT_TRUE(motion.Endless());
    // The limit of 0.5 per tick applies to the magnitude and keeps the sign. The first step back
    // goes from 0.4 to -0.1, which wraps to 99.9.
    EXPECT_DOUBLE_EQ(-0.5, motion.Rotate(-1000.0));
    ExpectPositions({99.9, 99.4}, Steps(motion, 2), "backwards");

    // From a record: speed percent x speed scale x the record's speed / 10000 per second.
    EffectAxis axis;
    axis.mode = 3;
    // 100 x 50 x 40 / 10000 = 20 per second, or 0.2 per tick.
    axis.speed = 40.0f;
    EXPECT_TRUE(motion.ApplyAxis(axis));
    EXPECT_DOUBLE_EQ(0.2, motion.Speed());
    axis.speed = 0.0f;
    EXPECT_FALSE(motion.ApplyAxis(axis));
}

TEST(MotorMotionTest, FollowSmoothsSmallTargetSteps)
{
    MotorMotion motion = Axis(10.0);
    motion.SetSpeedPercent(100.0f, true);
    EffectAxis axis;
    axis.mode = 2;
    axis.position = 1.0f;
    EXPECT_TRUE(motion.ApplyAxis(axis));
    EXPECT_EQ(MotorMotion::kFollow, motion.Motion());
    // The first tick averages one sample of 1 with seven of 0, giving 0.125, and covers 1/16 of
    // that: 0.0078125. On the second the average is 0.25, and (0.25 - 0.0078125) / 16 is added.
    std::vector<double> positions = Steps(motion, 3);
    // Repeating the current target returns false; a new target returns true.
    EXPECT_FALSE(motion.Follow(1.0, false));
    EXPECT_TRUE(motion.Follow(2.0, false));
    for (double p : Steps(motion, 5)) {
        positions.push_back(p);
    }
    // The 8-sample average of the targets, followed with a lag of 1/16 per tick.
    ExpectPositions({0.0078125, 0.02294921875, 0.044952392578125, 0.08120536804199219, 0.13081753253936768,
                     0.1929539367556572, 0.2668318157084286, 0.35171732722665183},
                    positions, "follow");
    EXPECT_FALSE(motion.Moving());
}

TEST(MotorMotionTest, FollowTracksAJumpAtFullSpeed)
{
    MotorMotion motion = Axis(0.5, 1.0);
    // The jump of 10 is well above the moving threshold of 1, so the axis goes at its full 0.5 per
    // tick instead of by the slow filter steps.
    motion.Follow(10.0, false);
    ExpectPositions({0.5, 1.0, 1.5, 2.0}, Steps(motion, 4), "jump");
    EXPECT_TRUE(motion.DirectTracking());
    // A small change ends the direct tracking.
    motion.Follow(10.5, false);
    motion.Step();
    EXPECT_FALSE(motion.DirectTracking());
}

TEST(MotorMotionTest, FollowIntervalsSetTheSmoothing)
{
    struct Case {
        int interval;
        double average;
        uint16_t period;
    };
    const Case cases[] = {
        {2, 2.0, 1},
        {20, 20.0, 10},
        {7, 7.0, 3},
    };
    for (const Case& c : cases) {
        MotorMotion motion = Axis(10.0, 5.0, 1000);
        double target = 0.0;
        // Sixty equal intervals let the interval average settle exactly on the spacing of the
        // changes. The position filter then takes half of it, truncated: 7 ticks give 3.
        for (int change = 0; change < 60; ++change) {
            target += 0.1;
            motion.Follow(target, false);
            Steps(motion, c.interval);
        }
        EXPECT_DOUBLE_EQ(c.average, motion.IntervalFilter().Average()) << "every " << c.interval << " ticks";
        EXPECT_EQ(c.period, motion.PositionFilter().Period()) << "every " << c.interval << " ticks";
        EXPECT_FALSE(motion.DirectTracking());
    }
}

TEST(MotorMotionTest, FollowTracksATargetStillForTwoSettlePeriods)
{
    MotorMotion motion = Axis(10.0, 5.0, 10);
    motion.Follow(1.0, false);
    Steps(motion, 10);
    EXPECT_TRUE(motion.Arrived());
    EXPECT_FALSE(motion.Settled());
    motion.Follow(2.0, false);
    // The settle time is 10 ticks, so nine steps after the new target are one too few and the
    // tenth settles the axis.
    Steps(motion, 9);
    EXPECT_FALSE(motion.Settled());
    motion.Step();
    EXPECT_TRUE(motion.Settled());
    EXPECT_TRUE(motion.DirectTracking());
    motion.Step();
    EXPECT_DOUBLE_EQ(2.0, motion.Position());  // the rest at once, well within full speed
}

TEST(MotorMotionTest, EndlessFollowAcrossTheWrap)
{
    MotorMotion motion = Axis(10.0, 5.0);
    motion.SetPosition(98.0);
    motion.Follow(98.0, true);
    // Twenty steps fill the whole 8-sample history with 98 before the target crosses the wrap.
    Steps(motion, 20);
    // 98 to 1 is a step of +3 the short way: the history moves with it.
    motion.Follow(1.0, true);
    motion.Step();
    // The seven old samples of 98 are moved by one period to -2, so the average is -13 / 8 =
    // -1.625, the same place as 98.375. Unmoved, they would pull the axis back down through the
    // whole range.
    EXPECT_DOUBLE_EQ((7 * -2.0 + 1.0) / 8, motion.PositionFilter().Average());
    EXPECT_GT(motion.Position(), 98.0);
    for (int i = 0; i < 400; ++i) {
        motion.Step();
    }
    EXPECT_NEAR(1.0, motion.Position(), 1e-9);
}

TEST(MotorMotionTest, BoundWrapsOnlyAnEndlessAxis)
{
    MotorMotion motion = Axis(1.0);
    motion.SetBounds(0.0, 100.0);
    EXPECT_DOUBLE_EQ(100.0, motion.Bound(115.0));
    EXPECT_DOUBLE_EQ(0.0, motion.Bound(-5.0));
    // Follow() with true makes the axis endless, which changes the result of Bound() for the same
    // inputs: -5 becomes 95 and 115 becomes 15.
    motion.Follow(50.0, true);
    EXPECT_DOUBLE_EQ(95.0, motion.Bound(-5.0));
    EXPECT_DOUBLE_EQ(15.0, motion.Bound(115.0));
}

TEST(MotorMotionTest, EndlessWithoutAWrapPeriodClamps)
{
    MotorSpeedRecord record;
    record.wrapPeriod = 0.0;
    record.speedScale = 1000.0;
    record.movingThreshold = 1.0;
    MotorMotion motion;
    motion.SetSpeedRecord(record);
    motion.SetSpeedPercent(100.0f, false);
    // The endless flag needs a period to wrap by. With a period of 0 the move towards -50 stops at
    // 0 instead of going round.
    motion.Follow(150.0, true);
    ExpectPositions({10.0, 20.0}, Steps(motion, 2), "follow");
    motion.Move(-50.0, 1000.0, true);
    ExpectPositions({10.0, 0.0, 0.0}, Steps(motion, 3), "move");
    motion.Rotate(1000.0);
    ExpectPositions({10.0}, Steps(motion, 1), "rotate");
}

TEST(MotorMotionTest, FollowAfterRotationStartsDirect)
{
    MotorMotion motion = Axis(0.5);
    motion.SetPosition(90.0);
    motion.Rotate(50.0);
    Steps(motion, 30);  // 90 + 15 wraps to 5
    EXPECT_NEAR(5.0, motion.Position(), 1e-9);
    // Taken from 5 without regard to the wrap, the way to 95 would be 90 units, or 180 ticks at
    // 0.5 per tick.
    motion.Follow(95.0, false);
    // The rotation left the axis endless for one more tick: the position is taken to
    // the period next to the target (105, clamped to 100) and tracked directly.
    ExpectPositions({100.0, 99.5, 99.0}, Steps(motion, 3), "direct");
    EXPECT_FALSE(motion.Endless());
    EXPECT_TRUE(motion.DirectTracking());
}

}  // namespace
