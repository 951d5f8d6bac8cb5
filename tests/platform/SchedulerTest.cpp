// Scheduling scenarios of the kernel emulation: preemption, FIFO among equals,
// blocking and time-outs on the virtual clock, deadlock reports, repeatability.
#include <cfenv>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/MessageQueues.h"
#include "platform/Semaphores.h"
#include "platform/Tasks.h"
#include "tests/support/VirtualTimeFixture.h"

using namespace rtos;
using rtos::emulation::RunResult;

namespace {

// The tasks of a test append to one log, so the order of its entries is the order in which they
// ran.
class SchedulerTest : public VirtualTimeFixture {
protected:
    std::vector<std::string> log;
    void note(const std::string& entry) { log.push_back(entry); }
};

// The fraction counts in units of 2^-32 s: 0x80000000 is half a second.
Time Seconds(int32_t s, uint32_t fraction = 0)
{
    return Time{s, fraction};
}

}  // namespace

TEST_F(SchedulerTest, ReleasingAMoreUrgentWaiterPreemptsBeforeTheNextStatement)
{
    Semaphore event = nullptr;
    ASSERT_EQ(Success, CreateSemaphore(0, &event));
    // A larger number is more urgent. This task runs first and blocks on the empty semaphore; the
    // release by the other task then switches to it before ReleaseSemaphore returns.
    spawn("high", 20, [&] {
        SynchronousReceive(event, nullptr);
        note("high woke");
    });
    spawn("low", 10, [&] {
        note("low releases");
        ReleaseSemaphore(event);
        note("low goes on");
    });
    EXPECT_EQ(RunResult::Idle, emulation::RunForever());
    EXPECT_EQ((std::vector<std::string>{"low releases", "high woke", "low goes on"}), log);
}

TEST_F(SchedulerTest, RunningAMoreUrgentTaskSwitchesAtOnce)
{
    spawn("creator", 10, [&] {
        Task child = nullptr;
        // Creating a task does not start it: at priority 30 it would outrank the creator, yet the
        // creator goes straight on to its next note. Spawn does start its task, so "urgent ran" is
        // logged before Spawn returns.
        CreateANSICTask(30, nullptr, 4096, "child", &child);
        note("created");
        // A closure body for the child, then let it run.
        emulation::Spawn("urgent", 30, [&] { note("urgent ran"); });
        note("after spawn");
    });
    emulation::RunForever();
    EXPECT_EQ((std::vector<std::string>{"created", "urgent ran", "after spawn"}), log);
}

TEST_F(SchedulerTest, EqualPrioritiesChangeOnlyAtYieldOrBlock)
{
    for (const char* name : {"A", "B"}) {
        // The tasks run only after the loop has ended, so each closure carries its own copy of the
        // name.
        std::string self = name;
        spawn(name, 10, [this, self] {
            note(self + "1");
            note(self + "2");
            // A keeps the processor through both notes until this call puts it behind B. Later the
            // sleep of 1 ms blocks A, then B, and they wake in the order in which they went to
            // sleep.
            Yield();
            note(self + "3");
            rtos::usleep(1000);
            note(self + "4");
        });
    }
    emulation::RunForever();
    EXPECT_EQ((std::vector<std::string>{"A1", "A2", "B1", "B2", "A3", "B3", "A4", "B4"}), log);
}

TEST_F(SchedulerTest, PrioritiesOrderTheReadyTasks)
{
    struct Case {
        const char* name;
        Value priority;
    };
    // The priorities are spawned out of order, so the log must come out sorted, highest first. The
    // two tasks at 137 keep their spawning order.
    const Case cases[] = {{"126", 126}, {"137", 137}, {"127", 127}, {"137b", 137}, {"130", 130}};
    for (const Case& c : cases) {
        std::string name = c.name;
        spawn(c.name, c.priority, [this, name] { note(name); });
    }
    emulation::RunForever();
    EXPECT_EQ((std::vector<std::string>{"137", "137b", "130", "127", "126"}), log);
}

