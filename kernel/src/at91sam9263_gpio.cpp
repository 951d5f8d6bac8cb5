/*
 * Configures and drives port pins from 32-bit descriptors and reports edges to the application.
 * The pins table remembers the last descriptor of each pin, and both the register calls and the
 * interrupt handler consult it: the stored type decides whether a pin may be driven and which
 * edges count. An edge interrupt refreshes the stored level, puts the descriptor into a ring and
 * notifies the device, after which the application fetches events through the NextEvent register.
 */
#include "kernel/src/at91sam9263_gpio.h"

#include "contracts/GpioPinDescriptor.h"
#include "kernel/src/global_table.h"
#include "platform/Console.h"
#include "platform/DriverServices.h"
#include "sim/chip/Chip.h"
#include "sim/chip/RegisterAccess.h"

using namespace gpio;
namespace pio = chip::pio;

namespace {

// The ring tells full from empty only by its indices, so it can hold 31 unread events.
constexpr uint32_t FifoSize = 32;
constexpr uint32_t PinCount = chip::PioCount * 32;
// First interrupt vector of each port's pins; PIOC and PIOE share PIOD's range,
// where no interrupt of theirs arrives.
constexpr uint32_t FirstVector[chip::PioCount] = {37, 69, 101, 101, 101};

struct GpioDevice {
    rtos::IODeviceVector vector;
    uint32_t pins[PinCount];
    uint32_t fifo[FifoSize];
    volatile rtos::Value readIndex;
    volatile rtos::Value writeIndex;
    uint32_t overflows;
    // Checked by Acceptable before it is stored, so its port exists and the table lookup in a
    // ReadPin stays in range.
    uint32_t selected;
};

GpioDevice theDevice;

void Write(uint32_t port, uint32_t offset, uint32_t mask)
{
    hw::Write32(chip::PioBase[port] + offset, mask);
}

uint32_t Read(uint32_t port, uint32_t offset)
{
    return hw::Read32(chip::PioBase[port] + offset);
}

void gpioFifo_Put(uint32_t descriptor)
{
    // The entry is written before the index moves, so a reader does not see a slot that is still
    // unfilled. With 31 unread events, one more makes the indices meet: all 32 are gone and
    // overflows rises by one.
    theDevice.fifo[theDevice.writeIndex] = descriptor;
    rtos::AtomicModify(&theDevice.writeIndex, nullptr, ~0u, (theDevice.writeIndex + 1) % FifoSize);
    // A full ring reads as empty: the unread events are lost and counted.
    if (theDevice.writeIndex == theDevice.readIndex) ++theDevice.overflows;
}

rtos::Error gpioFifo_Get(uint32_t* descriptor)
{
    // An empty ring gives 1 and leaves the caller's descriptor alone.
    if (theDevice.readIndex == theDevice.writeIndex) return 1;
    *descriptor = theDevice.fifo[theDevice.readIndex];
    rtos::AtomicModify(&theDevice.readIndex, nullptr, ~0u, (theDevice.readIndex + 1) % FifoSize);
    return 0;
}

// The level of the pin into the caller's descriptor and the stored one.
uint32_t getPinState(uint32_t* descriptor)
{
    // Reads the level at the pin itself, not the level last written to it, so it also works for
    // inputs.
    uint32_t port = PortOf(*descriptor);
    uint32_t pin = PinOf(*descriptor);
    uint32_t state = (Read(port, pio::PDSR) >> pin) & 1u ? StateHigh : StateLow;
    *descriptor = WithState(*descriptor, state);
    uint32_t& stored = theDevice.pins[IndexOf(*descriptor)];
    stored = WithState(stored, state);
    return state;
}

// The context is the table index turned into a pointer; index 100 means port 3, pin 4. The edge is
// judged by comparing the stored level with the one read now, so getPinState must come after the
// old level was saved.
void gpioPinInterrupt(void* context)
{
    uint32_t index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context));
    uint32_t& stored = theDevice.pins[index];
    uint32_t before = StateOf(stored);
    uint32_t probe = Descriptor(index / 32, index % 32, 0, 0);
    uint32_t after = getPinState(&probe);
    bool report = false;
    switch (TypeOf(stored)) {
    case TypeRising:
    // A pulse that is over before the level is read leaves before and after equal and is not
    // reported; the two-edge types below report without this comparison.
    case TypeRisingPullUp: report = after != before && before == StateLow; break;
    case TypeFalling:
    case TypeFallingPullUp: report = after != before && before == StateHigh; break;
    case TypeBothEdges:
    case TypeBothEdgesPullUp: report = true; break;
    default: break;
    }
    if (report) {
        // getPinState has already updated the stored descriptor, so the event carries the new
        // level.
        gpioFifo_Put(stored);
        rtos::NotifyIODevice(&theDevice.vector);
    }
}

