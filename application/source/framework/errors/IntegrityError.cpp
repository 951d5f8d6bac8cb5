#include "framework/errors/IntegrityError.h"

#include "platform/Console.h"
#include "platform/Tasks.h"

void reportIntegrityError(rtos::Error error)
{
    if (error == rtos::Success) {
        return;
    }
    rtos::ConsolePrintf("IntegrityError = %u: %s\n", static_cast<unsigned>(error), rtos::ErrorToString(error));
    // The failing task stops for good; the rest of the system goes on.
    for (;;) {
        rtos::HaltTask(rtos::CurrentTask());
        if (rtos::CurrentTask() == nullptr) {
            return;  // outside any task there is nothing to halt
        }
    }
}
