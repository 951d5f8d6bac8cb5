// The shutdown-controller hook of the board start-up.
#pragma once

#include "platform/Kernel.h"

// Enables the system controller's peripheral clock, which the shutdown controller
// needs (second in the boot order).
rtos::Error ShutDownControllerInit();
