/*
 * Drives the board's pins through one GPIO device and passes its edge events to bound callbacks.
 * Each logical pin has a cached descriptor; a change edits the cached copy and then writes it
 * whole to a device register. A separate table, indexed by port and pin number, holds the
 * callbacks, and the task loop finds them from the descriptor an event carries. One binary
 * semaphore guards both tables and the device registers, so callbacks run with it held and must
 * not call the pin methods, which would wait for it forever.
 */
#include "storage/devices/KD_gpio.h"

#include "contracts/GpioPinDescriptor.h"
#include "framework/errors/IntegrityError.h"
#include "framework/tasks/SingletonLock.h"
#include "platform/Console.h"
#include "platform/Resources.h"
#include "platform/Semaphores.h"

using namespace gpio;

namespace {

// The board's logical pins (index = logical pin): port, pin, type, initial state.
constexpr uint32_t LogicalPins[KD_gpio::PinCount] = {
    Descriptor(PortB, 24, TypeOutput, StateLow),      // 0: debug LED
    Descriptor(PortB, 25, TypeOutput, StateLow),      // 1
    Descriptor(PortB, 26, TypeOutput, StateLow),      // 2
    Descriptor(PortB, 27, TypeOutput, StateLow),      // 3
    Descriptor(PortD, 8, TypeOutput, StateLow),       // 4
    Descriptor(PortD, 9, TypeOutput, StateLow),       // 5
    Descriptor(PortD, 10, TypeOutput, StateHigh),     // 6
    Descriptor(PortD, 14, TypeOutput, StateHigh),     // 7
    Descriptor(PortD, 6, TypeOutput, StateLow),       // 8: DMX line termination
    Descriptor(PortB, 6, TypeInputPullUp, StateLow),  // 9
    Descriptor(PortB, 2, TypeInputPullUp, StateLow),  // 10
    Descriptor(PortA, 15, TypeInputPullUp, StateLow), // 11
    Descriptor(PortD, 4, TypeInputPullUp, StateHigh), // 12: interrupt line of the display board
    Descriptor(PortE, 18, TypeInputPullUp, StateLow), // 13
    Descriptor(PortE, 19, TypeInputPullUp, StateLow), // 14
    Descriptor(PortB, 15, TypeOutput, StateHigh),     // 15
    Descriptor(PortB, 14, TypeOutput, StateHigh),     // 16
    Descriptor(PortB, 13, TypeOutput, StateHigh),     // 17
    Descriptor(PortA, 18, TypeOutput, StateHigh),     // 18
    Descriptor(PortA, 19, TypeOutput, StateLow),      // 19
    Descriptor(PortD, 5, TypeOutput, StateLow),       // 20
    Descriptor(PortA, 23, TypeInputPullUp, StateLeave),  // 21
};

}  // namespace

KD_gpio::KD_gpio(const char* name) : GeneralTask(name)
{
    reportIntegrityError(rtos::CreateBinarySemaphore(&m_mutex));
    reportIntegrityError(rtos::RequestResource(&m_device, "GpioDev0", rtos::ResourceManagerPassword()));
    for (uint32_t pin = 0; pin < PinCount; ++pin) {
        m_pins[pin] = LogicalPins[pin];
        rtos::WriteIODeviceRegister(m_device, reg::SetUp, m_pins[pin]);
    }
}

KD_gpio* KD_gpio::GetInstance()
{
    static KD_gpio* instance = nullptr;
    // The pointer is tested and set under the shared lock, so two tasks calling at once cannot
    // each create an instance with its own semaphore and tables.
    KDLockGuard guard(SingletonLock::lock());
    if (instance == nullptr) instance = new KD_gpio("KD_gpio");
    return instance;
}

void KD_gpio::Lock()
{
    rtos::SynchronousReceive(m_mutex, nullptr);
}

void KD_gpio::Unlock()
{
    rtos::ReleaseSemaphore(m_mutex);
}

int32_t KD_gpio::SetState(uint32_t pin, uint32_t state)
{
    if (pin >= PinCount) return BadArgument;
    Lock();
    // The requested state stays in the cached descriptor, so after a toggle it holds StateToggle
    // until GetPin reads the level back.
    m_pins[pin] = WithState(m_pins[pin], state);
    int32_t result = rtos::WriteIODeviceRegister(m_device, reg::SetState, m_pins[pin]);
    Unlock();
    return result;
}

int32_t KD_gpio::SetPin(uint32_t pin)
{
    return SetState(pin, StateHigh);
}

int32_t KD_gpio::ClearPin(uint32_t pin)
{
    return SetState(pin, StateLow);
}

int32_t KD_gpio::TogglePin(uint32_t pin)
{
    return SetState(pin, StateToggle);
}

bool KD_gpio::GetPin(uint32_t pin)
{
    if (pin >= PinCount) return true;
    Lock();
    // Select names the pin that the following ReadPin is about, so both calls must stay under one
    // lock. If the read fails, the cached descriptor is kept and its last state gives the answer.
    rtos::WriteIODeviceRegister(m_device, reg::Select, m_pins[pin]);
    rtos::Value descriptor = m_pins[pin];
    if (rtos::ReadIODeviceRegister(m_device, reg::ReadPin, &descriptor) == rtos::Success) m_pins[pin] = descriptor;
    bool high = StateOf(m_pins[pin]) == StateHigh;
    Unlock();
    return high;
}

int32_t KD_gpio::SetInterruptHandler(uint32_t pin, uint32_t edgeType, GpioCallback callback)
{
    if (pin >= PinCount || !IsEdgeType(edgeType)) return BadArgument;
    Lock();
    m_pins[pin] = WithType(m_pins[pin], edgeType);
    // Stored before the device is set up for edges, so the first event already finds its callback.
    // A pin has one slot, and a new handler replaces the old one.
    m_slots[IndexOf(m_pins[pin])] = callback;
    int32_t result = rtos::WriteIODeviceRegister(m_device, reg::SetUp, m_pins[pin]);
    Unlock();
    return result;
}

int32_t KD_gpio::RemoveInterruptHandler(uint32_t pin)
{
    if (pin >= PinCount) return BadArgument;
    // Waits for a running callback to finish, so once this method returns the old one is no longer
    // called for this pin.
    Lock();
    m_pins[pin] = WithType(m_pins[pin], TypeInput);
    m_slots[IndexOf(m_pins[pin])] = GpioCallback();
    rtos::WriteIODeviceRegister(m_device, reg::SetUp, m_pins[pin]);
    Unlock();
    return Ok;
}

void KD_gpio::run()
{
    for (;;) {
        if (rtos::SynchronousReceive(m_device, nullptr) != rtos::Success) {
            rtos::ConsolePrintf("KD_gpio: error in Synchronous Receive\n\r");
            continue;
        }
        Lock();
        rtos::Value event = 0;
        // One notification can stand for several events, so they are read until the device gives
        // no more.
        while (rtos::ReadIODeviceRegister(m_device, reg::NextEvent, &event) == rtos::Success) {
            const GpioCallback& callback = m_slots[IndexOf(event)];
            if (!callback.empty()) callback(event);
        }
        Unlock();
    }
}
