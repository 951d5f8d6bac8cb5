// Interrupt vectors and atomic operations for the kernel-space drivers.
#include "platform/DriverServices.h"

#include <cstdio>
#include <cstdlib>

#include "platform/detail/KernelState.h"

namespace rtos {

using namespace detail;

namespace {

// A level-triggered line whose handler never lowers it would hang the system; the
// emulation stops with a report instead.
constexpr int MaxHandlerRunsPerRaise = 100000;

void Serve(Value vector)
{
    InterruptVector& v = K().vectors[vector];
    int runs = 0;
    while (v.raised && v.enabled && v.handler != nullptr) {
        if (++runs > MaxHandlerRunsPerRaise) {
            std::fprintf(stderr, "rtos: interrupt vector %u (%s) stays raised after its handler ran\n", vector,
                         v.name.c_str());
            std::abort();
        }
        RunInterrupt([&v] { v.handler(v.context); });
    }
}

}  // namespace

Error InstallInterruptHandler(Value vector, const char* name, InterruptHandler handler, void* context)
{
    if (vector >= InterruptVectorCount || handler == nullptr) {
        return ArgumentError;
    }
    InterruptVector& v = K().vectors[vector];
    v.handler = handler;
    v.context = context;
    v.name = name != nullptr ? name : "";
    return Success;
}

Error EnableInterruptVector(Value vector)
{
    if (vector >= InterruptVectorCount) {
        return ArgumentError;
    }
    K().vectors[vector].enabled = true;
    Serve(vector);
    return Success;
}

Error DisableInterruptVector(Value vector)
{
    if (vector >= InterruptVectorCount) {
        return ArgumentError;
    }
    K().vectors[vector].enabled = false;
    return Success;
}

void SetInterruptLine(Value vector, bool raised)
{
    if (vector >= InterruptVectorCount) {
        return;
    }
    K().vectors[vector].raised = raised;
    if (raised) {
        Serve(vector);
    }
}

void DispatchInterruptVector(Value vector)
{
    if (vector >= InterruptVectorCount) {
        return;
    }
    InterruptVector& v = K().vectors[vector];
    if (v.handler != nullptr) {
        RunInterrupt([&v] { v.handler(v.context); });
    }
}

bool InInterruptContext()
{
    return Booted() && K().interruptDepth > 0;
}

Error AtomicModify(volatile Value* word, Value* old, Value mask, Value value)
{
    if (word == nullptr) {
        return ArgumentError;
    }
    // One task runs at a time and interrupts run between task statements, so a plain
    // read-modify-write is indivisible here.
    Value before = *word;
    *word = (before & ~mask) + value;
    if (old != nullptr) {
        *old = before;
    }
    return Success;
}

Error TestAndSet(volatile Value* word)
{
    if (word == nullptr) {
        return ArgumentError;
    }
    if (*word != 0) {
        return ObjectInUseError;
    }
    *word = 1;
    return Success;
}

}  // namespace rtos
