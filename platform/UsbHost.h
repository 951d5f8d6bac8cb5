// The USB mass-storage client: devices coming and going, in order, and what the
// application asks of a device (its descriptor, the device name of each logical
// unit, which the file server's Mount takes). The host side is fed by the
// simulated USB host (sim/usb) from interrupt context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Kernel.h"

namespace rtos::usb {

enum : int32_t { EventConnected = 1, EventDisconnected = 2 };

struct DeviceEvent {
    int32_t kind;
    uint32_t address;
    uint32_t logicalUnits;
};

struct DeviceDescriptor {
    uint16_t vendorId;
    uint16_t productId;
    uint16_t release;  // BCD
};

// Connects the calling task's client; events from before the connection wait for it.
Error ConnectClient();
// Blocks until the next device event.
Error WaitForDeviceEvent(DeviceEvent* out);
// ArgumentError for an address that is not attached or a unit it does not have.
Error GetDeviceDescriptor(uint32_t address, DeviceDescriptor* out);
Error GetUnitDeviceName(uint32_t address, uint32_t unit, char* name, size_t room);

namespace host {

// A device at the address with one device name per logical unit.
void Attach(uint32_t address, const std::vector<std::string>& unitNames, DeviceDescriptor descriptor);
void Detach(uint32_t address);
// Forgets every device and event (a fresh boot).
void Reset();

}  // namespace host

}  // namespace rtos::usb
