// Internal state of the kernel emulation, shared by the platform's service files.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/DriverServices.h"
#include "platform/Emulation.h"
#include "platform/Kernel.h"
#include "platform/Tasks.h"
#include "platform/detail/EventQueue.h"
#include "platform/detail/Fiber.h"

namespace rtos::detail {

using rtos::TaskRecord;

// Absolute time since boot in units of 2^-32 s.
using Ticks = uint64_t;
constexpr Ticks Forever = UINT64_MAX;
Ticks ToTicks(const Time& relative);  // negative counts as 0
Time FromTicks(Ticks ticks);

enum class ObjectKind { CountingSemaphore, Lock, Device, Region, ConnectionEnd, Link, Queue, Alarm };

enum class TaskState { Halted, Ready, Running, Blocked, Ended };

// Tasks waiting on one object: served by priority, then by arrival.
class WaitList {
public:
    void add(TaskRecord* task);
    void remove(TaskRecord* task);
    TaskRecord* first() const { return m_tasks.empty() ? nullptr : m_tasks.front(); }
    bool empty() const { return m_tasks.empty(); }

private:
    std::vector<TaskRecord*> m_tasks;
};

}  // namespace rtos::detail

namespace rtos {

struct KernelObject {
    explicit KernelObject(detail::ObjectKind k) : kind(k) {}
    virtual ~KernelObject() = default;
    detail::ObjectKind kind;
    std::string name;
    detail::WaitList waiters;
};

struct TaskRecord {
    std::string name;
    Value priority = 0;
    Value requestedStack = 0;
    TaskEntry entry = nullptr;
    std::function<void()> body;
    detail::TaskState state = detail::TaskState::Halted;
    bool haltPending = false;
    uint64_t arrival = 0;  // order among waiters and equals
    detail::FiberContext context;
    char* mapping = nullptr;  // guard page + stack
    size_t mappingSize = 0;
    char* stackBottom = nullptr;
    size_t stackSize = 0;
    void* fakeStack = nullptr;  // AddressSanitizer's per-fiber state
    bool started = false;

    // What the task waits on while blocked.
    KernelObject* waitObject = nullptr;
    const char* waitWhat = "";
    detail::Ticks waitDeadline = detail::Forever;
    bool hasTimeout = false;
    uint64_t timeoutEvent = 0;
    Error wakeResult = Success;
    void* waitData = nullptr;  // call-specific (buffer of a connection or queue receive)
};

}  // namespace rtos

namespace rtos::detail {

struct InterruptVector {
    InterruptHandler handler = nullptr;
    void* context = nullptr;
    std::string name;
    bool enabled = false;
    bool raised = false;
};

struct KernelState {
    emulation::Options options;
    Ticks now = 0;
    std::vector<std::unique_ptr<TaskRecord>> tasks;
    std::map<Value, std::deque<TaskRecord*>, std::greater<>> ready;
    size_t readyTasks = 0;  // in all of ready's queues
    TaskRecord* current = nullptr;
    int interruptDepth = 0;
    bool stopRequested = false;
    bool resetRequested = false;
    uint64_t sequence = 0;
    EventQueue events;  // simulated hardware, alarms and time-outs
    std::vector<std::unique_ptr<KernelObject>> objects;
    std::map<std::string, Object> resources;
    std::map<std::string, Object> queueNames;
    InterruptVector vectors[InterruptVectorCount];
    std::string* trace = nullptr;
    std::string deadlockReport;

    // The host thread's own context (the scheduler runs on it).
    FiberContext schedulerContext;
    const void* hostStackBottom = nullptr;
    size_t hostStackSize = 0;

    // Shared with host threads: the inbox and the spin watchdog.
    std::mutex inboxMutex;
    std::condition_variable inboxSignal;
    std::vector<std::function<void()>> inbox;
    std::atomic<uint64_t> switches{0};
    std::atomic<bool> taskRunning{false};
    std::atomic<bool> watchdogStop{false};
    std::mutex watchdogMutex;
    std::condition_variable watchdogSignal;
    std::thread watchdog;

    // Real-time pacing: wall time of virtual instant 0.
    std::chrono::steady_clock::time_point wallStart;
};

// The booted kernel, or a dormant one without tasks for calls made with none booted.
extern KernelState* g_kernel;
KernelState& DormantKernel();
inline KernelState& K()
{
    return g_kernel != nullptr ? *g_kernel : DormantKernel();
}
bool Booted();

// Scheduling primitives (called by the service files).
void MakeReady(TaskRecord* task, bool front = false);
// Blocks the current task on an object until woken or the relative limit passes
// (Forever: no limit); returns
// the wake result (TimeoutError on time-out).
Error Block(KernelObject* object, const char* what, Ticks relative, void* waitData = nullptr);
// Wakes a blocked task with a result (removes it from its wait list and time-out).
void Wake(TaskRecord* task, Error result);
// Switches to a more urgent ready task if there is one (not from interrupt context).
void Preempt();
// The current task gives way to its equals.
void YieldCurrent();
// Ends or halts the current task for good and never returns.
[[noreturn]] void EndCurrent();
void HaltCurrent();

TaskRecord* LockOwner(Object lock);

// Checks that a blocking call comes from a task, outside interrupt context.
Error CheckBlockingContext();

uint64_t AddEvent(Ticks when, std::function<void()> action);
void RemoveEvent(uint64_t id);
// The time-out of a task's wait: wakes it with TimeoutError.
void AddTimeout(TaskRecord* task, Ticks when);
void RemoveTimeout(TaskRecord* task);

// Interrupt context for an action (alarms, simulated hardware, inbox).
void RunInterrupt(const std::function<void()>& action);

template <class T>
T* NewObject()
{
    auto object = std::make_unique<T>();
    T* raw = object.get();
    K().objects.push_back(std::move(object));
    return raw;
}

template <class T>
T* As(Object object, ObjectKind kind)
{
    if (object == nullptr || object->kind != kind) {
        return nullptr;
    }
    return static_cast<T*>(object);
}

}  // namespace rtos::detail
