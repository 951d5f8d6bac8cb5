// The CAN side on the host: frames per second of wall time through the bus service,
// the kernel driver, the controller model, the bus and a node model and back (remote
// reads), and the wall time of a virtual minute of the idle wash fixture (node
// resources polling, nodes announcing).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel/src/at91sam9263_can.h"
#include "modules/can/KDBus.h"
#include "modules/can/TResource_CanNodes.h"
#include "platform/Console.h"
#include "platform/Emulation.h"
#include "platform/HostSettings.h"
#include "sim/Board.h"

namespace {

std::string console;

// One boot for the program: the bus service is a singleton of the firmware.
KDBus* BootCanSide(const char* nodeSet)
{
    static KDBus* bus = nullptr;
    if (bus != nullptr) return bus;
    std::string state = (std::filesystem::temp_directory_path() / "can-benchmark").string();
    std::filesystem::remove_all(state);
    std::filesystem::create_directories(state);
    rtos::host::SetStateDirectory(state);
    rtos::emulation::Boot();
    rtos::ConsoleCapture(&console);
    sim::ResetBoard();
    sim::TheBoard().FitModules(nodeSet);
    can_init();
    bus = KDBus::GetInstance();
    bus->start(KDBus::Priority, KDBus::StackBytes);
    return bus;
}

void BM_RemoteReadFrames(benchmark::State& state)
{
    KDBus* bus = BootCanSide("wash");
    const uint64_t before = sim::TheBoard().Bus().FramesCarried();
    int64_t reads = 0;
    for (auto _ : state) {
        bool done = false;
        rtos::emulation::Spawn("reader", 127, [&] {
            for (int i = 0; i < 100; ++i) {
                uint8_t data[7];
                uint32_t length = 7;
                if (bus->Read(0xC000001, data, &length) == KDBus::Ok) ++reads;
            }
            done = true;
        });
        rtos::emulation::RunUntilCondition([&] { return done; },
                                           rtos::emulation::AddTime(rtos::emulation::Now(), rtos::Time{60, 0}));
    }
    const uint64_t frames = sim::TheBoard().Bus().FramesCarried() - before;
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["reads"] = benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RemoteReadFrames)->Unit(benchmark::kMillisecond)->Iterations(200);

// The wash fixture idling: the three node resources settled and checking their
// nodes once a second, the nodes announcing and the ballast reporting.
void BM_IdleWashVirtualMinute(benchmark::State& state)
{
    BootCanSide("wash");
    bool created = false;
    std::vector<TResource_CanNode_Base*> made;
    rtos::emulation::Spawn("creator", 127, [&] {
        TResource_Can* root = new TResource_Can();
        root->AddRef();
        TResource_CanNode_Base* nodes[] = {
            new TResource_CanNode_TORB_Bridge("TORB bridge c000000:1", 0xC000000, 1),
            new TResource_CanNode_VK3NT8R5("VK3NT8R5 c100000:2", 0xC100000, 2),
            new TResource_CanNode_VK3NT8R5("VK3NT8R5 c200000:3", 0xC200000, 3),
        };
        for (TResource_CanNode_Base* node : nodes) {
            TResource_Base::AddChild(root, node);
            node->start(TResource_CanNode_Base::Priority, TResource_CanNode_Base::StackBytes);
            made.push_back(node);
        }
        created = true;
    });
    rtos::emulation::RunUntilCondition([&] { return created; },
                                       rtos::emulation::AddTime(rtos::emulation::Now(), rtos::Time{1, 0}));
    // The first seconds settle the versions and load the EEPROM images; then each
    // upload group is permitted as the firmware validation will, so that the nodes'
    // applications count as running and their status is read once a second.
    rtos::emulation::RunFor(5.0);
    for (uint16_t group : {0, 1}) {
        TResource_CanNode_Base::SetUploadTargetGroup(group);
        for (TResource_CanNode_Base* node : made) {
            if (node->UploadGroup() == group) node->SetUploadPermitted(true);
        }
        rtos::emulation::RunFor(3.0);
    }
    for (auto _ : state) {
        uint64_t before = sim::TheBoard().Bus().FramesCarried();
        auto start = std::chrono::steady_clock::now();
        rtos::emulation::RunFor(60.0);
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["wall_s"] = wall;
        state.counters["faster_than_real"] = 60.0 / wall;
        state.counters["frames_per_virtual_minute"] = static_cast<double>(sim::TheBoard().Bus().FramesCarried() - before);
    }
}
BENCHMARK(BM_IdleWashVirtualMinute)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
