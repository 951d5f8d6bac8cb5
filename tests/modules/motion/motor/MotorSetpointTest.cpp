/*
 * Checks the arithmetic between axis positions and the fixed-point step counts in the motor's
 * frames and registers. MotorCalibration turns a position into 48.16 steps, EncodeSetpoint() and
 * DecodeStatusPosition() convert these to and from bytes, and MotorSetpoint averages each position
 * with the previous one before it is sent. MotorSetpoint keeps that previous position between
 * calls, so its tests depend on the order of the Next() calls. Negative values, wrapping and
 * not-a-number input get the closest attention.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "modules/motion/motor/MotorCalibration.h"
#include "modules/motion/motor/MotorSetpoint.h"

namespace {

constexpr int64_t kStep = 65536;  // one whole step in 48.16

TEST(MotorSetpointTest, FixedStepsOfAnyValue)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double steps;
        int64_t fixed;
    };
    // The bounds of +/-2^47 are what fits the six bytes of a frame position, four for whole steps
    // and two for the fraction. Values beyond them are clamped, infinities included.
    const Case cases[] = {
        {0.0, 0},
        {1.5, kStep + kStep / 2},
        {-0.5, -kStep / 2},
        {-1.00001, -65536},  // truncated toward zero
        {1.0e20, (int64_t{1} << 47) - 1},
        {inf, (int64_t{1} << 47) - 1},
        {-inf, -(int64_t{1} << 47)},
    };
    for (const Case& c : cases) {
        int64_t fixed = 12345;
        ASSERT_TRUE(ToFixedSteps(c.steps, &fixed)) << c.steps;
        EXPECT_EQ(c.fixed, fixed) << c.steps;
    }
    int64_t fixed = 12345;
    // Not a number has no nearest step, so the function returns false and leaves the output as it
    // was.
    EXPECT_FALSE(ToFixedSteps(std::nan(""), &fixed));
    EXPECT_EQ(12345, fixed);
}

TEST(MotorSetpointTest, RegisterWordsOfNegativeAndOutsideValues)
{
    struct Case {
        double value;
        uint32_t word;
    };
    // The value is truncated toward zero first, and the word is the low 32 bits of the signed
    // result, so -1 gives all ones.
    const Case cases[] = {
        {1000.9, 1000},
        {-1.0, 0xFFFFFFFFu},
        {-1000.9, static_cast<uint32_t>(-1000)},
        {std::nan(""), 0},
        {std::numeric_limits<double>::infinity(), 0xFFFFFFFFu},  // low half of the clamped value
        {-std::numeric_limits<double>::infinity(), 1u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.word, ToRegisterWord(c.value)) << c.value;
    }
}

TEST(MotorSetpointTest, CalibrationBothWays)
{
    MotorCalibration calibration;
    calibration.positionOffset = 10.0;
    calibration.stepsPerUnit = 256.0;
    calibration.speedScale = 3.0;
    int64_t fixed = 0;
    ASSERT_TRUE(calibration.ToFixed(-10.25, &fixed));
    // (-10.25 + 10) x 256 = -64 steps: the offset is added before the scaling.
    EXPECT_EQ(-64 * kStep, fixed);
    EXPECT_DOUBLE_EQ(-10.25, calibration.FromFixed(fixed));
    // The whole part is rounded down and the fraction is counted up from there, so -0.5 is stored
    // as -1 + 0x8000 / 65536.
    const RegisterSteps below = calibration.ToRegister(-10.0 - 0.5 / 256);  // -0.5 steps
    EXPECT_EQ(0xFFFFFFFFu, below.whole);
    EXPECT_EQ(0x8000, below.fraction);
    const RegisterSteps above = calibration.ToRegister(-10.0 + 0.25 / 256);
    EXPECT_EQ(0u, above.whole);
    EXPECT_EQ(0x4000, above.fraction);
    // Limits are rounded down to whole steps, also below zero: -0.5 becomes -1 and 3.5 becomes 3.
    EXPECT_EQ(-kStep, calibration.StepLimit(-10.0 - 0.5 / 256));
    EXPECT_EQ(3 * kStep, calibration.StepLimit(-10.0 + 3.5 / 256));
    const RegisterSteps none = calibration.ToRegister(std::nan(""));
    EXPECT_EQ(0u, none.whole);
    EXPECT_EQ(0, none.fraction);
    EXPECT_EQ(300u, calibration.Speed(100.0));
}

TEST(MotorSetpointTest, EncodesMinusHalfAStep)
{
    MotorCalibration calibration;
    int64_t fixed = 0;
    ASSERT_TRUE(calibration.ToFixed(-0.5, &fixed));
    uint8_t data[8] = {};
    // Position and speed are little-endian, and the speed field has 16 bits, so 0x12345 is sent as
    // 45 23 without its top digit.
    EncodeSetpoint(fixed, 0x12345, data);
    const uint8_t expected[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x80, 0x45, 0x23};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(expected[i], data[i]) << "byte " << i;
    }
}

TEST(MotorSetpointTest, StatusPositionDecodesTheSetpointLayout)
{
    // A status frame carries the position from byte 2 on, behind the kind and the flags, while a
    // setpoint frame starts with it.
    const uint8_t status[8] = {1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x80};
    EXPECT_EQ(-kStep / 2, DecodeStatusPosition(status));
    const uint8_t positive[8] = {1, 3, 0x02, 0x01, 0x00, 0x00, 0x00, 0x40};
    EXPECT_EQ(0x102 * kStep + 0x4000, DecodeStatusPosition(positive));
}

TEST(MotorSetpointTest, AverageOfThisAndThePreviousTick)
{
    MotorSetpoint setpoint;
    int64_t sent = -1;
    bool changed = true;
    // The first position is its own previous one.
    ASSERT_TRUE(setpoint.Next(100.0, false, &sent, &changed));
    EXPECT_EQ(100 * kStep, sent);
    EXPECT_FALSE(changed);
    ASSERT_TRUE(setpoint.Next(110.0, false, &sent, &changed));
    EXPECT_EQ(105 * kStep, sent);
    EXPECT_TRUE(changed);
    // The value sent moves from 105 to 110, yet changed is false: it compares the new position
    // with the previous one, not the averages.
    ASSERT_TRUE(setpoint.Next(110.0, false, &sent, &changed));
    EXPECT_EQ(110 * kStep, sent);
    EXPECT_FALSE(changed);
    // Not a number holds the last position.
    ASSERT_TRUE(setpoint.Next(std::nan(""), false, &sent, &changed));
    EXPECT_EQ(110 * kStep, sent);
    EXPECT_FALSE(changed);
    // A sum of -1 averages to 0: the halving truncates toward zero.
    ASSERT_TRUE(setpoint.Next(-110.0 - 1.0 / 65536, false, &sent, &changed));
    // The two positions are 110 x 65536 and -(110 x 65536) - 1. An arithmetic right shift would
    // round their sum of -1 down to -1 instead of 0.
    EXPECT_EQ(0, sent);
}

TEST(MotorSetpointTest, NothingToSendBeforeAPosition)
{
    MotorSetpoint setpoint;
    int64_t sent = 7;
    bool changed = false;
    EXPECT_FALSE(setpoint.Next(std::nan(""), false, &sent, &changed));
    EXPECT_FALSE(setpoint.HasPosition());
    EXPECT_EQ(7, sent);
}

TEST(MotorSetpointTest, EndlessAverageTakesTheShortWay)
{
    struct Case {
        const char* what;
        double last;
        double next;
        bool endless;
        int64_t sent;
    };
    // Steps 0 to 100, wrapping every 100 steps.
    const Case cases[] = {
        {"top to bottom", 99.0, 3.0, true, 1 * kStep},
        {"bottom to top", 1.0, 97.0, true, 99 * kStep},
        {"below the bottom, wrapped", 99.0, 0.0, true, 99 * kStep + kStep / 2},
        {"above the top, wrapped", 0.5, 99.0, true, -kStep / 4 + 100 * kStep},
        {"within half the range", 40.0, 60.0, true, 50 * kStep},
        {"not endless: the long way", 99.0, 3.0, false, 51 * kStep},
    };
    for (const Case& c : cases) {
        MotorSetpoint setpoint;
        setpoint.SetStepLimits(0, 100 * kStep, 100 * kStep);
        int64_t sent = 0;
        bool changed = false;
        setpoint.Next(c.last, c.endless, &sent, &changed);
        ASSERT_TRUE(setpoint.Next(c.next, c.endless, &sent, &changed));
        EXPECT_EQ(c.sent, sent) << c.what;
        // The position itself is kept, not the average, so the smoothing reaches back one tick and
        // does not build up.
        EXPECT_EQ(static_cast<int64_t>(c.next * kStep), setpoint.LastSent()) << c.what;
    }
}

TEST(MotorSetpointTest, EndlessAverageFarOutsideIsWrappedAtOnce)
{
    MotorSetpoint setpoint;
    setpoint.SetStepLimits(0, 99, 100);  // a step range of 100 in 48.16 units
    int64_t sent = 0;
    bool changed = false;
    // This is 65536000000 units; taking off one range of 100 at a time would need 655360000
    // rounds, so the remainder has to come from a division.
    setpoint.Next(1.0e6, true, &sent, &changed);
    EXPECT_GE(sent, 0);
    EXPECT_LE(sent, 99);
    EXPECT_EQ(static_cast<int64_t>(1.0e6 * 65536) % 100, sent);
}

}  // namespace
