// The fixture on the virtual clock, as the host program runs it: the application's own
// start-up on a node set, through the module reset, then a virtual minute either idle
// or with a console playing DMX into port 1 at 44 frames a second, every slot of the
// personality changing every frame so that every motor gets new targets. Reports how
// much faster than real time the minute runs, the motors' set-point frames and the
// DMX frames per virtual second, the messages the system lost and the motor task's
// worst overrun. Also the wall time of one tick of 24 motor resources.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "benchmarks/BenchmarkMotorRecords.h"
#include "framework/bus/GeneralObserver.h"
#include "modules/motion/motor/MotorTask.h"
#include "modules/motion/motor/TMotorConverter.h"
#include "modules/motion/TResource_Motor.h"
#include "platform/Emulation.h"
#include "sim/Board.h"
#include "sim/dmx/DmxPeer.h"
#include "tests/app/ApplicationFixture.h"

namespace {

using namespace rtos;

constexpr double DmxFramesPerSecond = 44.0;
constexpr uint32_t MotorFamily = 1;       // bits 16-19 of a motor's frame identifiers
constexpr uint32_t SetpointRecord = 0x010;
const std::string ResetComplete = "SSQ: Reset Complete";
constexpr size_t ControlSlot = 19;  // of the factory personality at address 1

// The application fixture of the tests, booted on a node set until the module reset
// is complete, counting the motors' set-point frames on the bus.
class RunningFixture : public ApplicationFixture {
public:
    explicit RunningFixture(const char* nodeSet)
    {
        SetUp();
        sim::TheBoard().FitModules(nodeSet);
        sim::TheBoard().Bus().AddObserver([this](uint64_t, const sim::BusFrame& frame) {
            if (((frame.id >> 16) & 0xF) != MotorFamily || (frame.id & 0xFFF) != SetpointRecord) return;
            ++setpoints;
            std::vector<uint8_t>& last = lastSetpoint[frame.id];
            if (!std::equal(last.begin(), last.end(), frame.data, frame.data + frame.length)) {
                last.assign(frame.data, frame.data + frame.length);
                ++changedSetpoints;
            }
        });
        bootApplication();
        runUntil([this] { return ConsoleShows(ResetComplete); }, 300.0);
        ready = ConsoleShows(ResetComplete);
    }
    ~RunningFixture() override
    {
        peer.reset();
        TearDown();
    }
    void TestBody() override {}
    using ApplicationFixture::now;
    using ApplicationFixture::runFor;
    using ApplicationFixture::runUntil;
    using ApplicationFixture::spawn;

    // A console on port 1 (the board's line 2): a full frame every 1/44 s, each slot
    // a value other than in the frame before, but for the control channel, which stays
    // in its range without a command: swept, it would store settings and switch the
    // lamp every few seconds, which no show does.
    void PlayDmx()
    {
        peer = std::make_unique<sim::DmxPeer>(sim::TheBoard().DmxLineOf(2));
        peer->StartStream(DmxFramesPerSecond, [this](std::vector<uint8_t>& frame) {
            frame.resize(513);
            ++frameNumber;
            frame[0] = 0;
            for (size_t k = 1; k < frame.size(); ++k) frame[k] = static_cast<uint8_t>(k * 7 + frameNumber * 3);
            frame[ControlSlot] = 0;
        });
    }

    // Whether the console shows the text; looks only at what came since the last look.
    bool ConsoleShows(const std::string& text)
    {
        if (console().find(text, searched) != std::string::npos) return true;
        if (console().size() >= text.size()) searched = console().size() - text.size() + 1;
        return false;
    }

    bool ready = false;
    size_t searched = 0;
    std::unique_ptr<sim::DmxPeer> peer;
    uint32_t frameNumber = 0;
    uint64_t setpoints = 0;
    uint64_t changedSetpoints = 0;  // unlike the motor's set-point before
    std::map<uint32_t, std::vector<uint8_t>> lastSetpoint;
};

// What one benchmark measured: the wall time of each iteration and its counters.
struct Figures {
    std::vector<double> seconds;
    std::map<std::string, double> counters;
    std::string error;
};

// The application's singletons live for the process, so each benchmark boots it in a
// child process of its own, which sends its figures back as text lines.
void MeasureInChild(benchmark::State& state, const std::function<void(Figures&, benchmark::IterationCount)>& measure)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        state.SkipWithError("no pipe to a child process");
        return;
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        Figures figures;
        measure(figures, state.max_iterations);
        FILE* out = ::fdopen(pipeEnds[1], "w");
        for (double seconds : figures.seconds) std::fprintf(out, "t %.9g\n", seconds);
        for (const auto& [name, value] : figures.counters) std::fprintf(out, "c %s %.9g\n", name.c_str(), value);
        if (!figures.error.empty()) std::fprintf(out, "e %s\n", figures.error.c_str());
        std::fclose(out);
        std::fflush(nullptr);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    Figures figures;
    FILE* in = ::fdopen(pipeEnds[0], "r");
    char line[256];
    while (std::fgets(line, sizeof line, in) != nullptr) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (text.rfind("t ", 0) == 0) {
            figures.seconds.push_back(std::stod(text.substr(2)));
        } else if (text.rfind("c ", 0) == 0) {
            const size_t space = text.find(' ', 2);
            figures.counters[text.substr(2, space - 2)] = std::stod(text.substr(space + 1));
        } else if (text.rfind("e ", 0) == 0) {
            figures.error = text.substr(2);
        }
    }
    std::fclose(in);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (figures.error.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) figures.error = "the child process failed";
    if (figures.error.empty() && figures.seconds.size() != static_cast<size_t>(state.max_iterations)) {
        figures.error = "the child process measured too few iterations";
    }
    if (!figures.error.empty()) {
        state.SkipWithError(figures.error.c_str());
        return;
    }
    size_t next = 0;
    for (auto _ : state) state.SetIterationTime(figures.seconds[next++]);
    for (const auto& [name, value] : figures.counters) state.counters[name] = value;
}

