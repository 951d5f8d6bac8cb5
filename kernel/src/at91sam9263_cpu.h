// The CPU device "CpuDev": resets and shuts down the controller, and reports the
// boot-pin configuration read once at start-up.
#pragma once

#include <cstdint>

#include "contracts/CpuDeviceRegisters.h"
#include "platform/Kernel.h"

// Probes the two optional wire links on PIOB (PB12-PB13 gives bit 0, PB14-PB18 bit 1).
uint32_t GetCpuBootPinConfig();
// Board user-init hook (last in the boot order): stores the boot-pin configuration
// and registers "CpuDev".
rtos::Error cpuDeviceInit();
