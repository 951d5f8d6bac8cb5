// The main controller board: its memory map of shared regions and the start-up order
// that the host program runs before the application.
#include "bsp/at91sam926x.h"
#include "kernel/src/global_table.h"
#include "kernel/src/integritykernel_kernel.h"
#include "platform/Boot.h"
#include "platform/DriverServices.h"

namespace {

// Shared regions of the board memory map, reached by drivers and application alike.
alignas(8) uint8_t nandFlashBuffer[128 * 1024];
alignas(8) uint8_t twiBuffer[4096];
alignas(8) uint8_t dmxBuffer1[4096];
alignas(8) uint8_t dmxBuffer2[4096];

void RegisterBoardMemory()
{
    rtos::RegisterMemoryRegion("_nandflashbuf", nandFlashBuffer, sizeof nandFlashBuffer);
    rtos::RegisterMemoryRegion("_twibuf0", twiBuffer, sizeof twiBuffer);
    rtos::RegisterMemoryRegion("_dmxbuf1", dmxBuffer1, sizeof dmxBuffer1);
    rtos::RegisterMemoryRegion("_dmxbuf2", dmxBuffer2, sizeof dmxBuffer2);
}

}  // namespace

void BoardStartup()
{
    ResetNetDevs();
    RegisterBoardMemory();
    BSP_Initialize();
    BSP_InitializeDevices();
    uint32_t ranges = 0;
    User_GetFlashDeviceRanges(&ranges);  // the platform's flash layer takes its ranges
    RunDriverStartupHooks();
    StartBootModules();
}
