#include "platform/Boot.h"
#include "platform/Console.h"

// Until the system state sequencer takes over, the initial task only says it ran.
void ApplicationMain()
{
    rtos::ConsolePuts("Application started: no tasks to start yet\n");
}
