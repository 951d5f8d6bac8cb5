#include "framework/errors/KDRequire.h"

#include <cstdlib>

#include "platform/Console.h"
#include "platform/Tasks.h"

void kdRequireFailed(const char* condition, const char* file, int line)
{
    rtos::ConsolePrintf("Requirement failed: %s (%s:%d)\n", condition, file, line);
    rtos::HaltTask(rtos::CurrentTask());
    // Outside any task, or if the halt returned, there is nothing sensible left to run.
    std::abort();
}
