// The register contract of the CPU device "CpuDev", shared by the driver and the
// application's wrapper.
#pragma once

#include <cstdint>

namespace cpudev {
// Read register 1: the boot-pin configuration. Write registers 1 to 5 (value unused):
constexpr uint32_t BootPins = 1;
constexpr uint32_t FullReset = 1;
constexpr uint32_t ExternalReset = 2;
constexpr uint32_t ProcessorReset = 3;
constexpr uint32_t ResetBit1 = 4;
constexpr uint32_t Shutdown = 5;
}  // namespace cpudev
