// The saved processor state of a suspended fiber (a task, or the scheduler on the host
// thread) and the switch between two of them. On x86-64 a switch saves and restores
// the callee-saved registers and the floating-point control words in user space;
// elsewhere it falls back to the C library's ucontext, which also sets the signal
// mask through a system call on every switch.
#pragma once

#include <cstddef>

#if defined(__x86_64__)
#define PLATFORM_FIBER_SWITCH_X86_64 1
#else
#define PLATFORM_FIBER_SWITCH_X86_64 0
#include <ucontext.h>
#endif

namespace rtos::detail {

struct FiberContext {
#if PLATFORM_FIBER_SWITCH_X86_64
    void* stackPointer = nullptr;  // where the saved registers are
#else
    ucontext_t context{};
#endif
};

// Makes a context that, switched to, runs entry on the stack [bottom, bottom + size);
// entry must never return.
void PrepareFiber(FiberContext* fiber, char* bottom, size_t size, void (*entry)());

// Saves the running fiber's state in from and resumes to.
void SwitchFiber(FiberContext* from, FiberContext* to);

}  // namespace rtos::detail
