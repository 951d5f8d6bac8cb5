// Cost of the motors' computation in one 10 ms tick, without the bus: 24 axes
// following targets that change every third tick, 8 of them under a sine function and
// 8 mapped through a table converter (the others linearly); each axis then makes its
// 48.16 set-point and frame. Beside it the pieces one by one.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "benchmarks/BenchmarkMotorRecords.h"
#include "modules/motion/motor/MotorCalibration.h"
#include "modules/motion/motor/MotorFunctionGenerator.h"
#include "modules/motion/motor/MotorMotion.h"
#include "modules/motion/motor/MotorRange.h"
#include "modules/motion/motor/MotorSetpoint.h"
#include "modules/motion/motor/TMotorConverter.h"

namespace {

// Three groups of eight: axes 0 to 7 run the sine, 8 to 15 use the table, 16 to 23 map linearly.
constexpr int kMotors = 24;

// Points of the table below, in static storage so that they outlive it.
double g_curve[101];

// Filled on the first call only. The reference stays valid for the whole run, which lets axes keep
// the table's address.
const TMotorConverter_Table& Curve()
{
    static TMotorConverter_Table table = [] {
        for (int i = 0; i <= 100; ++i) {
            // Quadratic: point 50 gives 1000 and point 100 gives 4000.
            g_curve[i] = i * i * 0.4;  // output 0 to 4000 steps
        }
        TMotorConverter_Table t;
        // 101 points over 0 to 100 put one point on each whole input unit.
        t.Init(0.0, 100.0, g_curve, 101);
        return t;
    }();
    return table;
}

// One motor's computation chain with its own state, so that axes do not influence each other.
struct Axis {
    MotorMotion motion;
    MotorFunctionGenerator function;
    MotorRange range;
    MotorCalibration calibration;
    MotorSetpoint setpoint;
    uint8_t frame[8] = {};

    void Tick()
    {
        // The motion advances first, so the function works on this tick's position and not on the
        // previous one.
        motion.Step();
        const double output = function.Step(motion.Position());
        const double final = range.Map(motion.Bound(output), motion.WrapPeriod(), motion.Endless());
        int64_t sent = 0;
        bool changed = false;
        // The offset is added before scaling, so it is in the range's output units. When Next
        // returns false nothing is encoded and the frame keeps its earlier bytes.
        if (setpoint.Next((final + calibration.positionOffset) * calibration.stepsPerUnit, motion.Endless(), &sent, &changed)) {
            EncodeSetpoint(sent, motion.Flags(), frame);
        }
    }
};

void SetUp(Axis* axes)
{
    const MotorSpeedRecord speed = BenchmarkSpeedRecord();
    const MotorRangeFunctionRecord functions = BenchmarkRangeFunctions();
    for (int m = 0; m < kMotors; ++m) {
        Axis& axis = axes[m];
        axis.motion.SetSpeedRecord(speed);
        axis.motion.SetSpeedPercent(100.0f, true);
        // Equal to the top of the table's curve.
        axis.range.outputMaximum = 4000.0;
        axis.calibration.stepsPerUnit = 1.0;
        if (m < 8) {
            EffectAxis sine;
            sine.function = 16;
            sine.functionSpeed = 1.0f;
            axis.function.Select(sine, functions);
        } else if (m < 16) {
            axis.range.converter = &Curve();
        }
    }
}

void BM_TickOf24FollowingMotors(benchmark::State& state)
{
    // Static, so the axes keep their motion state when the library calls this function again with
    // another iteration count.
    static Axis axes[kMotors];
    SetUp(axes);
    uint32_t tick = 0;
    for (auto _ : state) {
        if (tick % 3 == 0) {
            for (int m = 0; m < kMotors; ++m) {
                // Targets run through seven values from 50 to about 75.7, then fall back. Axis 0
                // gets 50 at tick 0, 54.3 at tick 3, 75.7 at tick 18 and 50 again at tick 21; each
                // next axis is one step ahead.
                axes[m].motion.Follow(50.0 + 30.0 * ((tick / 3 + m) % 7) / 7.0, false);
            }
        }
        for (Axis& axis : axes) {
            axis.Tick();
        }
        benchmark::DoNotOptimize(axes[kMotors - 1].frame);
        ++tick;
    }
    // An inverted rate is time per item: a tick of 24 microseconds shows as 1 microsecond per
    // motor.
    state.counters["per motor"] = benchmark::Counter(static_cast<double>(state.iterations()) * kMotors,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TickOf24FollowingMotors);

void BM_TableConvert(benchmark::State& state)
{
    // Fetched before the loop, so building the table is not timed.
    const TMotorConverter& table = Curve();
    double x = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.Convert(x));
        // The step of 0.37 puts most inputs between two points. A sweep ends with 99.9 and then
        // 100.27, so one conversion per sweep lies beyond the table's end.
        x = x < 100.0 ? x + 0.37 : 0.0;
    }
}
BENCHMARK(BM_TableConvert);

void BM_SineFunctionStep(benchmark::State& state)
{
    MotorFunctionGenerator generator;
    const MotorRangeFunctionRecord functions = BenchmarkRangeFunctions();
    EffectAxis sine;
    sine.function = 16;
    sine.functionSpeed = 1.0f;
    generator.Select(sine, functions);
    for (auto _ : state) {
        // The base position is constant, which leaves only the function's own cost.
        benchmark::DoNotOptimize(generator.Step(50.0));
    }
}
BENCHMARK(BM_SineFunctionStep);

void BM_FollowStep(benchmark::State& state)
{
    MotorMotion motion;
    MotorSpeedRecord speed;
    speed.speedScale = 200.0;
    speed.settleTicks = 50;
    speed.movingThreshold = 5.0;
    motion.SetSpeedRecord(speed);
    motion.SetSpeedPercent(100.0f, true);
    uint32_t tick = 0;
    for (auto _ : state) {
        if (tick % 3 == 0) {
            // Integer division makes whole steps here: 50 for ticks 0 to 2, 51 for 3 to 5, up to
            // 56, then 50 again at tick 21.
            motion.Follow(50.0 + (tick / 3 % 7), false);
        }
        motion.Step();
        benchmark::DoNotOptimize(motion.Position());
        ++tick;
    }
}
BENCHMARK(BM_FollowStep);

}  // namespace
