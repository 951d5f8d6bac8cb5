// Kernel object kinds of the emulation.
#pragma once

#include <deque>

#include "platform/DriverServices.h"
#include "platform/detail/KernelState.h"

namespace rtos::detail {

struct CountingSemaphoreObject : KernelObject {
    CountingSemaphoreObject() : KernelObject(ObjectKind::CountingSemaphore) {}
    int count = 0;
};

struct LockObject : KernelObject {
    LockObject() : KernelObject(ObjectKind::Lock) {}
    TaskRecord* owner = nullptr;
    int depth = 0;
};

struct DeviceObject : KernelObject {
    DeviceObject() : KernelObject(ObjectKind::Device) {}
    IODeviceVector* vector = nullptr;
    bool created = false;
    bool notified = false;
};

struct RegionObject : KernelObject {
    RegionObject() : KernelObject(ObjectKind::Region) {}
    char* first = nullptr;
    size_t length = 0;
    Value attributes = 0;
};

// One end of a connection. Waiters of an end are its blocked receivers; blocked
// senders queue on the peer end's list of offers.
struct ConnectionEndObject : KernelObject {
    ConnectionEndObject() : KernelObject(ObjectKind::ConnectionEnd) {}
    ConnectionEndObject* peer = nullptr;
    std::deque<TaskRecord*> offers;  // senders waiting for this end to receive
};

struct LinkObject : KernelObject {
    LinkObject() : KernelObject(ObjectKind::Link) {}
    ConnectionEndObject* end = nullptr;
};

// Receive on a connection end (Semaphores.cpp calls it for SynchronousReceive).
Error ConnectionReceive(ConnectionEndObject* end, Buffer* buffer, Ticks relative);
// Wait for a device's notification.
Error DeviceWait(DeviceObject* device, Ticks relative);

}  // namespace rtos::detail
