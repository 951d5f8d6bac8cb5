/*
 * Keeps the flash ranges and the default network entry as constants, while the network entry in
 * use is a writable copy, so changes made to it while running can be undone by copying the default
 * back.
 */
#include "kernel/src/global_table.h"

#include "sim/chip/Chip.h"
#include "sim/chip/RegisterAccess.h"

namespace {

const FlashDeviceRange flashRanges[2] = {
    {0x04000000, 512, 0xFFFFFFFF, 2, 0, "K9Fx NAND Flash Chip"},
    {0x04000000, RawAreaFirstBlock, RawAreaLastBlock, 1, 0, "K9Fx NAND Flash Chip"},
};

// Placeholder address of the locally administered range, a private network address.
const NetDevice defaultNetDevice = {
    {0x02, 0x00, 0x00, 0x00, 0x00, 0x01}, 0xC0A80164, 0, 0xFFFFFF00, 0, 0, "washcontroller",
};

}  // namespace

NetDevice NetDevs[1] = {defaultNetDevice};

void ResetNetDevs()
{
    NetDevs[0] = defaultNetDevice;
}

const FlashDeviceRange* User_GetFlashDeviceRanges(uint32_t* count)
{
    namespace pio = chip::pio;
    const uint32_t pioB = chip::PioBase[1];
    const uint32_t unusedInputs = (1u << 21) | (1u << 22) | (1u << 23);
    hw::Write32(chip::Spi1Base + chip::spi::CR, chip::spi::SPIDIS);
    hw::Write32(pioB + pio::ODR, unusedInputs);
    hw::Write32(pioB + pio::PER, unusedInputs);
    hw::Write32(pioB + pio::PUER, unusedInputs);
    // The complement covers the other 29 lines of the port, so this one write drops their pull-ups
    // while PB21 to PB23 keep theirs.
    hw::Write32(pioB + pio::PUDR, ~unusedInputs);
    *count = 2;
    return flashRanges;
}