void setPinType(uint32_t request)
{
    uint32_t port = PortOf(request);
    uint32_t index = IndexOf(request);
    uint32_t type = TypeOf(request);
    uint32_t& stored = theDevice.pins[index];
    // A request that repeats the current type leaves the hardware alone; in a SetUp, setPinState
    // can still change the level afterwards.
    if (type == TypeOf(stored)) return;
    uint32_t mask = 1u << PinOf(request);
    // The pin's interrupt is masked before its set-up changes, so the change itself does not count
    // as an edge.
    if (type < 12) Write(port, pio::IDR, mask);
    bool pullUp = false;
    switch (type) {
    case TypeInput:
    case TypeInputPullUp:
        Write(port, pio::PER, mask);
        Write(port, pio::ODR, mask);
        Write(port, pio::IFDR, mask);
        pullUp = type == TypeInputPullUp;
        Write(port, pullUp ? pio::PUER : pio::PUDR, mask);
        break;
    case TypeRising:
    case TypeRisingPullUp:
    case TypeFalling:
    case TypeFallingPullUp:
    case TypeBothEdges:
    case TypeBothEdgesPullUp: {
        // Among the edge types the odd numbers are the variants with pull-up, which also get the
        // input filter.
        pullUp = (type & 1u) != 0;
        Write(port, pio::PER, mask);
        Write(port, pio::ODR, mask);
        Write(port, pullUp ? pio::PUER : pio::PUDR, mask);
        if (pullUp) Write(port, pio::IFER, mask);
        // Each pin has a vector of its own: pin 3 of PIOB uses 69 + 3 = 72. Handler and vector are
        // in place before the pin's interrupt is enabled at the port.
        uint32_t vector = FirstVector[port] + PinOf(request);
        rtos::InstallInterruptHandler(vector, "GpioDev0_INTERRUPT", gpioPinInterrupt,
                                      reinterpret_cast<void*>(static_cast<uintptr_t>(index)));
        rtos::EnableInterruptVector(vector);
        Write(port, pio::IER, mask);
        break;
    }
    case TypeOutput:
        Write(port, pio::PER, mask);
        Write(port, pio::OER, mask);
        Write(port, pio::PUDR, mask);
        Write(port, pio::IFDR, mask);
        // Only the table changes here; the level itself is driven by the setPinState call that
        // follows each setPinType.
        stored = WithState(stored, StateOf(request));
        break;
    case TypePeripheral:
        Write(port, pio::PDR, mask);
        Write(port, pio::PUDR, mask);
        Write(port, pio::IFDR, mask);
        break;
    // Neither of the plain PIO types touches the direction, so the pin stays input or output as it
    // was.
    case TypePio:
        Write(port, pio::PER, mask);
        Write(port, pio::PUDR, mask);
        break;
    case TypePioPullUp:
        Write(port, pio::PER, mask);
        Write(port, pio::PUER, mask);
        Write(port, pio::IFDR, mask);
        break;
    default: break;  // 12 to 15: no hardware change
    }
    // Bits 0 to 11, with the pin address and the type, come from the request; the higher bits of
    // the stored descriptor survive.
    stored = (stored & ~0xFFFu) | (request & 0xFFu) | (type << 8);
}

