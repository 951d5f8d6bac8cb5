// The scheduler of the kernel emulation: tasks as fibers on the host thread, strict
// priority with FIFO order among equals, a virtual clock driven by timed events.
//
// Every switch goes through the scheduler's own context on the host thread: a task
// that blocks, yields or is preempted swaps back to the loop in RunLoop, which picks
// the most urgent ready task or, when none is ready, moves the clock to the next
// event. Events due at one instant run in the order they were scheduled.
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Console.h"
#include "platform/detail/KernelState.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define PLATFORM_ASAN 1
#else
#define PLATFORM_ASAN 0
#endif

namespace rtos::detail {

KernelState* g_kernel = nullptr;

namespace {

#if PLATFORM_ASAN
constexpr size_t MinimumStack = 1024 * 1024;
#else
constexpr size_t MinimumStack = 256 * 1024;
#endif

size_t PageSize()
{
    static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// Tells AddressSanitizer which stack comes next, before the switch; FinishSwitch completes this on
// the stack arrived at. Without the pair it could take accesses to a fiber's stack for errors.
void StartSwitch(void** fakeStackSave, const void* bottom, size_t size)
{
#if PLATFORM_ASAN
    __sanitizer_start_switch_fiber(fakeStackSave, bottom, size);
#else
    (void)fakeStackSave;
    (void)bottom;
    (void)size;
#endif
}

void FinishSwitch(void* fakeStack, const void** oldBottom, size_t* oldSize)
{
#if PLATFORM_ASAN
    __sanitizer_finish_switch_fiber(fakeStack, oldBottom, oldSize);
#else
    (void)fakeStack;
    (void)oldBottom;
    (void)oldSize;
#endif
}

// The count is what the watchdog thread compares to see progress, hence the atomic. A trace line
// gives the clock in seconds, ticks divided by 2^32: 0x180000000 ticks print as 1.500000.
void NoteSwitch(TaskRecord* task)
{
    KernelState& k = K();
    k.switches.fetch_add(1, std::memory_order_relaxed);
    if (k.trace != nullptr) {
        char line[96];
        std::snprintf(line, sizeof line, "%.6f %s\n", static_cast<double>(k.now) / 4294967296.0,
                      task->name.c_str());
        k.trace->append(line);
    }
}

// From a task back to the scheduler context.
void SwitchToScheduler(TaskRecord* self)
{
    KernelState& k = K();
    StartSwitch(&self->fakeStack, k.hostStackBottom, k.hostStackSize);
    SwitchFiber(&self->context, &k.schedulerContext);
    FinishSwitch(self->fakeStack, nullptr, nullptr);
}

void TaskTrampoline()
{
    KernelState& k = K();
    TaskRecord* self = k.current;
    // A new fiber has no saved fake stack, hence null. Under AddressSanitizer, arriving here also
    // yields the bounds of the host stack, which later switches back must name.
    FinishSwitch(nullptr, &k.hostStackBottom, &k.hostStackSize);
    if (self->body) {
        self->body();
    } else if (self->entry != nullptr) {
        self->entry();
    }
    // The fiber has no caller to return to, so a body that finishes must leave through EndCurrent.
    EndCurrent();
}

void AllocateStack(TaskRecord* task)
{
    const size_t page = PageSize();
    size_t size = task->requestedStack < MinimumStack ? MinimumStack : task->requestedStack;
    // Rounds up to whole pages; one more is added for the guard. With 4096-byte pages and a
    // minimum of 256 KiB, a request of 300000 becomes 303104 and the mapping 307200.
    size = (size + page - 1) / page * page;
    task->mappingSize = size + page;
    void* mapping = ::mmap(nullptr, task->mappingSize, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) {
        std::fprintf(stderr, "rtos: no memory for the stack of task %s\n", task->name.c_str());
        std::abort();
    }
    task->mapping = static_cast<char*>(mapping);
    ::mprotect(task->mapping, page, PROT_NONE);  // guard page below the stack
    task->stackBottom = task->mapping + page;
    task->stackSize = size;
#if PLATFORM_ASAN
    __lsan_register_root_region(task->stackBottom, task->stackSize);
#endif
}

void FreeStack(TaskRecord* task)
{
    // Null for a task that never ran or whose stack is already unmapped, so Shutdown can call this
    // for every task.
    if (task->mapping == nullptr) {
        return;
    }
#if PLATFORM_ASAN
    // Objects that only a discarded task's stack still refers to are not leaks of the
    // product: the stack stays a root until the process ends.
    return;
#else
    ::munmap(task->mapping, task->mappingSize);
    task->mapping = nullptr;
#endif
}

void RunTaskNow(TaskRecord* task)
{
    KernelState& k = K();
    task->state = TaskState::Running;
    k.current = task;
    NoteSwitch(task);
    k.taskRunning.store(true, std::memory_order_relaxed);
    // The stack is made at the first run, so a task that is never scheduled costs none.
    if (!task->started) {
        task->started = true;
        AllocateStack(task);
        PrepareFiber(&task->context, task->stackBottom, task->stackSize, TaskTrampoline);
    }
    void* schedulerFake = nullptr;
    StartSwitch(&schedulerFake, task->stackBottom, task->stackSize);
    SwitchFiber(&k.schedulerContext, &task->context);
    FinishSwitch(schedulerFake, nullptr, nullptr);
    k.taskRunning.store(false, std::memory_order_relaxed);
    k.current = nullptr;
    // The stack can go only now: EndCurrent still stood on it when it switched away.
    if (task->state == TaskState::Ended) {
        FreeStack(task);
    }
}

TaskRecord* PickReady()
{
    KernelState& k = K();
    if (k.readyTasks == 0) {
        return nullptr;
    }
    // Relies on the map listing the most urgent priority first. Emptied queues stay in it, so they
    // must be skipped; readyTasks spares the walk when all are empty.
    for (auto it = k.ready.begin(); it != k.ready.end(); ++it) {
        if (!it->second.empty()) {
            TaskRecord* task = it->second.front();
            it->second.pop_front();
            --k.readyTasks;
            return task;
        }
    }
    return nullptr;
}

Value HighestReadyPriority(bool* any)
{
    KernelState& k = K();
    if (k.readyTasks == 0) {
        *any = false;
        return 0;
    }
    for (auto& [priority, queue] : k.ready) {
        if (!queue.empty()) {
            *any = true;
            return priority;
        }
    }
    *any = false;
    return 0;
}

void DrainInbox()
{
    KernelState& k = K();
    std::vector<std::function<void()>> actions;
    {
        std::lock_guard<std::mutex> lock(k.inboxMutex);
        // The actions are swapped out and run without the lock, so one of them may call
        // PostFromHost without deadlock; what it posts waits for the next pass.
        actions.swap(k.inbox);
    }
    for (auto& action : actions) {
        RunInterrupt(action);
    }
}

Ticks WallNow()
{
    KernelState& k = K();
    auto elapsed = std::chrono::steady_clock::now() - k.wallStart;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    if (ns < 0) {
        ns = 0;
    }
    // Nanoseconds to 32.32 ticks: 1500000000 ns give 0x180000000. The shifted value passes 64 bits
    // after about 4.3 s, hence the 128-bit type.
    return static_cast<Ticks>((static_cast<unsigned __int128>(ns) << 32) / 1000000000u);
}

// Real-time mode: waits on the wall clock until the instant, or until host input.
// Returns true when host input arrived first.
bool WaitWall(Ticks until)
{
    KernelState& k = K();
    std::unique_lock<std::mutex> lock(k.inboxMutex);
    for (;;) {
        // Tested under the mutex that PostFromHost holds while it adds, so input cannot slip in
        // unnoticed between the test and the wait.
        if (!k.inbox.empty()) {
            return true;
        }
        Ticks wall = WallNow();
        if (until != Forever && wall >= until) {
            return false;
        }
        if (until == Forever) {
            k.inboxSignal.wait(lock);
        } else {
            auto ns = static_cast<int64_t>((static_cast<unsigned __int128>(until - wall) * 1000000000u) >> 32);
            k.inboxSignal.wait_for(lock, std::chrono::nanoseconds(ns + 1));
        }
    }
}

bool AnyTaskLeft()
{
    for (auto& task : K().tasks) {
        if (task->state != TaskState::Ended) {
            return true;
        }
    }
    return false;
}

// One pass takes host input first, then one ready task, and only when none is ready does the clock
// move to the next event. The condition and the stop flag are tested again at the start of each
// pass, so both can end a run after a task switch.
emulation::RunResult RunLoop(Ticks limit, const std::function<bool()>* condition)
{
    using emulation::RunResult;
    KernelState& k = K();
    k.stopRequested = false;
    for (;;) {
        if (k.stopRequested) {
            return RunResult::Stopped;
        }
        if (condition != nullptr && (*condition)()) {
            return RunResult::ConditionMet;
        }
        DrainInbox();
        if (TaskRecord* task = PickReady()) {
            RunTaskNow(task);
            continue;
        }
        // An action from the inbox may have called Stop; without this test the clock could still
        // advance.
        if (k.stopRequested) {
            return RunResult::Stopped;
        }
        const bool real = k.options.clock == emulation::ClockMode::Real;
        if (k.events.empty()) {
            if (real && k.options.waitForHostInput) {
                WaitWall(limit);
                if (limit != Forever && WallNow() >= limit) {
                    k.now = limit;
                    return RunResult::Reached;
                }
                if (WallNow() > k.now) {
                    k.now = WallNow();
                }
                continue;
            }
            if (!AnyTaskLeft()) {
                // Nothing will ever happen again; the clock still runs to the limit.
                if (limit == Forever) {
                    return RunResult::Idle;
                }
                if (real) {
                    WaitWall(limit);
                }
                k.now = limit;
                return RunResult::Reached;
            }
            k.deadlockReport = "Deadlock: every task is blocked and nothing is due\n" + emulation::DescribeTasks();
            return RunResult::Deadlock;
        }
        Ticks next = k.events.first().when;
        // An event due exactly at limit still runs in this call; a later one stays queued for the
        // next run.
        if (next > limit) {
            if (real && WaitWall(limit)) {
                Ticks wall = WallNow();
                if (wall > k.now) {
                    k.now = wall < limit ? wall : limit;
                }
                continue;
            }
            k.now = limit;
            return RunResult::Reached;
        }
        if (real && WaitWall(next)) {
            Ticks wall = WallNow();
            // Host input came before the event. The clock follows the wall clock but stops short
            // of next, so the event is not passed over before it runs.
            if (wall > k.now && wall < next) {
                k.now = wall;
            }
            continue;
        }
        if (next > k.now) {
            k.now = next;
        }
        // Every event due now, in scheduling order.
        while (!k.events.empty() && k.events.first().when <= k.now) {
            // Taken out before it runs, so the action is free to add or remove events. Tasks woken
            // in this loop only become ready; they start once the whole batch is done.
            EventQueue::Event event = k.events.takeFirst();
            if (TaskRecord* task = event.wakeTask) {
                // The timeout event has already left the queue; clearing the flag keeps Wake from
                // removing it again.
                task->hasTimeout = false;
                Wake(task, TimeoutError);
                continue;
            }
            if (event.action) {
                RunInterrupt(event.action);
            }
        }
    }
}

// Runs on its own thread, which still works when a task loops without giving the host thread back.
// It polls every 200 ms and restarts its measurement when the switch count moved or no task is
// running; a limit of 0 or less turns the abort off.
void WatchdogLoop()
{
    KernelState& k = K();
    uint64_t lastSwitches = k.switches.load();
    auto lastChange = std::chrono::steady_clock::now();
    for (;;) {
        {
            // Shutdown wakes the watchdog at once rather than after its period.
            std::unique_lock<std::mutex> lock(k.watchdogMutex);
            if (k.watchdogSignal.wait_for(lock, std::chrono::milliseconds(200), [&k] { return k.watchdogStop.load(); })) {
                return;
            }
        }
        uint64_t switches = k.switches.load();
        auto wall = std::chrono::steady_clock::now();
        if (switches != lastSwitches || !k.taskRunning.load()) {
            lastSwitches = switches;
            lastChange = wall;
            continue;
        }
        double seconds = std::chrono::duration<double>(wall - lastChange).count();
        if (k.options.spinLimitSeconds > 0 && seconds > k.options.spinLimitSeconds) {
            TaskRecord* task = k.current;
            std::fprintf(stderr,
                         "rtos: task \"%s\" has run for %.0f s of wall time without a task switch "
                         "(it spins without waiting)\n",
                         task != nullptr ? task->name.c_str() : "?", seconds);
            std::fflush(stderr);
            std::abort();
        }
    }
}

}  // namespace

// Kernels that were shut down stay allocated: objects of the product (static task
// objects, observers) may still hold their handles and call into them while the
// process ends. Calls made with no kernel booted go to a dormant kernel without tasks.
static std::vector<std::unique_ptr<KernelState>>& Graveyard()
{
    static std::vector<std::unique_ptr<KernelState>> graveyard;
    return graveyard;
}

KernelState& DormantKernel()
{
    // Allocated and not deleted, so destructors of static objects can still call in, whatever
    // their order.
    static KernelState* dormant = new KernelState();
    return *dormant;
}

bool Booted()
{
    return g_kernel != nullptr;
}

// Gives 32.32 fixed point: 1 second and fraction 0x80000000 become 0x180000000. A negative time
// becomes 0, which the timed waits treat as a poll.
Ticks ToTicks(const Time& relative)
{
    if (relative.Seconds < 0) {
        return 0;
    }
    return (static_cast<Ticks>(static_cast<uint32_t>(relative.Seconds)) << 32) | relative.Fraction;
}

Time FromTicks(Ticks ticks)
{
    return Time{static_cast<int32_t>(ticks >> 32), static_cast<uint32_t>(ticks)};
}

static Ticks DeadlineAfter(Ticks relative)
{
    Ticks now = K().now;
    // Saturates at Forever rather than wrapping round to an instant in the past.
    return relative > Forever - now ? Forever : now + relative;
}

void WaitList::add(TaskRecord* task)
{
    auto it = m_tasks.begin();
    // Goes past equals, so the list runs from high to low priority, first come first among equals:
    // adding 3 to 5, 3, 1 puts it between the old 3 and the 1.
    while (it != m_tasks.end() && (*it)->priority >= task->priority) {
        ++it;
    }
    m_tasks.insert(it, task);
}

void WaitList::remove(TaskRecord* task)
{
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
        if (*it == task) {
            m_tasks.erase(it);
            return;
        }
    }
}

void MakeReady(TaskRecord* task, bool front)
{
    KernelState& k = K();
    // A pending halt takes effect now: the request to make the task ready is used up and the task
    // enters no queue.
    if (task->haltPending) {
        task->haltPending = false;
        task->state = TaskState::Halted;
        return;
    }
    task->state = TaskState::Ready;
    task->arrival = ++k.sequence;
    auto& queue = k.ready[task->priority];
    ++k.readyTasks;
    if (front) {
        queue.push_front(task);
    } else {
        queue.push_back(task);
    }
}

// To be called before Block, which uses current without a test. Host code has no current task, and
// an interrupt action must not suspend the task it happened to run over.
Error CheckBlockingContext()
{
    KernelState& k = K();
    if (k.current == nullptr || k.interruptDepth > 0) {
        return IllegalContextError;
    }
    return Success;
}

// Everything a waker looks at must be set before the switch. The call comes back after Wake, whose
// result it returns; waitData lets the partner reach the waiter's buffer meanwhile. Forever sets
// no timeout event.
Error Block(KernelObject* object, const char* what, Ticks relative, void* waitData)
{
    KernelState& k = K();
    TaskRecord* self = k.current;
    self->state = TaskState::Blocked;
    self->waitObject = object;
    self->waitWhat = what;
    self->waitData = waitData;
    self->wakeResult = Success;
    self->waitDeadline = relative == Forever ? Forever : DeadlineAfter(relative);
    if (object != nullptr) {
        object->waiters.add(self);
    }
    if (self->waitDeadline != Forever) {
        AddTimeout(self, self->waitDeadline);
    }
    SwitchToScheduler(self);
    return self->wakeResult;
}

void Wake(TaskRecord* task, Error result)
{
    // The first wake wins: if a timeout has already made the task ready, a later Wake does not
    // change its result.
    if (task->state != TaskState::Blocked) {
        return;
    }
    if (task->waitObject != nullptr) {
        task->waitObject->waiters.remove(task);
        task->waitObject = nullptr;
    }
    // A timeout left behind would strike the task in some later wait.
    RemoveTimeout(task);
    task->wakeResult = result;
    task->waitWhat = "";
    task->waitDeadline = Forever;
    MakeReady(task);
}

void Preempt()
{
    KernelState& k = K();
    TaskRecord* self = k.current;
    // Inside an interrupt the switch is put off; RunInterrupt asks again at the outermost level.
    if (self == nullptr || k.interruptDepth > 0) {
        return;
    }
    bool any = false;
    Value highest = HighestReadyPriority(&any);
    // Equal priority does not preempt: a task at 5 keeps running beside a ready 5 and gives way to
    // a 6.
    if (any && highest > self->priority) {
        // A preempted task keeps its place at the head of its priority.
        MakeReady(self, true);
        SwitchToScheduler(self);
    }
}

void YieldCurrent()
{
    KernelState& k = K();
    TaskRecord* self = k.current;
    if (self == nullptr || k.interruptDepth > 0) {
        return;
    }
    // Queued behind its equals, so those already ready run first; with no other task ready the
    // same one can be picked again.
    MakeReady(self, false);
    SwitchToScheduler(self);
}

void EndCurrent()
{
    KernelState& k = K();
    TaskRecord* self = k.current;
    self->state = TaskState::Ended;
    // Null tells AddressSanitizer that this fiber ends, so its fake stack is released. The real
    // stack is still in use here; RunTaskNow deals with it after the switch.
    StartSwitch(nullptr, k.hostStackBottom, k.hostStackSize);
    SwitchFiber(&self->context, &k.schedulerContext);
    std::abort();  // not reached
}

void HaltCurrent()
{
    KernelState& k = K();
    TaskRecord* self = k.current;
    self->state = TaskState::Halted;
    SwitchToScheduler(self);
}

uint64_t AddEvent(Ticks when, std::function<void()> action)
{
    KernelState& k = K();
    return k.events.add(when, ++k.sequence, std::move(action), nullptr);
}

void RemoveEvent(uint64_t id)
{
    K().events.remove(id);
}

void AddTimeout(TaskRecord* task, Ticks when)
{
    KernelState& k = K();
    task->timeoutEvent = k.events.add(when, ++k.sequence, nullptr, task);
    task->hasTimeout = true;
}

void RemoveTimeout(TaskRecord* task)
{
    if (!task->hasTimeout) {
        return;
    }
    task->hasTimeout = false;
    K().events.remove(task->timeoutEvent);
}

void RunInterrupt(const std::function<void()>& action)
{
    KernelState& k = K();
    ++k.interruptDepth;
    action();
    --k.interruptDepth;
    // Only the outermost interrupt may switch tasks; a switch from a nested one would leave the
    // outer action half done.
    if (k.interruptDepth == 0) {
        Preempt();
    }
}

}  // namespace rtos::detail

