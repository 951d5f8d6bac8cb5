/*
 * Runs a motor resource through single ticks on the simulated bus and checks its motion and the
 * frames it sends. A test builds its motor inside inTask(), usually claims, configures and enables
 * it with configure(), gives it a position and an effect axis, and calls Tick(false) by hand in
 * place of the motor task. The motor is gone when the block ends, so values needed later are
 * copied out first. Frames are looked up after runFor() has let the bus deliver them, under the
 * motor's identifier combined with a command.
 */
#include "modules/motion/TResource_Motor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "tests/modules/motion/MotionFixture.h"

namespace {

// The low 12 bits are clear, so a command can be put in with |, such as 0x010 for a set-point.
constexpr uint32_t kPan = 0xC010000;  // motor 1 of the bridge

class TResource_MotorTest : public MotionFixture {
protected:
    // The nodes aren't created here; the tests build their own motors at kPan.
    void SetUp() override
    {
        MotionFixture::SetUp();
        fit("wash");
    }

    // The set-points of the pan motor on the bus, in 48.16 steps.
    std::vector<int64_t> setpoints()
    {
        // Gives the queued frames time to reach the log. A whole step counts 65536 in the result,
        // so 10.2 steps read as 668467.
        runFor(0.05);
        std::vector<int64_t> values;
        for (const Logged& logged : framesWithId(kPan | 0x010)) values.push_back(setpointOf(logged.frame));
        return values;
    }
};

// A driver's change in progress: the motor task only counts the ticks it misses.
struct HeldMotor : TResource_Motor {
    using TResource_Motor::TResource_Motor;
    void Hold() { hold.emplace(*this); }
    void Let() { hold.reset(); }
    // The motor is suspended while this guard exists. As a member of the derived class it is
    // destroyed before the TResource_Motor part, so it never outlasts the motor it refers to.
    std::optional<Suspended> hold;
};

TEST_F(TResource_MotorTest, MoveFollowAndRotateTickByTick)
{
    struct Case {
        const char* name;
        double scale;
        bool direct;
        double start;
        EffectAxis axis;
        std::vector<double> positions;
    };
    EffectAxis rotate;
    rotate.mode = 3;
    rotate.speed = 50.0f;  // 100 % x 20 x 50 / 10000 = 0.1 per tick
    // With scale 20 a tick covers at most 20 / 100 = 0.2, so the move goes to 10.2 and 10.4, then
    // only 0.1 further to land on 10.5. The rotation takes 99.95 to 100.05, which wraps to 0.05.
    const Case cases[] = {
        {"move", 20.0, false, 10.0, positionRecord(10.5f), {10.2, 10.4, 10.5, 10.5}},
        // A jump beyond the moving threshold is tracked at exactly vmax per tick.
        {"follow", 200.0, true, 10.0, positionRecord(50.0f), {12.0, 14.0, 16.0, 18.0, 20.0}},
        // Endless: wraps into 0 to 100 by the period.
        {"rotate", 20.0, false, 99.85, rotate, {99.95, 0.05, 0.15, 0.25}},
    };
    for (const Case& c : cases) {
        std::vector<double> seen;
        ASSERT_TRUE(inTask([&] {
            TResource_Motor motor(kPan, 1);
            configure(&motor, c.scale, c.direct);
            motor.SetPosition(c.start);
            motor.ApplyEffectAxis(c.axis);
            EXPECT_EQ(motor.MovingHold(), 3) << c.name;
            for (size_t i = 0; i < c.positions.size(); ++i) {
                motor.Tick(false);
                seen.push_back(motor.Motion().Position());
            }
        })) << c.name;
        ASSERT_EQ(seen.size(), c.positions.size());
        for (size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], c.positions[i], 1e-9) << c.name << " tick " << i;
    }
}

TEST_F(TResource_MotorTest, SetpointsAreAveragedWithThePreviousTick)
{
    ASSERT_TRUE(inTask([&] {
        TResource_Motor motor(kPan, 1);
        configure(&motor);
        motor.SetPosition(10.0);
        motor.ApplyEffectAxis(positionRecord(10.5f));
        // The second frame is the mean of 10.2 and 10.4: 10.3 x 65536 = 675020.8, cut to 675020.
        // The fourth tick doesn't move, so its frame reaches 10.5 exactly.
        for (int i = 0; i < 4; ++i) motor.Tick(false);
    }));
    // 10.2, 10.4, 10.5, 10.5 x 65536; the first frame is not halved towards 0.
    EXPECT_EQ(setpoints(), (std::vector<int64_t>{668467, 675020, 684851, 688128}));
}

