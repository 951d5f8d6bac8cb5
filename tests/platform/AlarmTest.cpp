// Alarms: one callback per expiry at start + k x period, in interrupt context.
#include "platform/Clock.h"
#include "platform/DriverServices.h"
#include "platform/Semaphores.h"
#include "platform/Tasks.h"
#include "tests/support/VirtualTimeFixture.h"

using namespace rtos;

namespace {

int g_expiries = 0;
Semaphore g_tick = nullptr;
// The start values differ from the expected results, so a callback that never ran fails the test.
Error g_blockInCallback = Success;
Error g_releaseInCallback = ArgumentError;
bool g_inInterrupt = false;

void CountExpiry(Value)
{
    ++g_expiries;
}

void ReleaseTick(Value)
{
    g_inInterrupt = InInterruptContext();
    g_releaseInCallback = ReleaseSemaphore(g_tick);
    // One unit above zero, so this is a receive that might wait, which interrupt context refuses.
    Time zero{0, 1};
    g_blockInCallback = TimedSynchronousReceive(g_tick, nullptr, &zero);
}

class AlarmTest : public VirtualTimeFixture {
protected:
    void SetUp() override
    {
        VirtualTimeFixture::SetUp();
        // The globals outlive a test, so the count has to start anew.
        g_expiries = 0;
        g_tick = nullptr;
    }
};

// The second field counts 1/2^32 s: 42949672 is just under a hundredth of 2^32 (42949672.96), so a
// hundred periods end slightly before one second.
const Time TenMs{0, 10 * 4294967u + 2};

}  // namespace

TEST_F(AlarmTest, PeriodicAlarmCallsBackOncePerPeriod)
{
    Alarm alarm = nullptr;
    ASSERT_EQ(Success, CreateAlarmTimer(CountExpiry, 0, &TenMs, true, &alarm));
    spawn("idle", 1, [] { rtos::sleep(1); });
    runFor(1.0 + 1e-6);
    EXPECT_EQ(100, g_expiries);
    EXPECT_EQ(Success, DestroyAlarmTimer(alarm));
    runFor(1.0);
    EXPECT_EQ(100, g_expiries);
}

TEST_F(AlarmTest, ConsumerThatSleepsFindsEveryExpiryCounted)
{
    CreateSemaphore(0, &g_tick);
    Alarm alarm = nullptr;
    ASSERT_EQ(Success, CreateAlarmTimer(ReleaseTick, 0, &TenMs, true, &alarm));
    int counted = -1;
    spawn("consumer", 10, [&] {
        // Expiries at 10, 20, 30, 40 and just under 50 ms come before the task wakes, so it finds
        // 5 releases waiting.
        rtos::usleep(50000);
        GetSemaphoreValue(g_tick, &counted);
    });
    runFor(0.0505);
    EXPECT_EQ(5, counted);
    EXPECT_TRUE(g_inInterrupt);
    EXPECT_EQ(Success, g_releaseInCallback);
    EXPECT_EQ(IllegalContextError, g_blockInCallback);
}

TEST_F(AlarmTest, OneShotAlarmFiresOnceAndReArmRestartsFromNow)
{
    Alarm alarm = nullptr;
    Time second{1, 0};
    ASSERT_EQ(Success, CreateAlarmTimer(CountExpiry, 0, &second, false, &alarm));
    runUntil(0.5);
    // Re-arming at 0.5 moves the expiry from 1.0 to 1.5: none by 1.4, one by 10.
    ASSERT_EQ(Success, ReArmAlarmTimer(alarm, &second, false));
    runUntil(1.4);
    EXPECT_EQ(0, g_expiries);
    runUntil(10);
    EXPECT_EQ(1, g_expiries);
}
