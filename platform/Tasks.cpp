// Task calls of the kernel emulation.
#include "platform/Tasks.h"

#include "platform/detail/KernelState.h"

namespace rtos {

using namespace detail;

Error CreateANSICTask(Value priority, TaskEntry entry, Value stackBytes, const char* name, Task* out)
{
    if (out == nullptr) {
        return ArgumentError;
    }
    auto task = std::make_unique<TaskRecord>();
    task->name = name != nullptr ? name : "";
    task->priority = priority;
    task->requestedStack = stackBytes;
    task->entry = entry;
    task->state = TaskState::Halted;
    *out = task.get();
    // The list holds pointers, so the handle given out stays valid when the list grows.
    K().tasks.push_back(std::move(task));
    return Success;
}

Error LoadModule(const char* name)
{
    return name == nullptr ? ArgumentError : NotSupportedError;
}

Error RunTask(Task task)
{
    if (task == nullptr) {
        return ArgumentError;
    }
    // The halt was asked for during a wait and has not happened yet. Clearing the flag cancels it,
    // and the wait itself goes on undisturbed.
    if (task->haltPending) {
        task->haltPending = false;
        return Success;
    }
    // An ended task cannot be started again; one that is ready, running or blocked counts as
    // already started.
    if (task->state != TaskState::Halted) {
        return task->state == TaskState::Ended ? TaskHaltedError : ObjectInUseError;
    }
    MakeReady(task);
    Preempt();
    return Success;
}

Error HaltTask(Task task)
{
    if (task == nullptr) {
        return ArgumentError;
    }
    KernelState& k = K();
    switch (task->state) {
    case TaskState::Running:
        if (k.interruptDepth > 0) {
            return IllegalContextError;
        }
        HaltCurrent();
        return Success;
    case TaskState::Ready:
        // Removes the task from its ready queue. The erase invalidates the iterator, hence the
        // break right after it, and readyTasks must drop along with it because it counts the
        // entries of all queues.
        for (auto& [priority, queue] : k.ready) {
            for (auto it = queue.begin(); it != queue.end(); ++it) {
                if (*it == task) {
                    queue.erase(it);
                    --k.readyTasks;
                    break;
                }
            }
        }
        task->state = TaskState::Halted;
        return Success;
    case TaskState::Blocked:
        task->haltPending = true;  // halts when its wait ends
        return Success;
    case TaskState::Halted:
        return Success;
    case TaskState::Ended:
        return TaskHaltedError;
    }
    return Success;
}

Error CloseANSICTask(Task task)
{
    if (task == nullptr) {
        return ArgumentError;
    }
    if (task == K().current) {
        return ObjectInUseError;
    }
    if (task->state == TaskState::Ready || task->state == TaskState::Blocked) {
        // Takes a ready task out of its queue. For a blocked one it only sets haltPending, so the
        // wait is undone by hand below.
        HaltTask(task);
        if (task->state == TaskState::Blocked) {
            task->haltPending = false;
            // Null while the task sleeps, as sleep and usleep block on no object.
            if (task->waitObject != nullptr) {
                task->waitObject->waiters.remove(task);
            }
            // A time-out left behind would later try to wake a task that has ended.
            RemoveTimeout(task);
        }
    }
    // The record stays (it may still be named in reports); it never runs again.
    task->state = TaskState::Ended;
    return Success;
}

Task CurrentTask()
{
    return Booted() ? K().current : nullptr;
}

void Exit(int /*status*/)
{
    EndCurrent();
}

void Yield()
{
    YieldCurrent();
}

Error sleep(Value seconds)
{
    if (Error error = CheckBlockingContext()) {
        return error;
    }
    // A tick is 2^-32 s, so shifting by 32 turns seconds into ticks: 2 s give 8589934592. With no
    // object to wait on, the time-out is the normal end of the sleep and is reported as Success.
    Error result = Block(nullptr, "sleep", static_cast<Ticks>(seconds) << 32);
    return result == TimeoutError ? Success : result;
}

Error usleep(Value microseconds)
{
    if (Error error = CheckBlockingContext()) {
        return error;
    }
    // The shifted value is held in 128 bits so that large arguments do not overflow before the
    // division. 500000 gives 2147483648 ticks, half a second; fractions of a tick are dropped.
    Ticks ticks = static_cast<Ticks>((static_cast<unsigned __int128>(microseconds) << 32) / 1000000u);
    Error result = Block(nullptr, "usleep", ticks);
    return result == TimeoutError ? Success : result;
}

const char* TaskName(Task task)
{
    return task != nullptr ? task->name.c_str() : "";
}

Value TaskPriority(Task task)
{
    return task != nullptr ? task->priority : 0;
}

Value TaskStackSize(Task task)
{
    return task != nullptr ? task->requestedStack : 0;
}

}  // namespace rtos