namespace rtos::emulation {

using namespace rtos::detail;

const char* RunResultName(RunResult result)
{
    switch (result) {
    case RunResult::Reached: return "Reached";
    case RunResult::ConditionMet: return "ConditionMet";
    case RunResult::Stopped: return "Stopped";
    case RunResult::Deadlock: return "Deadlock";
    case RunResult::Idle: return "Idle";
    }
    return "?";
}

void Boot(const Options& options)
{
    if (g_kernel != nullptr) {
        Shutdown();
    }
    g_kernel = new KernelState();
    g_kernel->options = options;
    g_kernel->wallStart = std::chrono::steady_clock::now();
    // Started last, because the thread reads the kernel and its options as soon as it runs.
    g_kernel->watchdog = std::thread(WatchdogLoop);
}

void Shutdown()
{
    if (g_kernel == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_kernel->watchdogMutex);
        // Set under the mutex so that the watchdog cannot miss the signal between its test and its
        // wait. The join must come before g_kernel is given up.
        g_kernel->watchdogStop.store(true);
    }
    g_kernel->watchdogSignal.notify_all();
    if (g_kernel->watchdog.joinable()) {
        g_kernel->watchdog.join();
    }
    for (auto& task : g_kernel->tasks) {
        FreeStack(task.get());
    }
    Graveyard().emplace_back(g_kernel);
    g_kernel = nullptr;
}

