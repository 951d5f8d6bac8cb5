// Kernel services of the host platform layer: the types and result codes that every
// other platform header shares. The application sees the RTOS through these calls
// only; on the host they are served by a deterministic emulation (one host thread,
// tasks as fibers, a virtual clock).
#pragma once

#include <cstddef>
#include <cstdint>

namespace rtos {

using Value = uint32_t;
using Address = uintptr_t;
using Error = int32_t;

// Result codes. ErrorToString gives each one's name.
enum : Error {
    Success = 0,
    TimeoutError = 1,            // a timed wait passed its limit (also a poll that found nothing)
    ResourceNotAvailable = 2,    // pool exhausted: no free queue buffer, no resource of that name
    ArgumentError = 3,           // null or out-of-range argument
    ObjectTypeError = 4,         // the object is not of the kind the call needs
    NotOwnerError = 5,           // release of a lock that the caller does not hold
    IllegalContextError = 6,     // a blocking call from interrupt context or outside any task
    PasswordError = 7,           // the Resource Manager refused the password
    ObjectInUseError = 8,        // name already registered, task already running
    ObjectClosedError = 9,       // the object was closed while the caller waited on it
    NotSupportedError = 10,      // the device has no such operation
    TaskHaltedError = 11,        // the task is halted or has ended
    DeviceError = 12,            // a device operation failed (its own result is not 0)
};

const char* ErrorToString(Error error);

// Relative or absolute time: whole seconds and a binary fraction (2^-32 s).
struct Time {
    int32_t Seconds;
    uint32_t Fraction;
};

// Every kernel object (semaphore, I/O device, memory region, link, connection) is
// reached through one handle type; calls check that the object is of their kind.
struct KernelObject;
using Object = KernelObject*;
using Semaphore = Object;
using IODevice = Object;
using MemoryRegion = Object;
using Link = Object;
using Connection = Object;

// A buffer handed to a synchronous send or receive. Transferred is set by the call.
struct Buffer {
    void* Address;
    Value Length;
    Value Transferred;
};

}  // namespace rtos