TEST_F(TResource_MotorTest, EndlessSetpointsTakeTheShortWayRound)
{
    ASSERT_TRUE(inTask([&] {
        TResource_Motor motor(kPan, 1);
        configure(&motor);
        motor.SetPosition(99.85);
        EffectAxis rotate;
        rotate.mode = 3;
        rotate.speed = 50.0f;
        motor.ApplyEffectAxis(rotate);
        for (int i = 0; i < 3; ++i) motor.Tick(false);
    }));
    const std::vector<int64_t> sent = setpoints();
    ASSERT_EQ(sent.size(), 3u);
    // 99.95, then 0.05 averaged across the wrap (0.0, the wrap point, not 50.0), then 0.1.
    EXPECT_NEAR(sent[0], 6550323, 1);
    // Across the wrap 99.95 counts as -0.05, which meets 0.05 at 0. The tolerance of 1/65536 step
    // allows for rounding, but not for a result just below 100.
    EXPECT_NEAR(sent[1], 0, 1);
    EXPECT_NEAR(sent[2], 6553, 1);
    const std::vector<Logged> frames = framesWithId(kPan | 0x010);
    EXPECT_EQ(frames[0].frame.data[6], 1);  // the endless bit of the control word
    EXPECT_EQ(frames[0].frame.length, 8);
}

TEST_F(TResource_MotorTest, NegativeHalfStepIsSentAsTwosComplement)
{
    ASSERT_TRUE(inTask([&] {
        TResource_Motor motor(kPan, 1);
        motor.SetClaimed(true);
        // Maps 0 to 100 onto -50 to 50, so position 49.5 comes out as -0.5.
        MotorAxisScaling scaling{0.0, 100.0, -50.0, 50.0};
        MotorDriveRecord drive{-50.0, 50.0, 10.0, 20.0, 100.0, 0.0};
        motor.Configure(MotorSpeedRecord{}, scaling, MotorProfileRecord{}, drive, MotorRangeFunctionRecord{},
                        MotorSpeedPercent{}, nullptr);
        motor.Enable();
        motor.SetPosition(49.5);
        motor.Tick(false);
        EXPECT_DOUBLE_EQ(motor.FinalPosition(), -0.5);
    }));
    runFor(0.05);
    const std::vector<Logged> frames = framesWithId(kPan | 0x010);
    ASSERT_EQ(frames.size(), 1u);
    // The whole part is rounded down to -1 and the fraction counts up from there: -1 + 0x8000 /
    // 65536 = -0.5. Cut towards zero, the whole part would be 0 and the sign lost.
    const uint8_t expected[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x80};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(frames[0].frame.data[i], expected[i]) << i;
}

TEST_F(TResource_MotorTest, MissedTicksAreCaughtUpAfterASuspension)
{
    std::vector<double> positions;
    ASSERT_TRUE(inTask([&] {
        HeldMotor motor(kPan, 1);
        configure(&motor);
        motor.SetPosition(10.0);
        motor.ApplyEffectAxis(positionRecord(20.0f));
        motor.Hold();
        motor.Tick(false);
        motor.Tick(false);
        positions.push_back(motor.Motion().Position());
        EXPECT_EQ(motor.MissedTicks(), 2);
        motor.Let();
        // The first tick after the release runs three steps, the two missed and its own, which
        // brings the count back to 0.
        motor.Tick(false);
        positions.push_back(motor.Motion().Position());
        EXPECT_EQ(motor.MissedTicks(), 0);
    }));
    EXPECT_NEAR(positions[0], 10.0, 1e-12);
    EXPECT_NEAR(positions[1], 10.6, 1e-9);  // three motion steps of 0.2
    EXPECT_EQ(setpoints().size(), 3u);       // and three set-points
}

TEST_F(TResource_MotorTest, UnclaimedStoppedOrFrozenMotorsSendNothing)
{
    ASSERT_TRUE(inTask([&] {
        TResource_Motor motor(kPan, 1);
        motor.SetPosition(10.0);
        motor.Tick(false);  // not claimed
        motor.RequestStatus();
        configure(&motor);
        motor.Freeze();
        motor.Tick(false);
        // Unfrozen first, so that the silence of the next tick is down to Disable() and not to the
        // freeze.
        motor.Unfreeze();
        motor.Disable();
        motor.Tick(false);
        motor.RequestStatus();
    }));
    runFor(0.05);
    EXPECT_TRUE(framesWithId(kPan | 0x010).empty());
    EXPECT_TRUE(framesWithId(kPan | 0x06E).empty());
}

