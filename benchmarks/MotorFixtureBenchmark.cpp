// The busy wash fixture on the virtual clock: the whole application with full DMX
// frames of changing values arriving back to back, the three module nodes answering,
// and every motor moving as a driver moves it (new targets every tick, half of them
// under a sine function, a third through a table converter), with the motor task's
// sync, set-points and status polling. Reports how much faster than real time a
// virtual minute runs, and the wall time of one virtual 10 ms tick.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "modules/can/TResource_CanNodes.h"
#include "modules/motion/MotorTask.h"
#include "modules/motion/TMotorConverter.h"
#include "modules/motion/TResource_Motor.h"
#include "pjfs_server/PJFSInit.h"
#include "platform/Boot.h"
#include "platform/Emulation.h"
#include "platform/HostSettings.h"
#include "platform/Tasks.h"
#include "sim/Board.h"
#include "sim/dmx/DmxPeer.h"
#include "sim/nodes/ModuleNode.h"

namespace {

using namespace rtos;

double g_curve[101];

struct Fixture {
    std::string state;
    std::unique_ptr<sim::DmxPeer> peer;
    std::vector<TResource_Motor*> motors;
    TMotorConverter_Table curve;
    uint32_t frameNumber = 0;
    bool ready = false;
    uint64_t setpoints = 0;
    uint64_t statusFrames = 0;

    Fixture()
    {
        char pattern[] = "/tmp/motor_bench_XXXXXX";
        state = mkdtemp(pattern);
        host::SetStateDirectory(state);
        emulation::Boot();
        sim::TheBoard().FitModules("wash");
        BoardStartup();
        PJFSInit_StartAddressSpace();
        emulation::Spawn("Initial", 127, [] { ApplicationMain(); }, 0x10000);
        emulation::RunFor(20.0);
        for (int i = 0; i <= 100; ++i) g_curve[i] = i * i * 0.01;
        curve.Init(0.0, 100.0, g_curve, 101);
        emulation::Spawn("Driver", 127, [this] { Drive(); }, 0x10000);
        emulation::RunUntilCondition([this] { return ready; }, emulation::AddTime(emulation::Now(), emulation::TimeFromSeconds(20.0)));
        sim::TheBoard().Bus().AddObserver([this](uint64_t, const sim::BusFrame& frame) {
            if (((frame.id >> 16) & 0xF) != 1) return;
            if ((frame.id & 0xFFF) == 0x010) ++setpoints;
            if ((frame.id & 0xFFF) == 0x06F) ++statusFrames;
        });
        peer = std::make_unique<sim::DmxPeer>(sim::TheBoard().DmxLineOf(2));
        peer->StartStream(1000.0, [this](std::vector<uint8_t>& frame) { Fill(frame); });
        emulation::RunFor(1.0);
    }
    ~Fixture()
    {
        std::error_code ignored;
        std::filesystem::remove_all(state, ignored);
    }

    void Fill(std::vector<uint8_t>& frame)
    {
        frame.resize(513);
        ++frameNumber;
        for (size_t k = 1; k < frame.size(); ++k) frame[k] = static_cast<uint8_t>(k + frameNumber);
        frame[0] = 0;
    }

