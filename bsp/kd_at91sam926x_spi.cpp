#include "bsp/kd_at91sam926x_spi.h"

#include <algorithm>

#include "sim/chip/Chip.h"
#include "sim/chip/RegisterAccess.h"

namespace {

constexpr uint32_t ChipSelect0Hz = 33000000;
constexpr uint32_t ChipSelect3Hz = 920000;

// Serial clock divisor (bits 8-15 of a chip-select register): the lowest that does
// not exceed the rate.
uint32_t Divisor(uint32_t masterClockHz, uint32_t rateHz)
{
    uint32_t divisor = (masterClockHz + rateHz - 1) / rateHz;
    return std::clamp<uint32_t>(divisor, 1, 255) << 8;
}

void ToPeripheralB(uint32_t port, uint32_t pins)
{
    hw::Write32(chip::PioBase[port] + chip::pio::BSR, pins);
    hw::Write32(chip::PioBase[port] + chip::pio::PDR, pins);
}

}  // namespace

void AT91SAM926X_SpiInit(uint32_t masterClockHz)
{
    const uint32_t spi = chip::Spi0Base;
    hw::Write32(chip::PmcBase + chip::pmc::PCER, 1u << chip::pid::SPI0);
    hw::Write32(spi + chip::spi::CR, chip::spi::SWRST);
    hw::Write32(spi + chip::spi::MR, chip::spi::MSTR | chip::spi::MODFDIS);
    hw::Write32(spi + chip::spi::CSR0, Divisor(masterClockHz, ChipSelect0Hz));
    hw::Write32(spi + chip::spi::CSR0 + 3 * 4, Divisor(masterClockHz, ChipSelect3Hz));
    hw::Write32(spi + chip::spi::CR, chip::spi::SPIEN);
    ToPeripheralB(0, 0x3F);
    ToPeripheralB(1, 1u << 11);
    // The DMX port start-up later gives PD0 and PD1 back to USART1.
    ToPeripheralB(3, 0x03);
}
