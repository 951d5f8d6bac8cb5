// The fiber switch of the kernel emulation.
#include "platform/detail/Fiber.h"

#include <cstdint>
#include <cstring>

#if PLATFORM_FIBER_SWITCH_X86_64

// rtos_fiber_switch(void** saveStackPointer, void* resumeStackPointer): pushes the
// callee-saved registers and the MXCSR and x87 control words on the running stack,
// stores the stack pointer, then loads the other one and pops the same set from it.
// The return address at its top is where the other fiber called the switch, or the
// entry of a fiber that has not run yet. Both stacks hold the same frame, so that the
// unwind notes stay true across the change of stack.
asm(R"(
    .text
    .p2align 4
    .globl rtos_fiber_switch
    .hidden rtos_fiber_switch
    .type rtos_fiber_switch, @function
rtos_fiber_switch:
    .cfi_startproc
    pushq %rbp
    .cfi_adjust_cfa_offset 8
    pushq %rbx
    .cfi_adjust_cfa_offset 8
    pushq %r12
    .cfi_adjust_cfa_offset 8
    pushq %r13
    .cfi_adjust_cfa_offset 8
    pushq %r14
    .cfi_adjust_cfa_offset 8
    pushq %r15
    .cfi_adjust_cfa_offset 8
    subq $8, %rsp
    .cfi_adjust_cfa_offset 8
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    addq $8, %rsp
    .cfi_adjust_cfa_offset -8
    popq %r15
    .cfi_adjust_cfa_offset -8
    popq %r14
    .cfi_adjust_cfa_offset -8
    popq %r13
    .cfi_adjust_cfa_offset -8
    popq %r12
    .cfi_adjust_cfa_offset -8
    popq %rbx
    .cfi_adjust_cfa_offset -8
    popq %rbp
    .cfi_adjust_cfa_offset -8
    ret
    .cfi_endproc
    .size rtos_fiber_switch, .-rtos_fiber_switch
)");

extern "C" void rtos_fiber_switch(void** saveStackPointer, void* resumeStackPointer);

namespace rtos::detail {

namespace {
constexpr uint32_t DefaultMxcsr = 0x1F80;   // all exceptions masked, round to nearest
constexpr uint16_t DefaultX87Control = 0x037F;
constexpr size_t SavedRegisters = 6;
}  // namespace

void PrepareFiber(FiberContext* fiber, char* bottom, size_t size, void (*entry)())
{
    // At the entry the stack is as after a call: 8 bytes below a 16-byte boundary,
    // where a zero return address ends the unwinder's walk.
    auto top = reinterpret_cast<uintptr_t>(bottom + size) & ~static_cast<uintptr_t>(15);
    auto* slot = reinterpret_cast<uint64_t*>(top);
    *--slot = 0;
    *--slot = reinterpret_cast<uint64_t>(entry);
    for (size_t i = 0; i < SavedRegisters; ++i) *--slot = 0;
    --slot;
    const uint32_t mxcsr = DefaultMxcsr;
    const uint16_t control = DefaultX87Control;
    std::memcpy(slot, &mxcsr, sizeof mxcsr);
    std::memcpy(reinterpret_cast<char*>(slot) + 4, &control, sizeof control);
    fiber->stackPointer = slot;
}

void SwitchFiber(FiberContext* from, FiberContext* to)
{
    rtos_fiber_switch(&from->stackPointer, to->stackPointer);
}

}  // namespace rtos::detail

#else

namespace rtos::detail {

void PrepareFiber(FiberContext* fiber, char* bottom, size_t size, void (*entry)())
{
    ::getcontext(&fiber->context);
    fiber->context.uc_stack.ss_sp = bottom;
    fiber->context.uc_stack.ss_size = size;
    fiber->context.uc_link = nullptr;
    ::makecontext(&fiber->context, entry, 0);
}

void SwitchFiber(FiberContext* from, FiberContext* to)
{
    ::swapcontext(&from->context, &to->context);
}

}  // namespace rtos::detail

#endif
