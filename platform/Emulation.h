// Control of the kernel emulation: boot, run on the virtual clock, stop. Used by the
// host program and by tests; product code never calls it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Kernel.h"
#include "platform/Tasks.h"

namespace rtos::emulation {

enum class ClockMode { Virtual, Real };

struct Options {
    ClockMode clock = ClockMode::Virtual;
    // Wall seconds a task may run without a task switch before it is reported as
    // spinning and the process aborts. 0 turns the check off.
    double spinLimitSeconds = 20.0;
    // In real-time mode: keep waiting for host input when every task is blocked.
    bool waitForHostInput = false;
};

enum class RunResult {
    Reached,       // the clock reached the limit
    ConditionMet,  // the condition became true
    Stopped,       // Stop() was called
    Deadlock,      // every task blocked and nothing due; see DeadlockReport()
    Idle,          // no task left at all
};
const char* RunResultName(RunResult result);

// Creates a fresh kernel (clock at 0). Shutdown discards every task without
// unwinding its stack and frees the kernel; Boot may then be called again.
void Boot(const Options& options = {});
void Shutdown();
bool Booted();

// Creates and runs a task whose body is a host closure (tests, the host program).
Task Spawn(const char* name, Value priority, std::function<void()> body, Value stackBytes = 0x4000);

RunResult RunUntil(Time absolute);
RunResult RunFor(double seconds);
// Runs until the condition holds (checked at each scheduling point) or the limit.
RunResult RunUntilCondition(const std::function<bool()>& condition, Time absoluteLimit);
// Runs until Stop(), a deadlock, or no task left.
RunResult RunForever();
// Makes the current Run call return at the next scheduling point.
void Stop();

Time Now();
double NowSeconds();
Time TimeFromSeconds(double seconds);
Time AddTime(Time a, Time b);

// Simulated hardware: an action run in interrupt context at an absolute instant.
// Actions due at one instant run in the order they were scheduled.
using EventId = uint64_t;
EventId ScheduleEvent(Time absolute, std::function<void()> action);
void CancelEvent(EventId id);

// Host threads hand input in through this inbox (the only locked structure); the
// action runs in interrupt context at the instant it is taken.
void PostFromHost(std::function<void()> action);

// What every task is doing or waiting on, one line per task.
std::string DescribeTasks();
std::string DeadlockReport();

// Optional trace of scheduling decisions ("<seconds> <task>\n" at each switch).
void SetTrace(std::string* sink);
uint64_t SwitchCount();

// A reset of the controller requested by the board (CPU device): the run stops and
// the host program restarts the firmware with its state kept.
void RequestReset();
bool ResetRequested();
// Forgets a reset request (tests and fuzzing that go on after one).
void ClearResetRequest();

// Runs a callable in interrupt context from a task (tests of interrupt-only rules).
void RunInInterruptContext(const std::function<void()>& action);

}  // namespace rtos::emulation