TEST_F(TResource_MotorTest, WatchdogMarksASilentNodeAfter500Ticks)
{
    ASSERT_TRUE(inTask([&] {
        TResource_Motor motor(kPan, 1);
        // The motor is neither claimed nor enabled, so silent ticks count regardless of both.
        // After 500 the status is still unchanged; the 501st sets it.
        for (int i = 0; i < 500; ++i) motor.Tick(false);
        EXPECT_EQ(motor.GetStatus(), 0xFFFF);
        motor.Tick(false);
        EXPECT_EQ(motor.GetStatus(), 0x10);
    }));
}

TEST_F(TResource_MotorTest, ConfigurationWritesTheNodeRegisters)
{
    ASSERT_TRUE(inTask([&] {
        TResource_Motor motor(kPan, 1);
        // Set before Configure(), whose register values depend on it: positions get 1 added and
        // are multiplied by 100, and the drive values 10 and 20 are multiplied by 2 and 3.
        motor.SetCalibration(MotorCalibration{1.0, 100.0, 2.0, 3.0});
        MotorProfileRecord profile;
        profile.first = 7;
        profile.values[0] = 0.5f;
        profile.values[2] = 1.5f;
        profile.word = 0x1234;
        profile.last[0] = 1;
        profile.last[2] = 3;
        MotorDriveRecord drive{-1.5, 9.0, 10.0, 20.0, 4.0, 5.0};
        motor.SetClaimed(true);
        motor.Configure(MotorSpeedRecord{}, MotorAxisScaling{}, profile, drive, MotorRangeFunctionRecord{},
                        MotorSpeedPercent{}, nullptr);
        EXPECT_TRUE(motor.SetRunCode());
    }));
    runFor(0.05);
    struct Case {
        uint32_t command;
        std::vector<uint8_t> data;
    };
    // Values go out low byte first, negative ones as two's complement. The profile values don't
    // share one factor: 0.5 becomes 5000 at 0x034, but 1.5 becomes 15 at 0x036.
    const Case cases[] = {
        {0x000, {100, 0, 0x9A, 0x02}},                 // 100 ticks per second, 666
        {0x020, {0xCE, 0xFF, 0xFF, 0xFF, 0xE8, 0x03, 0, 0}},  // (-1.5 + 1) x 100 = -50, (9 + 1) x 100
        {0x022, {20, 0, 0, 0, 60, 0, 0, 0}},
        {0x024, {0x90, 0x01, 0, 0, 0, 0}},              // 400 steps
        {0x04E, {10, 0, 0, 0}},
        {0x032, {7, 1, 0, 3}},
        {0x034, {0x88, 0x13, 0, 0, 0, 0}},              // 0.5 x 10000
        {0x036, {15, 0, 0, 0, 0, 0, 0x34, 0x12}},
        {0x04A, {0xFF}},
        {0x002, {1}},
    };
    for (const Case& c : cases) {
        const std::vector<Logged> frames = framesWithId(kPan | c.command);
        ASSERT_FALSE(frames.empty()) << std::hex << c.command;
        // The last frame is taken, since a command may appear more than once. Its length is
        // compared along with its bytes.
        const sim::BusFrame& frame = frames.back().frame;
        EXPECT_EQ(std::vector<uint8_t>(frame.data, frame.data + frame.length), c.data) << std::hex << c.command;
    }
    EXPECT_FALSE(framesWithId(kPan | 0x03F).empty());  // the configuration trigger
    EXPECT_FALSE(framesWithId(kPan | 0x04D).empty());  // the run-code trigger
}

