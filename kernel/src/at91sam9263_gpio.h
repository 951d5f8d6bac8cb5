// The GPIO device "GpioDev0": the pins of the five PIO controllers, configured and
// driven by pin descriptors, with edge events delivered through a 32-entry FIFO and a
// notification of the task waiting on the device.
#pragma once

#include <cstdint>

#include "platform/Kernel.h"

// Board user-init hook: sets up and registers "GpioDev0".
rtos::Error gpioDeviceInit();

// Test access to the event FIFO's overflow counter.
uint32_t gpioFifo_Overflows();
