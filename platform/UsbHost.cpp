/*
 * Keeps a table of attached devices by address and a queue of their comings and goings. Attach and
 * Detach change the table, then queue an event and release a semaphore; WaitForDeviceEvent takes
 * that semaphore before it removes the oldest event. Once a client has connected, the count stands
 * for events not yet claimed by a waiter.
 */
#include "platform/UsbHost.h"

#include <cstring>
#include <deque>
#include <map>

#include "platform/Semaphores.h"

namespace rtos::usb {

namespace {

struct Device {
    std::vector<std::string> units;
    DeviceDescriptor descriptor;
};

struct State {
    std::map<uint32_t, Device> devices;
    std::deque<DeviceEvent> events;
    Semaphore pending = nullptr;
};

State& state()
{
    static State instance;
    return instance;
}

void Queue(const DeviceEvent& event)
{
    // Pushed before the release, which may switch straight to the waiting task, and that task
    // reads the front of the queue.
    state().events.push_back(event);
    if (state().pending != nullptr) {
        ReleaseSemaphore(state().pending);
    }
}

}  // namespace

Error ConnectClient()
{
    // Starting at the queue's size covers earlier events: after two attachments the first two
    // waits return at once.
    return CreateSemaphore(static_cast<int>(state().events.size()), &state().pending);
}

Error WaitForDeviceEvent(DeviceEvent* out)
{
    if (out == nullptr || state().pending == nullptr) {
        return ArgumentError;
    }
    if (Error error = SynchronousReceive(state().pending, nullptr)) {
        return error;
    }
    *out = state().events.front();
    state().events.pop_front();
    return Success;
}

Error GetDeviceDescriptor(uint32_t address, DeviceDescriptor* out)
{
    auto found = state().devices.find(address);
    if (out == nullptr || found == state().devices.end()) {
        return ArgumentError;
    }
    *out = found->second.descriptor;
    return Success;
}

Error GetUnitDeviceName(uint32_t address, uint32_t unit, char* name, size_t room)
{
    auto found = state().devices.find(address);
    // The name needs room for its terminating null as well: 7 characters fit in 8 bytes but not in
    // 7.
    if (name == nullptr || room == 0 || found == state().devices.end() || unit >= found->second.units.size() ||
        found->second.units[unit].size() >= room) {
        return ArgumentError;
    }
    std::strcpy(name, found->second.units[unit].c_str());
    return Success;
}

namespace host {

void Attach(uint32_t address, const std::vector<std::string>& unitNames, DeviceDescriptor descriptor)
{
    state().devices[address] = Device{unitNames, descriptor};
    Queue(DeviceEvent{EventConnected, address, static_cast<uint32_t>(unitNames.size())});
}

void Detach(uint32_t address)
{
    // An address that is not attached queues no event.
    if (state().devices.erase(address) != 0) {
        Queue(DeviceEvent{EventDisconnected, address, 0});
    }
}

void Reset()
{
    // Also drops the semaphore handle, so waits give ArgumentError until ConnectClient is called
    // again.
    state() = State{};
}

}  // namespace host

}  // namespace rtos::usb