void setPinState(uint32_t request)
{
    uint32_t port = PortOf(request);
    uint32_t& stored = theDevice.pins[IndexOf(request)];
    // The stored type counts, not the one in the request. Pins of other types are left alone
    // without an error.
    uint32_t type = TypeOf(stored);
    if (type != TypeOutput && type != TypePio && type != TypePioPullUp) return;
    uint32_t mask = 1u << PinOf(request);
    uint32_t state = StateOf(request);
    switch (state) {
    case StateHigh: Write(port, pio::SODR, mask); break;
    case StateLow: Write(port, pio::CODR, mask); break;
    case StateToggle:
        // The toggle starts from the level the port drives, not from the one measured at the pin,
        // and the table receives the resulting level instead of the toggle request.
        if (Read(port, pio::ODSR) & mask) {
            Write(port, pio::CODR, mask);
            state = StateLow;
        } else {
            Write(port, pio::SODR, mask);
            state = StateHigh;
        }
        break;
    default: break;
    }
    stored = WithState(stored, state);
}

// Ports 5 to 7 do not exist; edge interrupts exist only on PIOA, PIOB and PIOD.
bool Acceptable(rtos::Value reg, uint32_t descriptor)
{
    uint32_t port = PortOf(descriptor);
    if (port >= chip::PioCount) return false;
    // PIOC and PIOE have no vectors of their own in FirstVector, so an edge set-up there would
    // install its handler on a vector of PIOD.
    return !(reg == reg::SetUp && IsEdgeType(TypeOf(descriptor)) && (port == PortC || port == PortE));
}

rtos::Error gpioCreate(rtos::IODeviceVector*)
{
    setPinType(board::GpioCreatePin);
    setPinState(board::GpioCreatePin);
    return 0;
}

rtos::Error gpioReadRegister(rtos::IODeviceVector*, rtos::Value reg, rtos::Value* value)
{
    switch (reg) {
    case 0: return 0;
    case reg::ReadPin: {
        uint32_t descriptor = theDevice.selected;
        uint32_t stored = theDevice.pins[IndexOf(descriptor)];
        // The type comes from the table, so the caller sees the real set-up whatever type the
        // Select descriptor carried.
        descriptor = WithType(descriptor, TypeOf(stored));
        getPinState(&descriptor);
        *value = descriptor;
        return 0;
    }
    case reg::NextEvent: {
        uint32_t descriptor = 0;
        if (gpioFifo_Get(&descriptor) != 0) return 1;
        *value = descriptor;
        return 0;
    }
    default: return 1;
    }
}

rtos::Error gpioWriteRegister(rtos::IODeviceVector*, rtos::Value reg, rtos::Value value)
{
    if (reg == 0 || reg > 3) return 1;
    if (!Acceptable(reg, value)) return 1;
    switch (reg) {
    case reg::SetUp:
        // The type has to be set first, because setPinState looks at the stored type to decide
        // whether it may drive the pin.
        setPinType(value);
        setPinState(value);
        break;
    case reg::SetState: setPinState(value); break;
    case reg::Select: theDevice.selected = value; break;
    }
    return 0;
}

}  // namespace

uint32_t gpioFifo_Overflows()
{
    return theDevice.overflows;
}

rtos::Error gpioDeviceInit()
{
    theDevice = GpioDevice{};
    theDevice.vector.name = "GpioDev0";
    theDevice.vector.create = gpioCreate;
    theDevice.vector.readRegister = gpioReadRegister;
    theDevice.vector.writeRegister = gpioWriteRegister;
    for (uint32_t port = 0; port < chip::PioCount; ++port) {
        Write(port, pio::IDR, 0xFFFFFFFF);
        // Reading the status register clears edges recorded before this point, so they cannot fire
        // once a pin's interrupt is enabled.
        Read(port, pio::ISR);
    }
    setPinType(board::GpioInitPin);
    setPinState(board::GpioInitPin);
    rtos::Error error = rtos::RegisterIODeviceVector(&theDevice.vector);
    if (error != rtos::Success) rtos::ConsolePrintf("Error %d Registering GpioDev0 IODeviceVector\n\r", error);
    return error;
}
