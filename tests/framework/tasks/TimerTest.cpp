/*
 * Checks the message timers and the alarm timer against exact virtual times. A message timer
 * delivers its expiry to the queue of the observer it is attached to, and the handler runs when
 * that observer's own task receives, so firing and handling can lie apart. The alarm timer instead
 * calls a plain function with a stored argument. The timing task is started before each test body
 * runs.
 */
#include <gtest/gtest.h>

#include <vector>

#include "framework/tasks/AlarmTimer.h"
#include "framework/bus/GeneralObserver.h"
#include "framework/tasks/GeneralTimingTask.h"
#include "framework/tasks/Timer.h"
#include "framework/tasks/TimingMsg.h"
#include "platform/MessageQueues.h"
#include "tests/support/VirtualTimeFixture.h"

namespace {

class Owner : public GeneralObserver {
public:
    // Notes the time at which handling begins, then sleeps to play a slow owner; ticks that arrive
    // meanwhile wait in the queue.
    void onTick(const TimingMsg&)
    {
        handled.push_back(now());
        if (workSeconds > 0) {
            rtos::sleep(workSeconds);
        }
    }
    static double now() { return rtos::emulation::NowSeconds(); }

    std::vector<double> handled;
    rtos::Value workSeconds = 0;
};

class TimerTest : public VirtualTimeFixture {
protected:
    void SetUp() override
    {
        VirtualTimeFixture::SetUp();
        spawn("boot", 140, [] { GeneralTimingTask::getInstance()->start(128, 4096); });
        // Lets the boot task run at time zero, so that the expected expiry times count from 0.
        runFor(0.0);
    }

    void prepare(Timer& timer, Owner& owner, float seconds, bool periodic)
    {
        timer.setPeriod(seconds);
        timer.setPeriodic(periodic);
        timer.setHandler(MsgHandler::bind<&Owner::onTick>(&owner));
        timer.attach(owner);
    }

    // The owner's receive loop, in a task of its own.
    void serve(Owner& owner)
    {
        spawn("owner", 120, [&] {
            for (;;) {
                owner.receive(GeneralObserver::WaitForever);
            }
        });
    }
};

TEST_F(TimerTest, OneShotFiresOnceAndARestartMovesItsExpiry)
{
    Owner owner;
    Timer timer;
    prepare(timer, owner, 1.0f, false);
    serve(owner);
    spawn("user", 110, [&] {
        timer.start();
        rtos::usleep(500000);
        timer.start();
    });
    // The first start would expire at 1.0 s; the restart at 0.5 s replaces it, which leaves a
    // single expiry at 1.5 s.
    runFor(10.0);
    EXPECT_EQ(std::vector<double>{1.5}, owner.handled);
    EXPECT_FALSE(timer.isActive());
}

TEST_F(TimerTest, PeriodicTimerKeepsItsScheduleWhateverTheOwnerDoes)
{
    // A prompt owner, and a slow one that takes the queued ticks late: both timers
    // still fire at 10, 20 and 30 s.
    Owner prompt, slow;
    slow.workSeconds = 15;
    Timer promptTimer, slowTimer;
    prepare(promptTimer, prompt, 10.0f, true);
    prepare(slowTimer, slow, 10.0f, true);
    serve(prompt);
    serve(slow);
    spawn("user", 110, [&] {
        promptTimer.start();
        slowTimer.start();
    });
    // The slow owner handles the 10 s tick until 25 s, then takes the 20 s tick and is busy with
    // it until 40 s. At 35 s the 30 s tick is therefore still pending, and both timers have 5 s
    // left to their expiry at 40 s.
    runUntil(35.0);
    EXPECT_EQ((std::vector<double>{10.0, 20.0, 30.0}), prompt.handled);
    EXPECT_EQ((std::vector<double>{10.0, 25.0}), slow.handled);
    EXPECT_EQ(1u, rtos::MessageQueuePending(slow.queue()));
    EXPECT_EQ(TimeValue(5, 0), promptTimer.remaining());
    EXPECT_EQ(TimeValue(5, 0), slowTimer.remaining());
}

TEST_F(TimerTest, PeriodConversion)
{
    struct Case {
        float seconds;
        TimeValue period;
    } cases[] = {
        {0.5f, {0, 2147483648u}},
        {10.0f, {10, 0}},
        {1.25f, {1, 1073741824u}},
    };
    // The periods are exact in a float, so the fractions can be compared for equality: 0.25 * 2^32
    // = 1073741824.
    for (const Case& c : cases) {
        Timer timer;
        timer.setPeriod(c.seconds);
        EXPECT_EQ(c.period, timer.period()) << c.seconds;
    }
    Timer fresh;
    EXPECT_FALSE(fresh.isActive());
    EXPECT_FALSE(fresh.isPeriodic());
    EXPECT_EQ(TimeValue(0, 0), fresh.remaining());
}

int alarmCalls = 0;
uint32_t alarmArgument = 0;

void onAlarm(uint32_t argument)
{
    ++alarmCalls;
    alarmArgument = argument;
}

TEST_F(TimerTest, AlarmTimerCallsItsFunctionEachPeriodUntilStopped)
{
    // The callback has no object to keep its results in, so they live in globals and the count is
    // reset here.
    alarmCalls = 0;
    AlarmTimer alarm;
    alarm.setCallback(&onAlarm);
    alarm.setArgument(42);
    alarm.setPeriod(0.01f);
    alarm.setPeriodic(true);
    spawn("user", 110, [&] {
        EXPECT_EQ(rtos::Success, alarm.start());
        rtos::sleep(1);
        EXPECT_EQ(rtos::Success, alarm.stop());
    });
    // One second at a 0.01 s period gives 100 calls; running on to 2 s shows that none follow
    // stop().
    runFor(2.0);
    EXPECT_EQ(100, alarmCalls);
    EXPECT_EQ(42u, alarmArgument);
    EXPECT_FALSE(alarm.isRunning());
    EXPECT_EQ(rtos::Success, alarm.lastError());

    callFunctionWithArg(&onAlarm, 7);
    EXPECT_EQ(7u, alarmArgument);
}

}  // namespace
