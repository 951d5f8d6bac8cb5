// The Resource Manager, I/O devices, memory regions, links and connections.
#pragma once

#include "platform/Kernel.h"

namespace rtos {

// The password the Resource Manager expects (a setting of the host program; it is
// never printed). Application code passes ResourceManagerPassword().
const char* ResourceManagerPassword();
void SetResourceManagerPassword(const char* password);

// Finds a registered I/O device, memory region, link or connection by name.
Error RequestResource(Object* out, const char* name, const char* password);
// Registers any object under a name (servers register their links this way).
Error RegisterResource(Object object, const char* name);

// Connections: a pair of ends; a buffer sent on one end is received on the other.
// Both calls are synchronous: the sender waits until the receiver took the buffer.
Error CreateConnectionPair(Connection* end0, Connection* end1);
// A link names one end of a connection; CreateLink gives the usable connection.
Error CreateLinkObject(Connection end, Link* out);
Error CreateLink(Link link, Connection* out);
Error TimedSynchronousSend(Connection connection, Buffer* buffer, const Time* relative);
// TimedSynchronousReceive and SynchronousReceive (Semaphores.h) serve connections too.

// I/O devices (application side).
Error ReadIODeviceRegister(IODevice device, Value reg, Value* value);
Error WriteIODeviceRegister(IODevice device, Value reg, Value value);
Error ReadIODeviceStatus(IODevice device, Value kind, void* buffer, Value length);
Error WriteIODeviceStatus(IODevice device, Value kind, const void* buffer, Value length);

// Memory regions (application side): the region's first and last address as the
// caller sees it. MapMemoryRegion gives the mapped range of a shared region.
Error GetMemoryRegionAddresses(MemoryRegion region, Address* first, Address* last);
Error GetMemoryRegionAttributes(MemoryRegion region, Value* attributes);
Error SetMemoryRegionAttributes(MemoryRegion region, Value attributes);
Error MapMemoryRegion(MemoryRegion region, Address* first, Address* last);

}  // namespace rtos
