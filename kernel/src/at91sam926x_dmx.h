// The DMX512/RDM driver over the chip's USARTs: one I/O device per port ("DmxDev1",
// "DmxDev2") with a 4096-byte region shared with the application. Everything bound
// to line timing runs in the port's interrupt handler: break detection, start-code
// dispatch, frame-length check, delivery of the slot window every Nth frame, the RDM
// front (address and checksum checks, discovery, mute), the response with its break
// and mark, the driver's own ACK_TIMER, and the switch to the firmware rate.
// The contract (registers, events, status blocks, region) is in contracts/DmxDeviceRegisters.h.
#pragma once

#include <cstdint>

#include "platform/Kernel.h"

// Sets up and registers one port (1 to 3) at a line rate; 0, or 1 for a port number
// outside 1 to 3, a missing region and a failed registration.
rtos::Error dev_at91sam926x_dmx_init(uint32_t port, uint32_t baud);

// Board user-init hook: ports 2 and 3 at 250000 baud.
rtos::Error initDmxDevice();
