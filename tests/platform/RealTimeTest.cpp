// Real-time mode: the virtual clock is paced to the wall clock, and input from a host
// thread is taken at the instant it arrives.
#include <chrono>
#include <thread>

#include "platform/Clock.h"
#include "platform/Emulation.h"
#include "platform/Semaphores.h"
#include "platform/Tasks.h"
#include "tests/support/VirtualTimeFixture.h"

using namespace rtos;
using rtos::emulation::RunResult;

namespace {

// Boots with the real clock, so it cannot share the virtual-time fixture; the shutdown after each
// test lets the next one boot afresh.
class RealTimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        emulation::Options options;
        options.clock = emulation::ClockMode::Real;
        emulation::Boot(options);
    }
    void TearDown() override { emulation::Shutdown(); }
};

double WallSeconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

TEST_F(RealTimeTest, SleepTakesItsTimeOnTheWallClock)
{
    double woke = -1;
    emulation::Spawn("sleeper", 10, [&] {
        rtos::usleep(300000);
        woke = emulation::NowSeconds();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunResult::Idle, emulation::RunForever());
    double wall = WallSeconds(start);
    EXPECT_NEAR(0.3, woke, 1e-6);
    // The virtual instant is checked to a microsecond, the wall clock only loosely: a little slack
    // below 0.3 s, and plenty above it for a busy host.
    EXPECT_GE(wall, 0.29);
    EXPECT_LT(wall, 2.0);
}

TEST_F(RealTimeTest, HostInputWakesAWaitingTaskWhenItArrives)
{
    Semaphore input = nullptr;
    CreateSemaphore(0, &input);
    double received = -1;
    emulation::Spawn("listener", 10, [&] {
        // The limit ends the wait after 5 s if the post never comes; received then stays -1 and
        // the lower bound below fails.
        Time limit{5, 0};
        if (TimedSynchronousReceive(input, nullptr, &limit) == Success) {
            received = emulation::NowSeconds();
        }
    });
    // The semaphore handle is copied into both closures, because the posted one may run after the
    // thread's own function has returned.
    std::thread host([input] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        emulation::PostFromHost([input] { ReleaseSemaphore(input); });
    });
    emulation::RunForever();
    // Destroying a std::thread that is still joinable terminates the process, so the join must
    // come before the end of the test.
    host.join();
    EXPECT_GT(received, 0.15);
    EXPECT_LT(received, 2.0);
}

TEST(StopTest, StopEndsTheRunAtTheNextSchedulingPoint)
{
    emulation::Boot();
    int steps = 0;
    emulation::Spawn("stopper", 10, [&] {
        for (;;) {
            ++steps;
            // Steps fall at 0, 1 and 2 s. Stop returns to the task, and the run ends in the sleep
            // that follows, so the count stays at 3. The next run of 2 s resumes the same task,
            // which steps at 3 s and 4 s and reaches 5.
            if (steps == 3) {
                emulation::Stop();
            }
            rtos::sleep(1);
        }
    });
    EXPECT_EQ(RunResult::Stopped, emulation::RunForever());
    EXPECT_EQ(3, steps);
    EXPECT_EQ(RunResult::Reached, emulation::RunFor(2));
    EXPECT_EQ(5, steps);
    emulation::Shutdown();
}