bool Booted()
{
    return detail::Booted();
}

Task Spawn(const char* name, Value priority, std::function<void()> body, Value stackBytes)
{
    Task task = nullptr;
    if (CreateANSICTask(priority, nullptr, stackBytes, name, &task) != Success) {
        return nullptr;
    }
    // The task is created without an entry; the trampoline runs body, which must be in place
    // before RunTask.
    task->body = std::move(body);
    RunTask(task);
    return task;
}

RunResult RunUntil(Time absolute)
{
    return RunLoop(ToTicks(absolute), nullptr);
}

RunResult RunFor(double seconds)
{
    Ticks span = ToTicks(TimeFromSeconds(seconds));
    Ticks now = K().now;
    return RunLoop(span > Forever - now ? Forever : now + span, nullptr);
}

RunResult RunUntilCondition(const std::function<bool()>& condition, Time absoluteLimit)
{
    return RunLoop(ToTicks(absoluteLimit), &condition);
}

RunResult RunForever()
{
    return RunLoop(Forever, nullptr);
}

void Stop()
{
    K().stopRequested = true;
    // From a task, yielding lets RunLoop see the flag without delay; the task stays ready and can
    // go on in the next run. From an interrupt or the host only the flag is set.
    if (K().current != nullptr && K().interruptDepth == 0) {
        YieldCurrent();
    }
}

