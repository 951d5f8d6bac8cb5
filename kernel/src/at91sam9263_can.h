// The CAN device "CanDev0": a 128-frame transmit queue sent on mailbox 1, the remote
// request pair on mailboxes 2 and 3, general reception on mailboxes 4 and 5, the
// single transmit object on mailbox 6, and a 128-entry receive event ring read by
// the application one event at a time after each notification.
#pragma once

#include <cstdint>

#include "kernel/src/CanDeviceRecords.h"
#include "platform/Kernel.h"

// Board user-init hook: sets up the controller and registers "CanDev0".
rtos::Error can_init();

// For tests: the transmit flow counters of the device.
struct CanFlowCounters {
    uint32_t queued;
    uint32_t events;
    uint32_t resets;
    uint32_t sent;
};
CanFlowCounters can_flowCounters();