// The global maximum speed limits the step of every motion, whatever the driver
// configures afterwards; out-of-range values are clamped, not a number is ignored.
TEST_F(TResource_MotorTest, GlobalMaximumSpeedLimitsTheMotion)
{
    struct Case {
        float maxSpeed;
        double step;  // per tick, the driver asking for 0.2
    };
    // 250 is held to 100 and -5 to 0, which stops the motion; NaN leaves the step at 0.2.
    const Case cases[] = {{100.0f, 0.2}, {50.0f, 0.1}, {250.0f, 0.2}, {-5.0f, 0.0}, {std::nanf(""), 0.2}};
    for (const Case& c : cases) {
        double step = -1.0;
        double reconfigured = -1.0;
        ASSERT_TRUE(inTask([&] {
            TResource_Motor motor(kPan, 1);
            configure(&motor);
            motor.SetGlobalValues(c.maxSpeed, 1);
            EXPECT_EQ(motor.GlobalBlackOut(), 1);
            motor.SetPosition(10.0);
            motor.ApplyEffectAxis(positionRecord(50.0f));
            motor.Tick(false);
            step = motor.Motion().Position() - 10.0;
            // This asks for 0.2 again, and the global limit has to survive it: at 50 % MaxSpeed()
            // still reads 0.1.
            configure(&motor);
            reconfigured = motor.Motion().MaxSpeed();
        })) << c.maxSpeed;
        EXPECT_NEAR(step, c.step, 1e-6) << c.maxSpeed;
        EXPECT_NEAR(reconfigured, c.step, 1e-6) << c.maxSpeed << " after a new configuration";
    }
}

// Adjust mode and value go to registers 0x030 and 0x084 as verified writes.
TEST_F(TResource_MotorTest, AdjustModeWritesItsRegisters)
{
    ASSERT_TRUE(inTask([&] {
        TResource_Motor motor(kPan, 1);
        motor.SetCalibration(MotorCalibration{0.0, 10.0, 1.0, 1.0});
        configure(&motor);
        // Both values share register 0x084, at 10 steps per unit: 224.0 from the mode call fills
        // the first four bytes as 2240, and 3.0 the last four as 30. The mode call comes second
        // and must keep the value already set.
        EXPECT_TRUE(motor.SetAdjustValue(3.0));
        EXPECT_TRUE(motor.SetAdjustMode(true, 224.0));
        EXPECT_TRUE(motor.AdjustMode());
    }));
    runFor(0.05);
    const std::vector<Logged> values = framesWithId(kPan | 0x084);
    ASSERT_FALSE(values.empty());
    const sim::BusFrame& last = values.back().frame;
    EXPECT_EQ(std::vector<uint8_t>(last.data, last.data + last.length),
              (std::vector<uint8_t>{0xC0, 0x08, 0, 0, 30, 0, 0, 0}));  // 2240 and 30 steps
    const std::vector<Logged> mode = framesWithId(kPan | 0x030);
    ASSERT_FALSE(mode.empty());
    EXPECT_EQ(mode.back().frame.data[0], 1);
}

TEST_F(TResource_MotorTest, OutputConvertersRunNewestFirst)
{
    struct Shape {
        double factor;
        double offset;
        double Apply(double value) { return value * factor + offset; }
    };
    // The converters are bound to the addresses of these two objects, so they are declared outside
    // the task block and outlive the motor.
    Shape doubled{2.0, 0.0};
    Shape raised{1.0, 5.0};
    double final = 0.0;
    ASSERT_TRUE(inTask([&] {
        TResource_Motor motor(kPan, 1);
        configure(&motor);
        motor.AddOutputConverter(MotorValueCallback::bind<&Shape::Apply>(&doubled));
        // Added last, so it runs first; the other order would give 10 x 2 + 5 = 25.
        motor.AddOutputConverter(MotorValueCallback::bind<&Shape::Apply>(&raised));
        motor.SetPosition(10.0);
        motor.ApplyEffectAxis(positionRecord(10.0f));
        motor.Tick(false);
        final = motor.FinalPosition();
    }));
    EXPECT_DOUBLE_EQ(final, 30.0);  // (10 + 5) x 2
}

TEST_F(TResource_MotorTest, TokenMatchesItsMotorOnly)
{
    ASSERT_TRUE(inTask([&] {
        TResource_Motor one(kPan, 1);
        TResource_Motor two(kPan + 0x1000, 2);
        TResource_Ballast ballast(0xC0B0000);
        // The number ties this token to motor 1; the one without a number also takes motor 2, but
        // still no ballast.
        TResourceToken_Motor first(1);
        TResourceToken_Motor any;
        EXPECT_STREQ(first.Name(), "Motor: 1");
        EXPECT_TRUE(first.Matches(&one));
        EXPECT_FALSE(first.Matches(&two));
        EXPECT_TRUE(any.Matches(&two));
        EXPECT_FALSE(any.Matches(&ballast));
        EXPECT_STREQ(one.Name(), "0xC010000 - Motor1 resource");
    }));
}

}  // namespace