TEST_F(SchedulerTest, NestedLockNeedsTwoReleasesAndAForeignReleaseFails)
{
    Semaphore lock = nullptr;
    ASSERT_EQ(Success, CreateBinarySemaphore(&lock));
    Error foreign = Success;
    spawn("holder", 10, [&] {
        EXPECT_EQ(Success, SynchronousReceive(lock, nullptr));
        // The holder now owes two releases. The one at 1 s leaves the lock held and the other task
        // blocked; only the one at 2 s passes it on.
        EXPECT_EQ(Success, SynchronousReceive(lock, nullptr));  // nested take succeeds at once
        rtos::sleep(1);
        ReleaseSemaphore(lock);
        note("released once");
        rtos::sleep(1);
        ReleaseSemaphore(lock);
        // The waiter has the same priority as the holder, so passing on the lock does not preempt,
        // and this note comes before the waiter's own.
        note("released twice");
    });
    spawn("other", 10, [&] {
        // The holder is asleep with the lock at this point, so the release comes from a task that
        // does not own it. It is refused and leaves the lock as it was.
        foreign = ReleaseSemaphore(lock);
        SynchronousReceive(lock, nullptr);
        note("other has the lock");
        ReleaseSemaphore(lock);
    });
    emulation::RunForever();
    EXPECT_EQ(NotOwnerError, foreign);
    EXPECT_EQ((std::vector<std::string>{"released once", "released twice", "other has the lock"}), log);
    EXPECT_DOUBLE_EQ(2.0, now());
}

TEST_F(SchedulerTest, SemaphoreWaitersAreServedByPriorityThenArrival)
{
    Semaphore event = nullptr;
    CreateSemaphore(0, &event);
    const std::pair<const char*, Value> waiters[] = {{"w10a", 10}, {"w20", 20}, {"w10b", 10}, {"w15", 15}};
    for (auto [name, priority] : waiters) {
        std::string self = name;
        spawn(name, priority, [this, self, event] {
            SynchronousReceive(event, nullptr);
            note(self);
        });
    }
    // At priority 5 the releaser runs only when all four waiters are blocked. The releases then
    // serve 20, 15 and the two tens, the tens in order of arrival.
    spawn("releaser", 5, [&] {
        for (int i = 0; i < 4; ++i) {
            ReleaseSemaphore(event);
        }
    });
    emulation::RunForever();
    EXPECT_EQ((std::vector<std::string>{"w20", "w15", "w10a", "w10b"}), log);
}

TEST_F(SchedulerTest, NoReleaseIsLostWhenNobodyWaits)
{
    Semaphore event = nullptr;
    CreateSemaphore(0, &event);
    int taken = 0;
    // The releaser outranks the taker and finishes first, so both releases happen with nobody
    // waiting and must be counted.
    spawn("releaser", 20, [&] {
        ReleaseSemaphore(event);
        ReleaseSemaphore(event);
    });
    spawn("taker", 10, [&] {
        Time zero{0, 0};
        // A zero limit only polls: two takes succeed, and the third attempt times out at once and
        // ends the loop.
        while (TimedSynchronousReceive(event, nullptr, &zero) == Success) {
            ++taken;
        }
    });
    emulation::RunForever();
    EXPECT_EQ(2, taken);
}

