// The CAN side on the host: frames per second of wall time through the bus service,
// the kernel driver, the controller model, the bus and a node model and back (remote
// reads). The idle fixture's virtual minute is in MotorFixtureBenchmark.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "kernel/src/at91sam9263_can.h"
#include "modules/can/KDBus.h"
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

}  // namespace
