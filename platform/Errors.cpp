// Names of the kernel's result codes.
#include "platform/Kernel.h"

namespace rtos {

// Uses the result code as an index into a table of names, so the table must keep the numeric order
// of the codes; a negative or too large code gives "UnknownError".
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

}  // namespace rtos
