// Kernel services for the kernel-space drivers: device vectors, interrupt vectors,
// notification of the task waiting on a device, atomic modify, named memory regions.
#pragma once

#include "platform/Kernel.h"

namespace rtos {

// The operations of a kernel I/O device. A null operation answers NotSupportedError.
// Results other than 0 are passed back to the application as they are.
struct IODeviceVector {
    const char* name;
    void* context;
    Error (*create)(IODeviceVector* device);  // once, on the first RequestResource
    Error (*readRegister)(IODeviceVector* device, Value reg, Value* value);
    Error (*writeRegister)(IODeviceVector* device, Value reg, Value value);
    Error (*readStatus)(IODeviceVector* device, Value kind, void* buffer, Value length);
    Error (*writeStatus)(IODeviceVector* device, Value kind, const void* buffer, Value length);
    Object object;  // set by RegisterIODeviceVector
};

Error RegisterIODeviceVector(IODeviceVector* device);
// Wakes the task waiting on the device (SynchronousReceive); a notification with no
// waiter is kept until the next wait (one at most).
Error NotifyIODevice(IODeviceVector* device);

// Named memory regions of the board's memory map, shared by drivers and application.
Error RegisterMemoryRegion(const char* name, void* first, size_t length);
// The board memory map entry of a region (the driver side); nullptr when absent.
void* FindMemoryRegion(const char* name, size_t* length);

// Interrupts. A vector's handler runs in interrupt context above every task, while
// its line is raised and the vector is enabled (level-triggered).
using InterruptHandler = void (*)(void* context);
constexpr Value InterruptVectorCount = 256;
Error InstallInterruptHandler(Value vector, const char* name, InterruptHandler handler, void* context);
Error EnableInterruptVector(Value vector);
Error DisableInterruptVector(Value vector);
// Raised by the simulated hardware; the handler runs at this virtual instant.
void SetInterruptLine(Value vector, bool raised);
// Runs one vector's handler now (chained interrupt controllers demultiplex this way).
void DispatchInterruptVector(Value vector);
bool InInterruptContext();

// new = (old AND NOT mask) + value, as one step; *old receives the value before.
// Mask all ones sets a value, mask 0 adds.
Error AtomicModify(volatile Value* word, Value* old, Value mask, Value value);
// Sets the word to 1; returns Success when it was 0, ObjectInUseError when it was 1.
Error TestAndSet(volatile Value* word);

}  // namespace rtos