Time Now()
{
    return FromTicks(K().now);
}

double NowSeconds()
{
    return static_cast<double>(K().now) / 4294967296.0;
}

Time TimeFromSeconds(double seconds)
{
    if (seconds <= 0) {
        return Time{0, 0};
    }
    if (seconds >= 2147483647.0) {
        return Time{2147483647, 0xFFFFFFFFu};
    }
    double whole = static_cast<double>(static_cast<int64_t>(seconds));
    // Rounds to the nearest tick: 2.25 gives 2 seconds and fraction 0x40000000.
    return Time{static_cast<int32_t>(whole), static_cast<uint32_t>((seconds - whole) * 4294967296.0 + 0.5)};
}

Time AddTime(Time a, Time b)
{
    // The 64-bit sum keeps the carry: fractions 0x80000000 and 0xC0000000 add to 0x140000000, so
    // 1.5 s and 2.75 s give 4 seconds and fraction 0x40000000.
    uint64_t fraction = static_cast<uint64_t>(a.Fraction) + b.Fraction;
    return Time{a.Seconds + b.Seconds + static_cast<int32_t>(fraction >> 32), static_cast<uint32_t>(fraction)};
}

EventId ScheduleEvent(Time absolute, std::function<void()> action)
{
    Ticks when = ToTicks(absolute);
    // A past instant becomes now, behind events already queued for now.
    if (when < K().now) {
        when = K().now;
    }
    return AddEvent(when, std::move(action));
}

