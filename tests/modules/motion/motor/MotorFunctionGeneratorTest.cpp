/*
 * Runs MotorFunctionGenerator tick by tick and compares its outputs, periods and phases with
 * worked values. Select() turns an axis and a range record into a pending selection, which the
 * tests read through Pending(); Step() takes the base value, makes the selection active and
 * returns the base or the function's value for that tick. Active(), Period() and Phase() are
 * therefore read after a Step(). The later tests cover what happens to a running phase:
 * reselection, random cycle lengths, and a slave that reads its master.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "modules/motion/motor/MotorFunctionGenerator.h"

namespace {

constexpr double kBase = 20.0;

// Function speed 12.5 at speed scale 100 is 12.5 cycles per second: a period of 8
// ticks. Amplitude 10, V 50, dwell and time D 2 ticks, time E 3 ticks.
MotorRangeFunctionRecord Range()
{
    MotorRangeFunctionRecord r;
    r.speedScale1 = 100.0;
    r.amplitudeBase = 10;
    r.dwell = 20;
    r.speedScale2 = 100.0;
    r.timeD = 20;
    r.timeE = 30;
    r.fixedValue = 50.0;
    r.maxStep = 100.0;
    r.riseFraction = 0.25;
    return r;
}

EffectAxis Axis(int32_t function, float functionSpeed = 12.5f)
{
    EffectAxis axis;
    axis.function = function;
    axis.functionSpeed = functionSpeed;
    return axis;
}

// Step() returns the value for the current phase and then advances, so element 0 belongs to the
// phase at which the generator stood before the call.
std::vector<double> Steps(MotorFunctionGenerator& generator, int steps, double base = kBase)
{
    std::vector<double> outputs;
    for (int i = 0; i < steps; ++i) {
        outputs.push_back(generator.Step(base));
    }
    return outputs;
}

// Ticks from the current step to each of the next cycle starts.
std::vector<int> CycleLengths(MotorFunctionGenerator& generator, int cycles)
{
    std::vector<int> lengths;
    int ticks = 0;
    // The phase is read after the step, so 0 means that the next step opens a new cycle. The loop
    // ends only if the phase keeps returning to 0.
    while (static_cast<int>(lengths.size()) < cycles) {
        generator.Step(kBase);
        ++ticks;
        if (generator.Phase() == 0) {
            lengths.push_back(ticks);
            ticks = 0;
        }
    }
    return lengths;
}

TEST(MotorFunctionGeneratorTest, OnePeriodOfEveryFunction)
{
    struct Case {
        int32_t function;
        uint8_t kind;
        double outputs[8];
    };
    // The base is 20. The square of function 1 swings by the full amplitude, 20 +/- 10, while the
    // triangle, trapezoid, ramps and sine swing by half of it, 20 +/- 5. Functions that use V
    // alternate between the base and 50. Function 14 rises for 0.25 x 8 = 2 ticks, from 15 at
    // phase 7 to 25 at phase 1, and falls by 10 / 6 per tick after that; function 15 is its mirror
    // image.
    const Case cases[] = {
        {1, 6, {30.0, 30.0, 30.0, 30.0, 10.0, 10.0, 10.0, 10.0}},
        {2, 7, {20.0, 22.5, 25.0, 22.5, 20.0, 17.5, 15.0, 17.5}},
        {3, 1, {20.0, 20.0, 20.0, 50.0, 50.0, 50.0, 50.0, 50.0}},
        {4, 2, {50.0, 50.0, 20.0, 20.0, 20.0, 20.0, 20.0, 50.0}},
        {5, 3, {20.0, 20.0, 20.0, 20.0, 50.0, 50.0, 50.0, 50.0}},
        {6, 4, {50.0, 50.0, 50.0, 50.0, 20.0, 20.0, 20.0, 20.0}},
        {7, 5, {25.0, 25.0, 25.0, 20.0, 15.0, 15.0, 15.0, 20.0}},
        {8, 8, {50.0, 50.0, 50.0, 50.0, 40.0, 30.0, 20.0, 20.0}},
        {9, 9, {50.0, 20.0, 20.0, 30.0, 40.0, 50.0, 50.0, 50.0}},
        {10, 10, {50.0, 50.0, 50.0, 20.0, 20.0, 20.0, 20.0, 50.0}},
        {11, 11, {50.0, 50.0, 20.0, 20.0, 20.0, 20.0, 50.0, 50.0}},
        {12, 12, {20.0, 24.393398282202, 35.0, 45.606601717798, 50.0, 45.606601717798, 35.0, 24.393398282202}},
        {14, 13, {20.0, 25.0, 23.333333333333, 21.666666666667, 20.0, 18.333333333333, 16.666666666667, 15.0}},
        {15, 14, {20.0, 21.666666666667, 23.333333333333, 25.0, 20.0, 15.0, 16.666666666667, 18.333333333333}},
        {16, 15, {20.0, 23.535533905933, 25.0, 23.535533905933, 20.0, 16.464466094067, 15.0, 16.464466094067}},
    };
    for (const Case& c : cases) {
        MotorFunctionGenerator generator;
        generator.Select(Axis(c.function), Range());
        const std::vector<double> first = Steps(generator, 8);
        EXPECT_EQ(c.kind, generator.Active().kind) << "function " << c.function;
        EXPECT_EQ(8, generator.Period()) << "function " << c.function;
        const std::vector<double> second = Steps(generator, 8);
        for (int phase = 0; phase < 8; ++phase) {
            EXPECT_NEAR(c.outputs[phase], first[phase], 1e-11) << "function " << c.function << " phase " << phase;
            // The comparison is exact because a repeated phase must give the identical value; a
            // running sum could drift from one cycle to the next.
            EXPECT_EQ(first[phase], second[phase]) << "function " << c.function << " phase " << phase;
        }
    }
}

TEST(MotorFunctionGeneratorTest, TriangleFromAmplitudeAndSlope)
{
    // Function 13: A = 10 x 12.5 / 100 = 1.25, B = 0.3125, so P = 2A / B = 8.
    MotorRangeFunctionRecord range = Range();
    // For function 13 this field is the slope B per tick, and the function speed scales the
    // amplitude instead of setting the period.
    range.maxStep = 0.3125;
    MotorFunctionGenerator generator;
    generator.Select(Axis(13), range);
    const std::vector<double> outputs = Steps(generator, 8);
    EXPECT_EQ(7, generator.Active().kind);
    EXPECT_EQ(8, generator.Period());
    // The peak is half of A above the base: 20 + 1.25 / 2 = 20.625, reached in two ticks of
    // 0.3125.
    const double expected[] = {20.0, 20.3125, 20.625, 20.3125, 20.0, 19.6875, 19.375, 19.6875};
    for (int phase = 0; phase < 8; ++phase) {
        EXPECT_DOUBLE_EQ(expected[phase], outputs[phase]) << "phase " << phase;
    }
}

TEST(MotorFunctionGeneratorTest, SelectionsThatStopTheFunction)
{
    struct Case {
        const char* what;
        int32_t function;
        float functionSpeed;
    };
    const Case cases[] = {
        {"function 0", 0, 12.5f},
        {"function 17", 17, 12.5f},
        {"a negative function", -1, 12.5f},
        {"function speed 0", 16, 0.0f},
        {"a negative function speed", 8, -5.0f},
        {"function speed not a number", 1, std::numeric_limits<float>::quiet_NaN()},
    };
    for (const Case& c : cases) {
        MotorFunctionGenerator generator;
        // A function is already running when the stopping selection arrives, so the test covers
        // leaving a function as well as not starting one.
        generator.Select(Axis(1), Range());
        Steps(generator, 3);
        generator.Select(Axis(c.function, c.functionSpeed), Range());
        EXPECT_EQ(0, generator.Pending().kind) << c.what;
        // 33 differs from the earlier base of 20, which shows that a stopped generator passes on
        // the base of the current call and not a remembered output.
        for (double output : Steps(generator, 8, 33.0)) {
            EXPECT_EQ(33.0, output) << c.what;
        }
        EXPECT_EQ(0, generator.Active().kind) << c.what;
    }
    MotorFunctionGenerator generator;
    generator.Select(Axis(1), Range());
    Steps(generator, 3);
    generator.Stop();
    EXPECT_EQ(33.0, generator.Step(33.0));
}

TEST(MotorFunctionGeneratorTest, PeriodFromFunctionSpeedAndScale)
{
    struct Case {
        int32_t function;
        float functionSpeed;
        double speedScale1;
        double speedScale2;
        uint16_t period;
    };
    // The period is 100 ticks per second divided by (function speed x scale / 100). In the first
    // two rows the scale that does not apply is 1, which would give a period of 5000 instead of
    // 50.
    const Case cases[] = {
        {16, 2.0f, 100.0, 1.0, 50},       // 2 cycles per second
        {12, 2.0f, 1.0, 100.0, 50},       // functions 8 to 12 take the second scale
        {1, 3.0f, 100.0, 0.0, 33},        // 100 / 3 truncated
        {1, 100.0f, 100.0, 0.0, 4},       // 100 cycles per second: at least 4 ticks
        {1, 0.001f, 100.0, 0.0, 65535},   // beyond the 16-bit count: its largest value
    };
    for (const Case& c : cases) {
        MotorRangeFunctionRecord range = Range();
        range.speedScale1 = c.speedScale1;
        range.speedScale2 = c.speedScale2;
        MotorFunctionGenerator generator;
        generator.Select(Axis(c.function, c.functionSpeed), range);
        generator.Step(kBase);
        EXPECT_EQ(c.period, generator.Period()) << "function " << c.function << " speed " << c.functionSpeed;
    }
}

TEST(MotorFunctionGeneratorTest, ParametersFromTheRangeRecord)
{
    MotorRangeFunctionRecord range = Range();
    range.dwell = 5;      // below one tick: 1
    range.timeD = 1000;   // 100 ticks
    range.timeE = 250;    // 25 ticks
    range.riseFraction = 0.5;
    EffectAxis axis = Axis(8);
    axis.random = 7;
    axis.functionSlave = 1;
    MotorFunctionGenerator generator;
    generator.Select(axis, range);
    EXPECT_EQ(100, generator.Pending().timeD);
    EXPECT_EQ(25, generator.Pending().timeE);
    EXPECT_EQ(50.0, generator.Pending().fixedValue);
    // The record's 7 comes out as 1: a nonzero value is reduced to a plain flag.
    EXPECT_EQ(1, generator.Pending().random);
    EXPECT_EQ(1, generator.Pending().slave);
    // Function 3 takes its time from the dwell, where function 8 above took it from timeD, so the
    // dwell of 5 shows up here as the minimum of one tick.
    generator.Select(Axis(3), range);
    EXPECT_EQ(1, generator.Pending().timeD);
    generator.Select(Axis(14, 5.0f), range);  // P = 20, half of it rising
    EXPECT_EQ(10, generator.Pending().timeD);

    // The amplitude is the base scaled by the record's unnamed float, in single precision.
    EffectAxis square = Axis(1);
    square.reserved = 33.3f;
    generator.Select(square, range);
    const double amplitude = static_cast<double>(10.0f * 33.3f / 100.0f);
    EXPECT_EQ(amplitude, generator.Pending().amplitude);
    EXPECT_EQ(kBase + amplitude, generator.Step(kBase));
}

TEST(MotorFunctionGeneratorTest, SameKindKeepsThePhaseAndMovesTheCycleStarts)
{
    MotorFunctionGenerator generator;
    generator.Select(Axis(16), Range());  // P = 8
    Steps(generator, 3);
    ASSERT_EQ(3, generator.Phase());
    // The phase keeps its share of the cycle: 3 of 8 becomes 3 x 16 / 8 = 6 of 16, so the output
    // does not start over.
    generator.Select(Axis(16, 6.25f), Range());  // P = 16: phase 3 becomes 6
    const double output = generator.Step(kBase);
    EXPECT_NEAR(kBase + 5.0 * std::sin(2.0 * M_PI * 6.0 / 16.0), output, 1e-12);
    EXPECT_EQ(16, generator.Period());
    // Correction 16 - 6 = 10 is more than half a period: the cycles lengthen by 6 in all,
    // by (|correction| + 7) / 8 ticks each, so that they start 16 ticks apart from the change.
    EXPECT_EQ(-6, generator.Active().phaseCorrection);
    // The first length is 9 because the step above left the phase at 7. Counted from the change,
    // the corrected starts are back on the grid after 1 + 9 + 6 x 17 = 112 = 7 x 16 ticks.
    EXPECT_EQ((std::vector<int>{9, 17, 17, 17, 17, 17, 17, 16, 16}), CycleLengths(generator, 9));
    EXPECT_EQ(0, generator.Active().phaseCorrection);
}

TEST(MotorFunctionGeneratorTest, ShorteningCorrection)
{
    MotorFunctionGenerator generator;
    generator.Select(Axis(6), Range());  // P = 8
    Steps(generator, 6);
    ASSERT_EQ(6, generator.Phase());
    // The distance to the cycle end, 16 - 12 = 4, is at most half a period, so it stays positive
    // and the cycles are shortened.
    generator.Select(Axis(6, 6.25f), Range());  // phase 12 of 16, correction 4
    generator.Step(kBase);
    EXPECT_EQ(4, generator.Active().phaseCorrection);
    // The phase is 13 after the step, hence 3 ticks to the first start. Four cycles of 15 use up
    // the correction: 1 + 3 + 4 x 15 = 64 = 4 x 16.
    EXPECT_EQ((std::vector<int>{3, 15, 15, 15, 15, 16}), CycleLengths(generator, 6));
}

TEST(MotorFunctionGeneratorTest, ANewKindStartsAtPhaseZero)
{
    MotorFunctionGenerator generator;
    generator.Select(Axis(16), Range());
    Steps(generator, 3);
    generator.Select(Axis(1), Range());
    EXPECT_EQ(30.0, generator.Step(kBase));
    // The square gives 30 at phases 0 to 3, so the output alone would also fit a kept phase of 3.
    // A phase of 1 after one step shows the restart.
    EXPECT_EQ(1, generator.Phase());
    EXPECT_EQ(0, generator.Active().phaseCorrection);
}

TEST(MotorFunctionGeneratorTest, RandomPeriods)
{
    EffectAxis axis = Axis(6);
    axis.random = 1;
    MotorFunctionGenerator generator;
    // The first cycle has the plain length P. Later lengths come from a fixed sequence, so a fresh
    // generator gives the same list on each run; the results are truncated, and one shorter than P
    // is replaced by P.
    generator.Select(axis, Range());  // P = 8
    // 8 x 123 / 32 = 30, 8 x 47 / 32 = 11, 8 x 181 / 32 = 45, 8 x 214 / 32 = 53,
    // 8 x 22 / 32 = 5, less than P.
    EXPECT_EQ((std::vector<int>{8, 30, 11, 45, 53, 8}), CycleLengths(generator, 6));
}

TEST(MotorFunctionGeneratorTest, SlaveTakesPhaseAndPeriodOfItsMaster)
{
    MotorFunctionGenerator master;
    master.Select(Axis(16, 6.25f), Range());  // P = 16
    Steps(master, 5);
    EffectAxis axis = Axis(1);
    axis.functionSlave = 1;
    MotorFunctionGenerator slave;
    // The slave keeps the pointer and reads the master again on later steps, so the master must
    // outlive its use by the slave.
    slave.Follow(&master);
    slave.Select(axis, Range());  // its own P would be 8
    for (int tick = 0; tick < 20; ++tick) {
        // The master steps first, and the slave then uses the phase the master has moved on to.
        // The expected value is therefore taken from Phase() between the two steps; with P = 16
        // the square is high for phases 0 to 7.
        master.Step(kBase);
        const uint16_t phase = master.Phase();
        const double output = slave.Step(kBase);
        EXPECT_EQ(phase < 8 ? 30.0 : 10.0, output) << "tick " << tick;
    }

    // Without a master the slave flag has no effect.
    MotorFunctionGenerator alone;
    alone.Select(axis, Range());
    EXPECT_EQ((std::vector<int>{8, 8}), CycleLengths(alone, 2));
}

TEST(MotorFunctionGeneratorTest, ZeroDenominatorsGiveTheBase)
{
    // A master without a function has period 0: the triangle, the cosine swing and
    // the sine divide by it.
    const MotorFunctionGenerator idle;
    for (int32_t function : {2, 12, 16}) {
        EffectAxis axis = Axis(function);
        axis.functionSlave = 1;
        MotorFunctionGenerator slave;
        slave.Follow(&idle);
        slave.Select(axis, Range());
        for (double output : Steps(slave, 3)) {
            EXPECT_EQ(kBase, output) << "function " << function;
        }
    }
    // A trapezoid whose dwell takes half the period has no ramps.
    MotorRangeFunctionRecord range = Range();
    // 40 is 4 ticks, which leaves 8 / 2 - 4 = 0 ticks for a ramp to divide by.
    range.dwell = 40;
    MotorFunctionGenerator trapezoid;
    trapezoid.Select(Axis(7), range);
    for (double output : Steps(trapezoid, 8)) {
        EXPECT_EQ(kBase, output);
    }
    // A triangle from amplitude and slope with no slope.
    range = Range();
    range.maxStep = 0.0;
    MotorFunctionGenerator triangle;
    triangle.Select(Axis(13), range);
    for (double output : Steps(triangle, 8)) {
        EXPECT_EQ(kBase, output);
    }
    // With slope 0 the quotient 2A / B has no value, and the period falls back to the minimum of 4
    // ticks.
    EXPECT_EQ(4, triangle.Period());
}

}  // namespace