TEST_F(SchedulerTest, TimedWaitsOnTheVirtualClock)
{
    struct Case {
        const char* name;
        Time limit;
        Error expected;
        double clockAfter;
    };
    const Case cases[] = {
        {"zero polls", Seconds(0), TimeoutError, 0.0},
        {"half a second", Seconds(0, 0x80000000u), TimeoutError, 0.5},
        {"240 s", Seconds(240), TimeoutError, 240.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case boots again to start the clock at 0; otherwise the waits would add up and the
        // 240 s case would end at 240.5.
        emulation::Boot();
        Semaphore event = nullptr;
        CreateSemaphore(0, &event);
        Error result = Success;
        spawn("waiter", 10, [&] { result = TimedSynchronousReceive(event, nullptr, &c.limit); });
        emulation::RunForever();
        EXPECT_EQ(c.expected, result);
        EXPECT_DOUBLE_EQ(c.clockAfter, now());
    }
}

TEST_F(SchedulerTest, LongestWaitDoesNotOverflow)
{
    Semaphore event = nullptr;
    CreateSemaphore(0, &event);
    Error result = Success;
    bool done = false;
    spawn("waiter", 10, [&] {
        // This is the largest number of seconds a signed 32-bit value holds. A deadline that
        // wrapped round would lie in the past and end the wait at once, so the task must still be
        // blocked after 1000 s.
        Time forever{2147483647, 0};
        result = TimedSynchronousReceive(event, nullptr, &forever);
        done = true;
    });
    EXPECT_EQ(RunResult::Reached, runFor(1000));
    EXPECT_FALSE(done);
    spawn("releaser", 5, [&] { ReleaseSemaphore(event); });
    emulation::RunForever();
    EXPECT_TRUE(done);
    EXPECT_EQ(Success, result);
    EXPECT_DOUBLE_EQ(1000.0, now());
}

TEST_F(SchedulerTest, SleepReturnsAtTheExactInstant)
{
    double woke = -1;
    spawn("sleeper", 10, [&] {
        rtos::sleep(240);
        woke = now();
    });
    emulation::RunForever();
    EXPECT_DOUBLE_EQ(240.0, woke);
}

TEST_F(SchedulerTest, MessageQueueAllocationFailsAtOnceWhenAllBuffersAreUsed)
{
    MessageQueue queue = nullptr;
    ASSERT_EQ(Success, CreateMessageQueue(32, 128, 0, &queue));
    // Both results start with a value the checks at the end reject, because a failed ASSERT inside
    // the closure leaves only the closure and not the test.
    Error thirtyThird = Success;
    Error afterRelease = ResourceNotAvailable;
    spawn("sender", 10, [&] {
        void* buffer = nullptr;
        for (int i = 0; i < 32; ++i) {
            ASSERT_EQ(Success, AllocateMessageQueueBuffer(queue, &buffer));
            // Nothing receives yet, so a sent buffer still counts as used, and 32 rounds take all
            // 32 buffers. The next allocation fails without waiting, as the clock at 0 confirms.
            ASSERT_EQ(Success, SendOnMessageQueue(queue, buffer));
        }
        thirtyThird = AllocateMessageQueueBuffer(queue, &buffer);
        // A received buffer stays the receiver's until it is released.
        void* received = nullptr;
        ReceiveOnMessageQueue(queue, &received);
        EXPECT_EQ(ResourceNotAvailable, AllocateMessageQueueBuffer(queue, &buffer));
        ReleaseMessageQueueBuffer(queue, received);
        afterRelease = AllocateMessageQueueBuffer(queue, &buffer);
    });
    emulation::RunForever();
    EXPECT_EQ(ResourceNotAvailable, thirtyThird);
    EXPECT_EQ(Success, afterRelease);
    EXPECT_DOUBLE_EQ(0.0, now());
}

TEST_F(SchedulerTest, MessageQueueDeliversInOrderAndWakesTheReceiver)
{
    MessageQueue queue = nullptr;
    CreateMessageQueue(4, 16, 0, &queue);
    std::vector<int> received;
    Error timedOut = Success;
    // The receiver outranks the sender, so each message is taken and its buffer released before
    // the next one is sent.
    spawn("receiver", 20, [&] {
        for (int i = 0; i < 3; ++i) {
            void* buffer = nullptr;
            ReceiveOnMessageQueue(queue, &buffer);
            received.push_back(*static_cast<int*>(buffer));
            ReleaseMessageQueueBuffer(queue, buffer);
        }
        void* buffer = nullptr;
        Time zero{0, 0};
        // All three messages have been taken when the receiver gets here, so polling the empty
        // queue times out at once.
        timedOut = TimedReceiveOnMessageQueue(queue, &buffer, &zero);
    });
    spawn("sender", 10, [&] {
        for (int value : {7, 8, 9}) {
            void* buffer = nullptr;
            AllocateMessageQueueBuffer(queue, &buffer);
            *static_cast<int*>(buffer) = value;
            SendOnMessageQueue(queue, buffer);
            note("sent " + std::to_string(value));
        }
    });
    emulation::RunForever();
    EXPECT_EQ((std::vector<int>{7, 8, 9}), received);
    EXPECT_EQ(TimeoutError, timedOut);
}

TEST_F(SchedulerTest, DeadlockIsReportedWithWhatEachTaskWaitsOn)
{
    Semaphore a = nullptr;
    Semaphore b = nullptr;
    CreateBinarySemaphore(&a);
    CreateBinarySemaphore(&b);
    spawn("first", 10, [&] {
        SynchronousReceive(a, nullptr);
        // The sleep lets the second task take its own lock. Without it the first task would take
        // both locks in one go and no cycle would form. At 1 s each asks for the lock the other
        // holds.
        rtos::sleep(1);
        SynchronousReceive(b, nullptr);
    });
    spawn("second", 10, [&] {
        SynchronousReceive(b, nullptr);
        rtos::sleep(1);
        SynchronousReceive(a, nullptr);
    });
    EXPECT_EQ(RunResult::Deadlock, emulation::RunForever());
    std::string report = emulation::DeadlockReport();
    EXPECT_NE(std::string::npos, report.find("task \"first\" priority 10: blocked waiting on lock held by \"second\""))
        << report;
    EXPECT_NE(std::string::npos, report.find("task \"second\" priority 10: blocked waiting on lock held by \"first\""))
        << report;
}

TEST_F(SchedulerTest, HaltedTaskRunsAgainOnlyAfterRunTask)
{
    Task worker = nullptr;
    int steps = 0;
    worker = spawn("worker", 10, [&] {
        ++steps;
        // The task halts itself, so the second increment has to wait for RunTask. With only a
        // halted task left, the run ends as a deadlock and not as idle.
        HaltTask(CurrentTask());
        ++steps;
    });
    EXPECT_EQ(RunResult::Deadlock, emulation::RunForever());
    EXPECT_EQ(1, steps);
    // The task goes on after its HaltTask call instead of starting anew, so the count goes from 1
    // to 2.
    RunTask(worker);
    emulation::RunForever();
    EXPECT_EQ(2, steps);
}

TEST_F(SchedulerTest, RunUntilAConditionStopsAtTheFirstInstantItHolds)
{
    int ticks = 0;
    spawn("ticker", 10, [&] {
        for (;;) {
            rtos::usleep(100000);
            ++ticks;
        }
    });
    // The 25th tick of 0.1 s falls at 2.5 s. The comparison allows a small error because 0.1 s has
    // no exact binary fraction.
    EXPECT_EQ(RunResult::ConditionMet, runUntil([&] { return ticks == 25; }, 60));
    EXPECT_NEAR(2.5, now(), 1e-6);
    EXPECT_EQ(RunResult::Reached, runUntil(10.0));
    // The tick due at 10 s still belongs to the run, which makes 100 and not 99.
    EXPECT_EQ(100, ticks);
}

TEST_F(SchedulerTest, TwoRunsOfOneScenarioGiveTheSameTrace)
{
    auto scenario = [this] {
        std::string trace;
        // Booting inside the scenario gives both runs the same start: the clock at 0 and no tasks
        // left from the run before.
        emulation::Boot();
        emulation::SetTrace(&trace);
        Semaphore event = nullptr;
        CreateSemaphore(0, &event);
        // Two tasks share priority 10 and so also the sleep of 10 ms. They wake at the same
        // instant, and the trace would show it if such ties were broken differently from run to
        // run.
        for (Value priority : {10u, 12u, 10u, 14u}) {
            spawn(("t" + std::to_string(priority)).c_str(), priority, [event, priority] {
                for (int i = 0; i < 5; ++i) {
                    rtos::usleep(1000 * priority);
                    ReleaseSemaphore(event);
                    // 4294967 is about a thousandth of 2^32, so the limit is about 50 ms.
                    Time limit{0, 50 * 4294967u};
                    TimedSynchronousReceive(event, nullptr, &limit);
                }
            });
        }
        emulation::RunForever();
        // The emulation holds a pointer to the local string, so it must be detached before the
        // string goes out of scope.
        emulation::SetTrace(nullptr);
        return trace;
    };
    std::string first = scenario();
    std::string second = scenario();
    // Two empty traces would also be equal, so the comparison means something only if tracing
    // recorded anything.
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, second);
}

