/*
 * Keeps one table for the whole process that pairs host buffers with invented bus addresses, so
 * that an address held in a 32-bit register can be turned back into a pointer.
 */
#include "sim/chip/DmaAddresses.h"

#include <vector>

namespace sim {

namespace {

struct DmaBuffer {
    const void* host;
    uint32_t length;
    uint32_t bus;
};

// Bus addresses are handed out upwards from the start of SDRAM.
constexpr uint32_t FirstBusAddress = 0x20000000;
std::vector<DmaBuffer> buffers;
uint32_t nextBusAddress = FirstBusAddress;

}  // namespace

uint32_t BusAddressOf(const void* buffer, uint32_t length)
{
    for (const DmaBuffer& known : buffers) {
        if (known.host == buffer && known.length >= length) return known.bus;
    }
    uint32_t bus = nextBusAddress;
    // Rounds up to 32 bytes: a length of 33 takes 64.
    nextBusAddress += (length + 31u) & ~31u;
    buffers.push_back({buffer, length, bus});
    return bus;
}

void* HostAddressOf(uint32_t busAddress, uint32_t length)
{
    for (const DmaBuffer& known : buffers) {
        // Comparing by subtraction avoids a wrap of address plus length; length is checked first.
        if (busAddress >= known.bus && length <= known.length && busAddress - known.bus <= known.length - length) {
            return const_cast<char*>(static_cast<const char*>(known.host)) + (busAddress - known.bus);
        }
    }
    return nullptr;
}

void ForgetDmaBuffers()
{
    buffers.clear();
    nextBusAddress = FirstBusAddress;
}

}  // namespace sim
