// Tasks: created halted with a priority (higher is more urgent), a stack size and a
// name; the highest-priority ready task runs, equal priorities in FIFO order.
#pragma once

#include "platform/Kernel.h"

namespace rtos {

struct TaskRecord;
using Task = TaskRecord*;
using TaskEntry = void (*)();

// Creates a halted task; RunTask lets it run. The requested stack size is recorded
// (TaskStackSize); the host stack is at least 256 KiB whatever is asked for.
Error CreateANSICTask(Value priority, TaskEntry entry, Value stackBytes, const char* name, Task* out);
Error RunTask(Task task);
// Halts a task until RunTask; halting the current task switches away at once.
Error HaltTask(Task task);
// Removes a task that is not the current one; its stack is freed.
Error CloseANSICTask(Task task);
// The running task, or nullptr outside any task.
Task CurrentTask();
// Ends the calling task (the initial task ends this way).
[[noreturn]] void Exit(int status);
// Puts the caller behind the ready tasks of its own priority.
void Yield();
// Blocking waits on the virtual clock.
Error sleep(Value seconds);
Error usleep(Value microseconds);

// The dynamic loader of the target: loads a module by name. The host has none, so
// every load gives NotSupportedError.
Error LoadModule(const char* name);

// Introspection (tests, deadlock reports).
const char* TaskName(Task task);
Value TaskPriority(Task task);
Value TaskStackSize(Task task);

}  // namespace rtos