    // What the bus manager and the module drivers will do: node resources, their
    // applications started, every motor claimed, configured and enabled; then new
    // targets every tick.
    void Drive()
    {
        auto* root = new TResource_Can();
        root->AddRef();
        std::vector<TResource_CanNode_Base*> nodes;
        for (const auto& node : sim::TheBoard().Nodes()) {
            const sim::NodeConfig& config = node->Config();
            TResource_CanNode_Base* resource = nullptr;
            if (config.type == 0x1002) {
                resource = new TResource_CanNode_TORB_Bridge("TORB bridge", config.base, config.number);
            } else {
                resource = new TResource_CanNode_VK3NT8R5("VK3NT8R5", config.base, config.number);
            }
            TResource_Base::AddChild(root, resource);
            resource->start(TResource_CanNode_Base::Priority, TResource_CanNode_Base::StackBytes);
            nodes.push_back(resource);
        }
        for (TResource_CanNode_Base* node : nodes) {
            while (!node->IsSettled()) rtos::usleep(10000);
            TResource_CanNode_Base::SetUploadTargetGroup(node->UploadGroup());
            node->SetUploadPermitted(true);
            while (!node->ApplicationRunning() || node->IsStatusBlocked()) rtos::usleep(10000);
            for (TResource_Base* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
                if (typeid(*child) == typeid(TResource_Motor)) motors.push_back(static_cast<TResource_Motor*>(child));
            }
        }
        MotorSpeedRecord speed;
        speed.speedScale = 200.0;
        speed.settleTicks = 50;
        speed.movingThreshold = 5.0;
        MotorRangeFunctionRecord functions;
        functions.speedScale1 = 100.0;
        functions.amplitudeBase = 20;
        for (size_t m = 0; m < motors.size(); ++m) {
            TResource_Motor* motor = motors[m];
            motor->SetClaimed(true);
            motor->Configure(speed, MotorAxisScaling{}, MotorProfileRecord{}, MotorDriveRecord{0.0, 100.0, 10.0, 20.0, 100.0, 0.0},
                             functions, MotorSpeedPercent{100.0f, true}, m % 3 == 0 ? &curve : nullptr);
            motor->SetCalibration(MotorCalibration{0.0, 64.0, 1.0, 1.0});
            motor->Enable();
        }
        ready = true;
        for (uint32_t tick = 0;; ++tick) {
            for (size_t m = 0; m < motors.size(); ++m) {
                EffectAxis axis;
                axis.mode = 2;
                axis.position = static_cast<float>(50.0 + 40.0 * std::sin(0.01 * tick + static_cast<double>(m)));
                if (m % 2 == 0) {
                    axis.function = 16;
                    axis.functionSpeed = 1.0f;
                }
                motors[m]->ApplyEffectAxis(axis);
            }
            rtos::usleep(10000);
        }
    }
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

void BM_BusyFixtureVirtualMinute(benchmark::State& state)
{
    Fixture& fixture = TheFixture();
    const uint64_t framesBefore = fixture.peer->FramesSent();
    const uint64_t setpointsBefore = fixture.setpoints;
    const uint64_t statusBefore = fixture.statusFrames;
    double wallSeconds = 0;
    double virtualSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        emulation::RunFor(60.0);
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        virtualSeconds += 60.0;
    }
    state.counters["realtime_ratio"] = virtualSeconds / wallSeconds;
    state.counters["wall_per_tick_us"] = wallSeconds / (virtualSeconds * 100.0) * 1e6;
    state.counters["dmx_frames_per_s"] = static_cast<double>(fixture.peer->FramesSent() - framesBefore) / virtualSeconds;
    state.counters["motors"] = static_cast<double>(fixture.motors.size());
    state.counters["max_overrun"] = MotorTask::GetInstance()->MaximumOverrun();
    state.counters["setpoints_per_s"] = static_cast<double>(fixture.setpoints - setpointsBefore) / virtualSeconds;
    state.counters["status_per_s"] = static_cast<double>(fixture.statusFrames - statusBefore) / virtualSeconds;
}
BENCHMARK(BM_BusyFixtureVirtualMinute)->Unit(benchmark::kMillisecond)->Iterations(3);

// One tick of 24 motor resources following targets that change every third tick, 8 of
// them under a sine function and 8 through a table converter, each sending its
// set-point frame to the bus service: the motor task's work per motor, timed inside
// the task that does it. Their node (0xC300000) is not fitted, so nothing answers.
void BM_TickOf24MotorResources(benchmark::State& state)
{
    Fixture& fixture = TheFixture();
    constexpr int kMotors = 24;
    static std::vector<TResource_Motor*> motors;
    if (motors.empty()) {
        bool made = false;
        emulation::Spawn("Make", 127, [&] {
            MotorSpeedRecord speed;
            speed.speedScale = 200.0;
            speed.settleTicks = 50;
            speed.movingThreshold = 5.0;
            MotorRangeFunctionRecord functions;
            functions.speedScale1 = 100.0;
            functions.amplitudeBase = 20;
            for (int m = 0; m < kMotors; ++m) {
                auto* motor = new TResource_Motor(0xC310000 + (static_cast<uint32_t>(m % 8) << 12), m + 1);
                motor->SetClaimed(true);
                motor->SetEnabled(false);  // no register traffic to the absent node
                motor->Configure(speed, MotorAxisScaling{}, MotorProfileRecord{},
                                 MotorDriveRecord{0.0, 100.0, 10.0, 20.0, 100.0, 0.0}, functions,
                                 MotorSpeedPercent{100.0f, true}, m >= 8 && m < 16 ? &fixture.curve : nullptr);
                motor->Enable();
                motor->SetEnabled(true);
                motors.push_back(motor);
            }
            made = true;
        });
        emulation::RunUntilCondition([&] { return made; }, emulation::AddTime(emulation::Now(), emulation::TimeFromSeconds(5.0)));
    }
    uint32_t tick = 0;
    for (auto _ : state) {
        double seconds = 0;
        bool done = false;
        emulation::Spawn("Tick", 200, [&] {
            const auto start = std::chrono::steady_clock::now();
            if (tick % 3 == 0) {
                for (int m = 0; m < kMotors; ++m) {
                    EffectAxis axis;
                    axis.mode = 2;
                    axis.position = static_cast<float>(50.0 + 30.0 * ((tick / 3 + m) % 7) / 7.0);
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
        emulation::RunUntilCondition([&] { return done; }, emulation::AddTime(emulation::Now(), emulation::TimeFromSeconds(1.0)));
        state.SetIterationTime(seconds);
        ++tick;
    }
    state.counters["per motor"] = benchmark::Counter(static_cast<double>(state.iterations()) * kMotors,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TickOf24MotorResources)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