void CancelEvent(EventId id)
{
    RemoveEvent(id);
}

void PostFromHost(std::function<void()> action)
{
    // Only queues the action; RunLoop runs it later on its own thread, so other host threads may
    // call this while a run is going on.
    KernelState& k = K();
    {
        std::lock_guard<std::mutex> lock(k.inboxMutex);
        k.inbox.push_back(std::move(action));
    }
    k.inboxSignal.notify_all();
}

static const char* StateName(TaskState state)
{
    switch (state) {
    case TaskState::Halted: return "halted";
    case TaskState::Ready: return "ready";
    case TaskState::Running: return "running";
    case TaskState::Blocked: return "blocked";
    case TaskState::Ended: return "ended";
    }
    return "?";
}

std::string DescribeTasks()
{
    KernelState& k = K();
    std::string text;
    for (auto& task : k.tasks) {
        char line[256];
        std::snprintf(line, sizeof line, "  task \"%s\" priority %u: %s", task->name.c_str(), task->priority,
                      StateName(task->state));
        text += line;
        if (task->state == TaskState::Blocked) {
            text += " waiting on ";
            text += task->waitWhat;
            if (task->waitObject != nullptr && !task->waitObject->name.empty()) {
                text += " \"" + task->waitObject->name + "\"";
            }
            if (task->waitObject != nullptr && task->waitObject->kind == ObjectKind::Lock) {
                if (TaskRecord* owner = LockOwner(task->waitObject)) {
                    text += " held by \"" + owner->name + "\"";
                }
            }
            if (task->waitDeadline != Forever) {
                std::snprintf(line, sizeof line, " until %.6f s", static_cast<double>(task->waitDeadline) / 4294967296.0);
                text += line;
            } else {
                text += " without limit";
            }
        }
        text += "\n";
    }
    return text;
}

std::string DeadlockReport()
{
    return K().deadlockReport;
}

// The string stays the caller's and must outlive the kernel's use of it; null ends the trace.
void SetTrace(std::string* sink)
{
    K().trace = sink;
}

uint64_t SwitchCount()
{
    return K().switches.load();
}

void RequestReset()
{
    // RunLoop clears only the stop flag when it starts, so the reset request lasts until
    // ClearResetRequest.
    K().resetRequested = true;
    K().stopRequested = true;
}

bool ResetRequested()
{
    return Booted() && K().resetRequested;
}

void ClearResetRequest()
{
    if (Booted()) {
        K().resetRequested = false;
    }
}

void RunInInterruptContext(const std::function<void()>& action)
{
    RunInterrupt(action);
}

}  // namespace rtos::emulation