TEST_F(SchedulerTest, RequestedStackSizeIsRecorded)
{
    Task task = nullptr;
    // The entry point is null and the task is never run; only the values recorded at creation are
    // read back.
    ASSERT_EQ(Success, CreateANSICTask(127, nullptr, 0x5a000, "SSQ", &task));
    EXPECT_EQ(0x5a000u, TaskStackSize(task));
    EXPECT_STREQ("SSQ", TaskName(task));
    EXPECT_EQ(127u, TaskPriority(task));
}

TEST_F(SchedulerTest, DeepRecursionFitsTheHostStack)
{
    // Tasks ask for a few KiB; the host stack is much larger.
    std::function<int(int)> depth = [&](int n) -> int {
        // With at least 512 bytes a call, the 201 nested calls need more than 100,000 bytes, far
        // beyond the 4096 asked for. Being volatile, the array cannot be optimised away.
        volatile char frame[512];
        frame[0] = static_cast<char>(n);
        return n == 0 ? frame[0] : depth(n - 1) + 1;
    };
    int result = 0;
    spawn("deep", 10, [&] { result = depth(200); }, 4096);
    emulation::RunForever();
    EXPECT_EQ(200, result);
}

TEST(SchedulerWatchdog, TaskThatSpinsWithoutWaitingIsReported)
{
    // The statement runs in a child process that is expected to die, so the boot in it needs no
    // matching shutdown and leaves the other tests alone.
    EXPECT_DEATH(
        {
            emulation::Options options;
            options.spinLimitSeconds = 0.3;
            emulation::Boot(options);
            emulation::Spawn("spinner", 10, [] {
                // Reading a volatile counts as a side effect, so the compiler must keep this
                // otherwise empty loop.
                volatile bool forever = true;
                while (forever) {
                }
            });
            emulation::RunForever();
        },
        "task \"spinner\" has run for .* without a task switch");
}

