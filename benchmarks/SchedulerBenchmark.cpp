// Cost of the emulation's task switch and of a semaphore hand-off between two tasks.
#include <benchmark/benchmark.h>

#include "platform/Emulation.h"
#include "platform/Semaphores.h"
#include "platform/Tasks.h"

using namespace rtos;

// Two equal-priority tasks yield to each other: one iteration is one task switch.
static void BM_TaskSwitch(benchmark::State& state)
{
    emulation::Boot();
    bool done = false;
    auto body = [&] {
        while (!done) {
            Yield();
        }
    };
    emulation::Spawn("a", 10, body);
    emulation::Spawn("b", 10, body);
    for (auto _ : state) {
        // One scheduling step: run until the next switch.
        uint64_t before = emulation::SwitchCount();
        emulation::RunUntilCondition([&] { return emulation::SwitchCount() > before; }, Time{1, 0});
    }
    done = true;
    emulation::RunForever();
    emulation::Shutdown();
}
BENCHMARK(BM_TaskSwitch);

// A pair of counting semaphores: ping releases pong's and waits on its own.
static void BM_SemaphoreHandOff(benchmark::State& state)
{
    emulation::Boot();
    Semaphore ping = nullptr;
    Semaphore pong = nullptr;
    CreateSemaphore(0, &ping);
    CreateSemaphore(0, &pong);
    int64_t rounds = 0;
    const int64_t wanted = state.max_iterations;
    emulation::Spawn("pong", 20, [&] {
        for (;;) {
            SynchronousReceive(pong, nullptr);
            ReleaseSemaphore(ping);
        }
    });
    emulation::Spawn("ping", 10, [&] {
        while (rounds < wanted) {
            ReleaseSemaphore(pong);
            SynchronousReceive(ping, nullptr);
            ++rounds;
        }
    });
    for (auto _ : state) {
        int64_t before = rounds;
        emulation::RunUntilCondition([&] { return rounds > before; }, Time{1, 0});
    }
    emulation::Shutdown();
}
BENCHMARK(BM_SemaphoreHandOff);
