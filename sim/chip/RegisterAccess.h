// The one seam through which the drivers touch the chip: read and write of a 32-bit
// register at a physical address. On the host the simulated board decodes the address
// to the peripheral model that claims it; an address that no model claims stops the
// program with a message naming it.
#pragma once

#include <cstdint>

namespace hw {

uint32_t Read32(uint32_t address);
void Write32(uint32_t address, uint32_t value);

}  // namespace hw