// Events of one instant run in the order they were scheduled; a cancelled one never
// runs, and cancelling an event that already ran leaves alone the events scheduled
// after it (which may reuse its place).
TEST_F(SchedulerTest, EventsRunInTimeThenSchedulingOrderAndCancelOnlyTheirOwn)
{
    std::vector<std::string> ran;
    // This event has run by 1.5 s, so its id is stale when it is cancelled further down, after new
    // events have been scheduled.
    const emulation::EventId first = emulation::ScheduleEvent(Seconds(1), [&] { ran.push_back("first"); });
    runFor(1.5);
    ASSERT_EQ(ran, std::vector<std::string>{"first"});
    struct Planned {
        const char* name;
        int32_t second;
        bool cancelled;
    };
    const Planned plan[] = {
        {"b at 3", 3, false}, {"a at 2", 2, false}, {"c at 3", 3, true}, {"d at 3", 3, false}, {"e at 2", 2, false},
    };
    std::vector<emulation::EventId> ids;
    for (const Planned& planned : plan) {
        // The closure refers to the element of the plan itself, which outlives the run; a
        // reference to a loop copy would dangle.
        ids.push_back(emulation::ScheduleEvent(Seconds(planned.second), [&ran, &planned] { ran.push_back(planned.name); }));
    }
    // Cancelling starts only when all five are scheduled, so "c at 3" is removed from between two
    // others of its instant, which must keep their order.
    for (size_t i = 0; i < std::size(plan); ++i) {
        if (plan[i].cancelled) emulation::CancelEvent(ids[i]);
    }
    // If the stale id matched an event that took over its place, one of the four remaining entries
    // would be missing from the result.
    emulation::CancelEvent(first);
    runFor(5.0);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "a at 2", "e at 2", "b at 3", "d at 3"}));
}

// A task's floating-point rounding mode stays its own across task switches.
TEST_F(SchedulerTest, EachTaskKeepsItsRoundingMode)
{
    std::vector<std::string> seen;
    auto rounding = [] {
        switch (std::fegetround()) {
        case FE_UPWARD: return "upward";
        case FE_TONEAREST: return "to nearest";
        default: return "other";
        }
    };
    spawn("upward", 10, [&] {
        std::fesetround(FE_UPWARD);
        // The yield comes between setting the mode and reading it, so the plain task runs while
        // this one has rounding set upward. The plain task must still see the default, and this
        // one must find its own mode again.
        Yield();
        seen.push_back(std::string("upward task: ") + rounding());
        std::fesetround(FE_TONEAREST);
    });
    spawn("plain", 10, [&] {
        seen.push_back(std::string("plain task: ") + rounding());
        Yield();
    });
    runFor(1.0);
    EXPECT_EQ(seen, (std::vector<std::string>{"plain task: to nearest", "upward task: upward"}));
}
