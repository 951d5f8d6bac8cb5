#include <gtest/gtest.h>

#include <vector>

#include "modules/motion/BallastLamp.h"
#include "modules/motion/motor/MotorFunctionGenerator.h"

namespace {

struct Ballast {
    BallastLamp lamp;
    MotorFunctionGenerator function;

    void Report(bool lampOn, bool error = false)
    {
        const uint8_t status[3] = {0x12, 0x34, static_cast<uint8_t>((lampOn ? 0 : 1) | (error ? 2 : 0))};
        lamp.OnStatus(status, 3);
    }

    // One tick at the target; the power value sent, or -1 for none.
    int Tick(double target, bool running = true)
    {
        double power = 0.0;
        if (!lamp.Power(target, running, function, &power)) {
            return -1;
        }
        return lamp.PowerValue(power);
    }

    // Ticks until the lamp is on (the raw state reported on from the start).
    void Light(double target)
    {
        Report(true);
        for (int tick = 0; tick < 500 && lamp.LampState() != BallastLamp::kOn; ++tick) {
            Tick(target);
        }
        ASSERT_EQ(BallastLamp::kOn, lamp.LampState());
    }
};

TEST(BallastLampTest, PowerValues)
{
    struct Case {
        double target;
        int32_t mode;
        int value;
        BallastLamp::State state;
    };
    const Case cases[] = {
        {45.0, 0, 0, BallastLamp::kStriking},  // 45 is not above 50
        {50.0, 0, 0, BallastLamp::kStriking},
        {50.5, 0, 505, BallastLamp::kStriking},
        {80.0, 0, 800, BallastLamp::kStriking},
        {80.0, 1, 600, BallastLamp::kStriking},   // mode 1: at most 60 %
        {100.0, 0, 990, BallastLamp::kStriking},  // 1000 is never sent
        {150.0, 0, 990, BallastLamp::kStriking},
        {100.0, 2, 0, BallastLamp::kStriking},    // mode 2: off
        // Below 40 the lamp goes off, and any power asks for a strike again, without
        // power to strike with.
        {30.0, 0, 0, BallastLamp::kStriking},
        {0.0, 0, 0, BallastLamp::kOff},
    };
    for (const Case& c : cases) {
        Ballast ballast;
        ballast.lamp.lampMode = c.mode;
        EXPECT_EQ(c.value, ballast.Tick(c.target)) << c.target << " in mode " << c.mode;
        EXPECT_EQ(c.state, ballast.lamp.LampState()) << c.target << " in mode " << c.mode;
    }
}

TEST(BallastLampTest, LimitsOfTheLampTask)
{
    Ballast ballast;
    ballast.lamp.dimmerLimit = 90.0f;
    ballast.lamp.intensityLimit = 70.0f;
    EXPECT_EQ(700, ballast.Tick(100.0));
    ballast.lamp.intensityLimit = 100.0f;
    EXPECT_EQ(900, ballast.Tick(100.0));
}

TEST(BallastLampTest, NothingWhileNotRunningButRequestsCount)
{
    Ballast ballast;
    ballast.lamp.RequestStrike();
    EXPECT_EQ(-1, ballast.Tick(100.0, false));
    EXPECT_EQ(1u, ballast.lamp.Requests());
    EXPECT_EQ(BallastLamp::kOff, ballast.lamp.LampState());
}

TEST(BallastLampTest, StrikePauseAndStrikeAgain)
{
    Ballast ballast;
    ballast.Report(false);
    std::vector<int> values;
    std::vector<BallastLamp::State> states;
    for (int tick = 1; tick <= 320; ++tick) {
        ballast.lamp.RequestStrike();
        values.push_back(ballast.Tick(100.0));
        states.push_back(ballast.lamp.LampState());
    }
    // Tick 1 goes to striking; its requests count from tick 2 on. More than 304 (tick
    // 307) give a pause of 5 requests with no power, then a new strike.
    for (int tick = 1; tick <= 320; ++tick) {
        const bool pause = tick >= 307 && tick <= 312;
        EXPECT_EQ(pause ? BallastLamp::kStrikePause : BallastLamp::kStriking, states[tick - 1]) << "tick " << tick;
        EXPECT_EQ(tick >= 307 && tick <= 313 ? 0 : 990, values[tick - 1]) << "tick " << tick;
    }
}

TEST(BallastLampTest, LampOnAfterFourSteadySeconds)
{
    Ballast ballast;
    ballast.Report(false);
    ballast.Tick(100.0);
    ballast.Report(true);
    int ticks = 0;
    while (!ballast.lamp.IsLampOn() && ticks < 1000) {
        ballast.Tick(100.0);
        ++ticks;
    }
    EXPECT_EQ(400, ticks);
    ballast.Tick(100.0);
    EXPECT_EQ(BallastLamp::kOn, ballast.lamp.LampState());
    EXPECT_EQ(0u, ballast.lamp.Requests());

    // No power clears the lamp-on flag at once; the state follows on the next tick.
    ballast.Tick(20.0);
    EXPECT_FALSE(ballast.lamp.IsLampOn());
}

TEST(BallastLampTest, FlickeringLampNeverDebounces)
{
    Ballast ballast;
    for (int tick = 0; tick < 5000; ++tick) {
        ballast.Report((tick / 399) % 2 == 0);
        ballast.Tick(100.0);
        ASSERT_FALSE(ballast.lamp.IsLampOn()) << "tick " << tick;
    }
    EXPECT_EQ(BallastLamp::kStriking, ballast.lamp.LampState());
}

TEST(BallastLampTest, LampOffWhenTheNodeSaysSo)
{
    Ballast ballast;
    ballast.Light(100.0);
    ballast.Report(false, true);
    EXPECT_TRUE(ballast.lamp.HasLampError());
    int ticks = 0;
    while (ballast.lamp.LampState() == BallastLamp::kOn && ticks < 1000) {
        ballast.Tick(100.0);
        ++ticks;
    }
    EXPECT_EQ(401, ticks);  // 400 to debounce, one to act on it
}

TEST(BallastLampTest, FunctionModulatesALitLamp)
{
    Ballast ballast;
    ballast.Light(80.0);
    MotorRangeFunctionRecord range;
    range.speedScale1 = 100.0;
    range.amplitudeBase = 10;
    EffectAxis square;
    square.function = 1;
    square.functionSpeed = 12.5f;  // 8 ticks
    ballast.function.Select(square, range);
    std::vector<int> values;
    for (int tick = 0; tick < 8; ++tick) {
        values.push_back(ballast.Tick(80.0));
    }
    EXPECT_EQ((std::vector<int>{900, 900, 900, 900, 700, 700, 700, 700}), values);
    ballast.lamp.lampMode = 1;
    EXPECT_EQ(600, ballast.Tick(80.0));  // the mode limits after the function
}

TEST(BallastLampTest, RampedCeiling)
{
    Ballast ballast;
    ballast.lamp.rampActive = true;
    ballast.lamp.rampTarget = 65.0;
    ballast.lamp.rampStep = 10.0;
    std::vector<int> values;
    for (int tick = 0; tick < 5; ++tick) {
        values.push_back(ballast.Tick(100.0));
    }
    EXPECT_EQ((std::vector<int>{900, 800, 700, 650, 650}), values);
    ballast.lamp.rampActive = false;
    values.clear();
    for (int tick = 0; tick < 5; ++tick) {
        values.push_back(ballast.Tick(100.0));
    }
    EXPECT_EQ((std::vector<int>{750, 850, 950, 990, 990}), values);
}

}  // namespace
