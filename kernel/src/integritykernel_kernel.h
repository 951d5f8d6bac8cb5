// The system's additions to the kernel's start-up: the driver start-up hooks in their
// boot order, and the boot modules whose start routines run once the hooks are done.
#pragma once

#include <cstddef>

#include "platform/Kernel.h"

struct DriverStartupHook {
    const char* name;
    rtos::Error (*run)();
};

struct BootModule {
    const char* name;
    const char* const* required;  // null-terminated list of module names
    rtos::Error (*start)();
};

const DriverStartupHook* DriverStartupHooks(size_t* count);
const BootModule* BootModules(size_t* count);

// Runs every hook in order; a failing hook leaves its device absent and the others go on.
void RunDriverStartupHooks();
void StartBootModules();
