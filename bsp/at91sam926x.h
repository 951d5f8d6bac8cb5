// Board start-up of the AT91SAM9263 main controller: clocks, interrupt controllers,
// SPI, the I2C parameter store and the network table, then the devices.
#pragma once

#include <cstdint>

#include "platform/Kernel.h"

void BSP_Initialize();
void BSP_InitializeDevices();

// Processor and master clock from the clock generator registers (16367660 Hz crystal).
void CalculatePLLSettings();
uint32_t GetProcessorClock();
uint32_t GetMasterClock();  // 0 until computed

// "VO91DEZ9263-ODAZIR", and once the processor clock is known
// "VO91DEZ9263-ODAZIR @ <MHz> MHz" with the clock rounded to whole MHz.
const char* RTOS_TargetName();

// Bank 0: 64 MB in KB, or 32 MB when any of PD16 to PD31 is on peripheral B.
rtos::Error BSP_GetMemoryBankSize(uint32_t bank, uint32_t* kilobytes);

// Stops the kernel: start-up cannot go on.
[[noreturn]] void BSP_Panic(const char* reason);