// Virtual minutes of the fixture on a node set, idle or with the console playing.
void VirtualMinutes(benchmark::State& state, const char* nodeSet, bool withDmx)
{
    MeasureInChild(state, [&](Figures& figures, benchmark::IterationCount minutes) {
        RunningFixture fixture(nodeSet);
        if (!fixture.ready) {
            figures.error = "the module reset did not complete";
            return;
        }
        if (withDmx) {
            fixture.PlayDmx();
            fixture.runFor(1.0);  // the stream reaches the decoder and the motors move
        }
        const uint64_t framesBefore = fixture.peer ? fixture.peer->FramesSent() : 0;
        const uint64_t setpointsBefore = fixture.setpoints;
        const uint64_t changedBefore = fixture.changedSetpoints;
        const uint32_t lostBefore = GeneralObserver::lostMessages();
        double wallSeconds = 0;
        for (benchmark::IterationCount i = 0; i < minutes; ++i) {
            const auto start = std::chrono::steady_clock::now();
            fixture.runFor(60.0);
            figures.seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            wallSeconds += figures.seconds.back();
        }
        const double virtualSeconds = 60.0 * static_cast<double>(minutes);
        figures.counters["realtime_ratio"] = virtualSeconds / wallSeconds;
        figures.counters["setpoints_per_s"] = static_cast<double>(fixture.setpoints - setpointsBefore) / virtualSeconds;
        figures.counters["changed_setpoints_per_s"] =
            static_cast<double>(fixture.changedSetpoints - changedBefore) / virtualSeconds;
        figures.counters["dmx_frames_per_s"] =
            fixture.peer ? static_cast<double>(fixture.peer->FramesSent() - framesBefore) / virtualSeconds : 0.0;
        figures.counters["lost_messages"] = static_cast<double>(GeneralObserver::lostMessages() - lostBefore);
        figures.counters["max_overrun"] = MotorTask::GetInstance()->MaximumOverrun();
    });
}

void BM_BusyFixtureVirtualMinute(benchmark::State& state, const char* nodeSet)
{
    VirtualMinutes(state, nodeSet, true);
}
BENCHMARK_CAPTURE(BM_BusyFixtureVirtualMinute, wash, "wash")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_BusyFixtureVirtualMinute, dx, "dx")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IdleFixtureVirtualMinute(benchmark::State& state, const char* nodeSet)
{
    VirtualMinutes(state, nodeSet, false);
}
BENCHMARK_CAPTURE(BM_IdleFixtureVirtualMinute, wash, "wash")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_IdleFixtureVirtualMinute, dx, "dx")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// One tick of 24 motor resources following targets that change every third tick, 8 of
// them under a sine function and 8 through a table converter, each sending its
// set-point frame to the bus service: the motor task's work per motor, timed inside
// the task that does it. Their node (0xC300000) is not fitted, so nothing answers.
void BM_TickOf24MotorResources(benchmark::State& state)
{
    constexpr int kMotors = 24;
    MeasureInChild(state, [&](Figures& figures, benchmark::IterationCount ticks) {
        RunningFixture fixture("wash");
        static double curvePoints[101];
        for (int i = 0; i <= 100; ++i) curvePoints[i] = i * i * 0.01;
        TMotorConverter_Table curve;
        curve.Init(0.0, 100.0, curvePoints, 101);
        std::vector<TResource_Motor*> motors;
        bool made = false;
        fixture.spawn("Make", 127, [&] {
            const MotorSpeedRecord speed = BenchmarkSpeedRecord();
            const MotorRangeFunctionRecord functions = BenchmarkRangeFunctions();
            for (int m = 0; m < kMotors; ++m) {
                auto* motor = new TResource_Motor(0xC310000 + (static_cast<uint32_t>(m % 8) << 12), m + 1);
                motor->SetClaimed(true);
                motor->SetEnabled(false);  // no register traffic to the absent node
                motor->Configure(speed, MotorAxisScaling{}, MotorProfileRecord{},
                                 MotorDriveRecord{0.0, 100.0, 10.0, 20.0, 100.0, 0.0}, functions,
                                 MotorSpeedPercent{100.0f, true}, m >= 8 && m < 16 ? &curve : nullptr);
                motor->Enable();
                motor->SetEnabled(true);
                motors.push_back(motor);
            }
            made = true;
        }, 0x10000);
        fixture.runUntil([&] { return made; }, fixture.now() + 5.0);
        for (benchmark::IterationCount tick = 0; tick < ticks; ++tick) {
            double seconds = 0;
            bool done = false;
            fixture.spawn("Tick", 200, [&] {
                const auto start = std::chrono::steady_clock::now();
                if (tick % 3 == 0) {
                    for (int m = 0; m < kMotors; ++m) {
                        EffectAxis axis;
                        axis.mode = 2;
                        axis.position = static_cast<float>(50.0 + 30.0 * static_cast<double>((tick / 3 + m) % 7) / 7.0);
                        if (m < 8) {
                            axis.function = 16;
                            axis.functionSpeed = 1.0f;
                        }
                        motors[m]->ApplyEffectAxis(axis);
                    }
                }
                for (TResource_Motor* motor : motors) motor->Tick(false);
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                done = true;
            });
            fixture.runUntil([&] { return done; }, fixture.now() + 1.0);
            figures.seconds.push_back(seconds);
        }
    });
    state.counters["per motor"] = benchmark::Counter(static_cast<double>(state.iterations()) * kMotors,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TickOf24MotorResources)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
