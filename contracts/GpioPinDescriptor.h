// The 32-bit pin descriptor of the GPIO device "GpioDev0", shared by the driver and
// the application's wrapper: port (bits 0-2), pin (3-7), type (8-11), state (12-13);
// bits 14-31 are carried along unchanged.
#pragma once

#include <cstdint>

namespace gpio {

enum : uint32_t { PortA = 0, PortB = 1, PortC = 2, PortD = 3, PortE = 4 };

// Pin types: what configuring a pin does to its controller.
enum : uint32_t {
    TypeInput = 0,
    TypeInputPullUp = 1,
    TypeRising = 2,
    TypeRisingPullUp = 3,
    TypeFalling = 4,
    TypeFallingPullUp = 5,
    TypeBothEdges = 6,
    TypeBothEdgesPullUp = 7,
    TypeOutput = 8,
    TypePeripheral = 9,
    TypePio = 10,
    TypePioPullUp = 11,
};

// Pin states: 0 leave (write only), 1 high, 2 low, 3 toggle (write only).
enum : uint32_t { StateLeave = 0, StateHigh = 1, StateLow = 2, StateToggle = 3 };

constexpr uint32_t PortOf(uint32_t descriptor) { return descriptor & 0x7u; }
constexpr uint32_t PinOf(uint32_t descriptor) { return (descriptor >> 3) & 0x1Fu; }
constexpr uint32_t TypeOf(uint32_t descriptor) { return (descriptor >> 8) & 0xFu; }
constexpr uint32_t StateOf(uint32_t descriptor) { return (descriptor >> 12) & 0x3u; }
constexpr uint32_t IndexOf(uint32_t descriptor) { return PortOf(descriptor) * 32 + PinOf(descriptor); }

constexpr uint32_t WithType(uint32_t descriptor, uint32_t type) { return (descriptor & ~0xF00u) | ((type & 0xFu) << 8); }
constexpr uint32_t WithState(uint32_t descriptor, uint32_t state) { return (descriptor & ~0x3000u) | ((state & 0x3u) << 12); }

constexpr uint32_t Descriptor(uint32_t port, uint32_t pin, uint32_t type, uint32_t state)
{
    return (port & 0x7u) | ((pin & 0x1Fu) << 3) | ((type & 0xFu) << 8) | ((state & 0x3u) << 12);
}

constexpr bool IsEdgeType(uint32_t type) { return type >= TypeRising && type <= TypeBothEdgesPullUp; }

// Register numbers of "GpioDev0".
namespace reg {
constexpr uint32_t SetUp = 1;       // write: configure type, then state; read: selected pin
constexpr uint32_t SetState = 2;    // write: state only; read: next edge event
constexpr uint32_t Select = 3;      // write: the pin that read register 1 reports
constexpr uint32_t ReadPin = 1;
constexpr uint32_t NextEvent = 2;
}  // namespace reg

}  // namespace gpio
