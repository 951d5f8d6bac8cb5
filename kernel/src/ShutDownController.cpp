/*
 * Sets the SYSC bit in the peripheral clock controller and returns success.
 */
#include "kernel/src/ShutDownController.h"

#include "sim/chip/Chip.h"
#include "sim/chip/RegisterAccess.h"

rtos::Error ShutDownControllerInit()
{
    hw::Write32(chip::PmcBase + chip::pmc::PCER, 1u << chip::pid::SYSC);
    return 0;
}
