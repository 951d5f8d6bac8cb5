// Names of the kernel's result codes.
#include "platform/Kernel.h"
#include "platform/detail/KernelState.h"

namespace rtos {

const char* ErrorToString(Error error)
{
    static const char* const names[] = {
        "Success",
        "TimeoutError",
        "ResourceNotAvailable",
        "ArgumentError",
        "ObjectTypeError",
        "NotOwnerError",
        "IllegalContextError",
        "PasswordError",
        "ObjectInUseError",
        "ObjectClosedError",
        "NotSupportedError",
        "TaskHaltedError",
        "DeviceError",
    };
    if (error < 0 || static_cast<size_t>(error) >= sizeof names / sizeof names[0]) {
        return "UnknownError";
    }
    return names[error];
}

namespace detail {

const char* ObjectKindName(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::CountingSemaphore: return "semaphore";
    case ObjectKind::Lock: return "lock";
    case ObjectKind::Device: return "I/O device";
    case ObjectKind::Region: return "memory region";
    case ObjectKind::ConnectionEnd: return "connection";
    case ObjectKind::Link: return "link";
    case ObjectKind::Queue: return "message queue";
    case ObjectKind::Alarm: return "alarm";
    }
    return "object";
}

}  // namespace detail

}  // namespace rtos
