// Bus addresses of driver buffers for registers that hold a DMA address (the serial
// ports' transfer registers). A driver asks for the bus address of its buffer; a
// peripheral model turns a bus address from its register back into the buffer.
#pragma once

#include <cstdint>

namespace sim {

// The bus address of a buffer; the same buffer always gets the same address.
uint32_t BusAddressOf(const void* buffer, uint32_t length);
// The host address of length bytes at a bus address, or nullptr when the range is not
// inside one registered buffer.
void* HostAddressOf(uint32_t busAddress, uint32_t length);
void ForgetDmaBuffers();

}  // namespace sim
