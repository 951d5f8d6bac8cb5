/*
 * Holds the start-up work in two constant tables and walks each from first to last, so the order
 * of the rows is the order of the calls. The NAND driver is in both: its hook registers the
 * device, and its boot module later starts the task that serves it.
 */
#include "kernel/src/integritykernel_kernel.h"

#include <iterator>

#include "kernel/src/ShutDownController.h"
#include "kernel/src/at91sam9263_can.h"
#include "kernel/src/at91sam9263_cpu.h"
#include "kernel/src/at91sam926x_dmx.h"
#include "kernel/src/at91sam9263_gpio.h"
#include "kernel/src/nandflash_iodev.h"

namespace {

const DriverStartupHook hooks[] = {
    {"nand flash driver", nandflash_iodev_register},
    {"ShutDownControllerInit", ShutDownControllerInit},
    {"initDmxDevice", initDmxDevice},
    {"gpioDeviceInit", gpioDeviceInit},
    {"can_init", can_init},
    {"cpuDeviceInit", cpuDeviceInit},
};

// The null entry ends the list, since BootModule carries no count for it.
const char* const nandRequires[] = {"Resource Manager", "WLFS2", nullptr};

const BootModule modules[] = {
    {"nand flash driver", nandRequires, nandflash_iodev_start},
};

}  // namespace

const DriverStartupHook* DriverStartupHooks(size_t* count)
{
    *count = std::size(hooks);
    return hooks;
}

const BootModule* BootModules(size_t* count)
{
    *count = std::size(modules);
    return modules;
}

void RunDriverStartupHooks()
{
    for (const DriverStartupHook& hook : hooks) hook.run();
}

void StartBootModules()
{
    for (const BootModule& module : modules) module.start();
}
