// The Resource Manager, connections and links, I/O devices and memory regions.
#include "platform/Resources.h"

#include <cstring>
#include <string>

#include "platform/DriverServices.h"
#include "platform/detail/Objects.h"

namespace rtos {

using namespace detail;

namespace {

// A setting of the host program; the default is the board's configured password.
std::string& Password()
{
    static std::string password = "!quirkbalancing";
    return password;
}

}  // namespace

const char* ResourceManagerPassword()
{
    // The pointer holds only until SetResourceManagerPassword next assigns the string, so pass it
    // on rather than keep it.
    return Password().c_str();
}

void SetResourceManagerPassword(const char* password)
{
    // Null becomes an empty string, because a std::string must not be assigned from a null
    // pointer.
    Password() = password != nullptr ? password : "";
}

// On failure out is left as it was; it is written only after the lookup and, for a device, the
// handling of its create entry.
Error RequestResource(Object* out, const char* name, const char* password)
{
    if (out == nullptr || name == nullptr || password == nullptr) {
        return ArgumentError;
    }
    if (Password() != password) {
        return PasswordError;
    }
    auto& resources = K().resources;
    auto it = resources.find(name);
    if (it == resources.end()) {
        return ResourceNotAvailable;
    }
    if (auto* device = As<DeviceObject>(it->second, ObjectKind::Device)) {
        if (!device->created) {
            device->created = true;
            if (device->vector->create != nullptr) {
                if (Error error = device->vector->create(device->vector)) {
                    return error;
                }
            }
        }
    }
    *out = it->second;
    return Success;
}

Error RegisterResource(Object object, const char* name)
{
    if (object == nullptr || name == nullptr || *name == '\0') {
        return ArgumentError;
    }
    // emplace leaves an existing entry alone, so a name taken earlier keeps its object and the
    // second registration gets ObjectInUseError.
    if (!K().resources.emplace(name, object).second) {
        return ObjectInUseError;
    }
    // An object may be registered under several names; the name it already has stays, and
    // DescribeTasks prints that one for a blocked task.
    if (object->name.empty()) {
        object->name = name;
    }
    return Success;
}

// Connections -------------------------------------------------------------------

Error CreateConnectionPair(Connection* end0, Connection* end1)
{
    if (end0 == nullptr || end1 == nullptr) {
        return ArgumentError;
    }
    auto* a = NewObject<ConnectionEndObject>();
    auto* b = NewObject<ConnectionEndObject>();
    a->peer = b;
    b->peer = a;
    *end0 = a;
    *end1 = b;
    return Success;
}

Error CreateLinkObject(Connection end, Link* out)
{
    auto* connection = As<ConnectionEndObject>(end, ObjectKind::ConnectionEnd);
    if (connection == nullptr || out == nullptr) {
        return ArgumentError;
    }
    auto* link = NewObject<LinkObject>();
    link->end = connection;
    *out = link;
    return Success;
}

// Hands out the end stored in the link rather than a new object: two calls with the same link give
// the same connection.
Error CreateLink(Link link, Connection* out)
{
    auto* object = As<LinkObject>(link, ObjectKind::Link);
    if (object == nullptr || out == nullptr) {
        return object == nullptr ? ObjectTypeError : ArgumentError;
    }
    *out = object->end;
    return Success;
}

// Copies as much as both buffers can take and drops the rest: 10 bytes sent into a buffer of 4
// move 4, and both sides then show 4 in Transferred. The receiver's count is set here, the
// sender's by the caller from the return value.
static Value Transfer(const Buffer* from, Buffer* to)
{
    Value length = from->Length < to->Length ? from->Length : to->Length;
    // An empty message may come with a null address, which memcpy does not accept even for a
    // length of 0.
    if (length > 0) {
        std::memcpy(to->Address, from->Address, length);
    }
    to->Transferred = length;
    return length;
}

Error TimedSynchronousSend(Connection connection, Buffer* buffer, const Time* relative)
{
    auto* end = As<ConnectionEndObject>(connection, ObjectKind::ConnectionEnd);
    if (end == nullptr) {
        return ObjectTypeError;
    }
    if (buffer == nullptr || relative == nullptr) {
        return ArgumentError;
    }
    ConnectionEndObject* peer = end->peer;
    // Receivers block on their own end, which is the peer seen from here, and leave their buffer
    // in waitData. The copy comes before Wake, since the receiver may run as soon as Preempt is
    // called.
    if (TaskRecord* receiver = peer->waiters.first()) {
        buffer->Transferred = Transfer(buffer, static_cast<Buffer*>(receiver->waitData));
        Wake(receiver, Success);
        Preempt();
        return Success;
    }
    Ticks limit = ToTicks(*relative);
    // A zero or negative time means a poll: with no receiver waiting the call fails at once
    // instead of blocking.
    if (limit == 0) {
        return TimeoutError;
    }
    if (Error error = CheckBlockingContext()) {
        return error;
    }
    TaskRecord* self = K().current;
    peer->offers.push_back(self);
    // The wait names no object because the sender stands in offers, a first-come queue, and not in
    // a priority-ordered WaitList; Wake therefore does not take it out.
    Error result = Block(nullptr, "connection send", limit, buffer);
    // After a timeout the entry is still queued and must go, since the buffer belongs to the
    // caller again. After a delivery ConnectionReceive has already popped it and the loop finds
    // nothing.
    for (auto it = peer->offers.begin(); it != peer->offers.end(); ++it) {
        if (*it == self) {
            peer->offers.erase(it);
            break;
        }
    }
    return result;
}

namespace detail {

// The mirror of TimedSynchronousSend: takes the oldest offer if there is one, else waits on this
// end with its buffer in waitData for a sender to fill.
Error ConnectionReceive(ConnectionEndObject* end, Buffer* buffer, Ticks relative)
{
    if (buffer == nullptr) {
        return ArgumentError;
    }
    if (!end->offers.empty()) {
        TaskRecord* sender = end->offers.front();
        end->offers.pop_front();
        auto* offered = static_cast<Buffer*>(sender->waitData);
        offered->Transferred = Transfer(offered, buffer);
        Wake(sender, Success);
        Preempt();
        return Success;
    }
    if (relative == 0) {
        return TimeoutError;
    }
    if (Error error = CheckBlockingContext()) {
        return error;
    }
    return Block(end, "connection receive", relative, buffer);
}

Error DeviceWait(DeviceObject* device, Ticks relative)
{
    // notified holds a notification that came while no task waited; taking it clears it, so it
    // serves a single wait.
    if (device->notified) {
        device->notified = false;
        return Success;
    }
    if (relative == 0) {
        return TimeoutError;
    }
    if (Error error = CheckBlockingContext()) {
        return error;
    }
    return Block(device, "device notification", relative);
}

}  // namespace detail

// I/O devices -----------------------------------------------------------------

static IODeviceVector* VectorOf(IODevice device)
{
    // Null here stands for a handle that is not a device; the four register and status calls turn
    // it into ObjectTypeError.
    auto* object = As<DeviceObject>(device, ObjectKind::Device);
    return object != nullptr ? object->vector : nullptr;
}

Error ReadIODeviceRegister(IODevice device, Value reg, Value* value)
{
    IODeviceVector* vector = VectorOf(device);
    if (vector == nullptr) {
        return ObjectTypeError;
    }
    // A driver may leave an entry of its vector null; that is reported as NotSupportedError rather
    // than called. The same holds for the three calls below.
    if (vector->readRegister == nullptr) {
        return NotSupportedError;
    }
    return vector->readRegister(vector, reg, value);
}

Error WriteIODeviceRegister(IODevice device, Value reg, Value value)
{
    IODeviceVector* vector = VectorOf(device);
    if (vector == nullptr) {
        return ObjectTypeError;
    }
    if (vector->writeRegister == nullptr) {
        return NotSupportedError;
    }
    return vector->writeRegister(vector, reg, value);
}

Error ReadIODeviceStatus(IODevice device, Value kind, void* buffer, Value length)
{
    IODeviceVector* vector = VectorOf(device);
    if (vector == nullptr) {
        return ObjectTypeError;
    }
    if (vector->readStatus == nullptr) {
        return NotSupportedError;
    }
    return vector->readStatus(vector, kind, buffer, length);
}

Error WriteIODeviceStatus(IODevice device, Value kind, const void* buffer, Value length)
{
    IODeviceVector* vector = VectorOf(device);
    if (vector == nullptr) {
        return ObjectTypeError;
    }
    if (vector->writeStatus == nullptr) {
        return NotSupportedError;
    }
    return vector->writeStatus(vector, kind, buffer, length);
}

Error RegisterIODeviceVector(IODeviceVector* device)
{
    if (device == nullptr || device->name == nullptr) {
        return ArgumentError;
    }
    auto* object = NewObject<DeviceObject>();
    object->vector = device;
    if (Error error = RegisterResource(object, device->name)) {
        return error;
    }
    // Set only once the name is registered; NotifyIODevice finds the waiting tasks through this
    // field.
    device->object = object;
    return Success;
}

Error NotifyIODevice(IODeviceVector* device)
{
    if (device == nullptr) {
        return ArgumentError;
    }
    auto* object = As<DeviceObject>(device->object, ObjectKind::Device);
    if (object == nullptr) {
        return ObjectTypeError;
    }
    // One notification wakes one task, the first of the waiters. Without a waiter it is kept as a
    // flag, not a count: three notifications in a row let a single later DeviceWait through.
    if (TaskRecord* waiter = object->waiters.first()) {
        Wake(waiter, Success);
        Preempt();
    } else {
        object->notified = true;
    }
    return Success;
}

// Memory regions --------------------------------------------------------------

Error RegisterMemoryRegion(const char* name, void* first, size_t length)
{
    // A length of 0 is refused, which GetMemoryRegionAddresses relies on when it subtracts 1.
    if (name == nullptr || first == nullptr || length == 0) {
        return ArgumentError;
    }
    auto* region = NewObject<RegionObject>();
    region->first = static_cast<char*>(first);
    region->length = length;
    return RegisterResource(region, name);
}

void* FindMemoryRegion(const char* name, size_t* length)
{
    if (name == nullptr) {
        return nullptr;
    }
    auto it = K().resources.find(name);
    if (it == K().resources.end()) {
        return nullptr;
    }
    auto* region = As<RegionObject>(it->second, ObjectKind::Region);
    if (region == nullptr) {
        return nullptr;
    }
    if (length != nullptr) {
        *length = region->length;
    }
    return region->first;
}

// The last address is inclusive: a region of 0x100 bytes at 0x1000 gives 0x1000 and 0x10FF.
Error GetMemoryRegionAddresses(MemoryRegion region, Address* first, Address* last)
{
    auto* object = As<RegionObject>(region, ObjectKind::Region);
    if (object == nullptr) {
        return ObjectTypeError;
    }
    if (first == nullptr || last == nullptr) {
        return ArgumentError;
    }
    *first = reinterpret_cast<Address>(object->first);
    *last = reinterpret_cast<Address>(object->first + object->length - 1);
    return Success;
}

Error GetMemoryRegionAttributes(MemoryRegion region, Value* attributes)
{
    auto* object = As<RegionObject>(region, ObjectKind::Region);
    if (object == nullptr) {
        return ObjectTypeError;
    }
    if (attributes == nullptr) {
        return ArgumentError;
    }
    *attributes = object->attributes;
    return Success;
}

// Only stores the value for GetMemoryRegionAttributes to return; no page protection changes here.
Error SetMemoryRegionAttributes(MemoryRegion region, Value attributes)
{
    auto* object = As<RegionObject>(region, ObjectKind::Region);
    if (object == nullptr) {
        return ObjectTypeError;
    }
    object->attributes = attributes;
    return Success;
}

Error MapMemoryRegion(MemoryRegion region, Address* first, Address* last)
{
    // One address space on the host: the mapping is the region itself.
    return GetMemoryRegionAddresses(region, first, last);
}

}  // namespace rtos
