// The CPU device "CpuDev": resets and shuts down the controller, and reports the
// boot-pin configuration read once at start-up.
#pragma once

#include <cstdint>

#include "platform/Kernel.h"

// Probes the two optional wire links on PIOB (PB12-PB13 gives bit 0, PB14-PB18 bit 1).
uint32_t GetCpuBootPinConfig();
// Board user-init hook (last in the boot order): stores the boot-pin configuration
// and registers "CpuDev".
rtos::Error cpuDeviceInit();

namespace cpudev {
// Read register 1: the boot-pin configuration. Write registers 1 to 5 (value unused):
constexpr uint32_t BootPins = 1;
constexpr uint32_t FullReset = 1;
constexpr uint32_t ExternalReset = 2;
constexpr uint32_t ProcessorReset = 3;
constexpr uint32_t ResetBit1 = 4;
constexpr uint32_t Shutdown = 5;
}  // namespace cpudev
