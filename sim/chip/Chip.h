// Register map of the AT91SAM9263 as far as this board's drivers and models use it:
// peripheral base addresses and register offsets. Shared by the drivers and the
// simulated peripherals so that both sides name the same registers.
#pragma once

#include <cstdint>

namespace chip {

// Parallel I/O controllers A to E.
constexpr uint32_t PioCount = 5;
constexpr uint32_t PioBase[PioCount] = {0xFFFFF200, 0xFFFFF400, 0xFFFFF600, 0xFFFFF800, 0xFFFFFA00};
constexpr uint32_t PioRegionSize = 0x200;
namespace pio {
constexpr uint32_t PER = 0x00, PDR = 0x04, PSR = 0x08;
constexpr uint32_t OER = 0x10, ODR = 0x14, OSR = 0x18;
constexpr uint32_t IFER = 0x20, IFDR = 0x24, IFSR = 0x28;
constexpr uint32_t SODR = 0x30, CODR = 0x34, ODSR = 0x38, PDSR = 0x3C;
constexpr uint32_t IER = 0x40, IDR = 0x44, IMR = 0x48, ISR = 0x4C;
constexpr uint32_t MDER = 0x50, MDDR = 0x54, MDSR = 0x58;
constexpr uint32_t PUDR = 0x60, PUER = 0x64, PUSR = 0x68;
constexpr uint32_t ASR = 0x70, BSR = 0x74, ABSR = 0x78;
constexpr uint32_t OWER = 0xA0, OWDR = 0xA4, OWSR = 0xA8;
}  // namespace pio

// Advanced interrupt controller: 32 sources.
constexpr uint32_t AicBase = 0xFFFFF000;
constexpr uint32_t AicRegionSize = 0x200;
namespace aic {
constexpr uint32_t SMR0 = 0x000, SVR0 = 0x080;
constexpr uint32_t IVR = 0x100, ISR = 0x108, IPR = 0x10C, IMR = 0x110;
constexpr uint32_t IECR = 0x120, IDCR = 0x124, ICCR = 0x128, EOICR = 0x130;
}  // namespace aic

// Power management controller (clock generator included).
constexpr uint32_t PmcBase = 0xFFFFFC00;
constexpr uint32_t PmcRegionSize = 0x100;
namespace pmc {
constexpr uint32_t SCER = 0x00, SCDR = 0x04, SCSR = 0x08;
constexpr uint32_t PCER = 0x10, PCDR = 0x14, PCSR = 0x18;
constexpr uint32_t MOR = 0x20, MCFR = 0x24, PLLAR = 0x28, PLLBR = 0x2C, MCKR = 0x30;
constexpr uint32_t IER = 0x60, IDR = 0x64, SR = 0x68, IMR = 0x6C;
}  // namespace pmc

// Peripheral identifiers (bits of the PMC peripheral clock registers and AIC sources).
namespace pid {
constexpr uint32_t SYSC = 1, PIOA = 2, PIOB = 3, PIOCDE = 4, SPI0 = 14, SPI1 = 15;
}

// Reset, shutdown, real-time timers, periodic interval timer, watchdog.
constexpr uint32_t RstcBase = 0xFFFFFD00;
namespace rstc {
constexpr uint32_t CR = 0x00, SR = 0x04, MR = 0x08;
constexpr uint32_t Key = 0xA5000000;
constexpr uint32_t PROCRST = 1u << 0, ICERST = 1u << 1, PERRST = 1u << 2, EXTRST = 1u << 3;
constexpr uint32_t URSTIEN = 1u << 4;
}  // namespace rstc
constexpr uint32_t ShdwcBase = 0xFFFFFD10;
namespace shdwc {
constexpr uint32_t CR = 0x00, MR = 0x04, SR = 0x08;
constexpr uint32_t SHDW = 1u << 0;
}  // namespace shdwc
constexpr uint32_t Rtt0Base = 0xFFFFFD20;
constexpr uint32_t PitBase = 0xFFFFFD30;
constexpr uint32_t WdtBase = 0xFFFFFD40;
constexpr uint32_t Rtt1Base = 0xFFFFFD50;
namespace rtt {
constexpr uint32_t MR = 0x00;
constexpr uint32_t ALMIEN = 1u << 16, RTTINCIEN = 1u << 17;
}
namespace wdt {
constexpr uint32_t MR = 0x04;
constexpr uint32_t WDDIS = 1u << 15;
}

// Serial peripheral interfaces.
constexpr uint32_t Spi0Base = 0xFFFA4000;
constexpr uint32_t Spi1Base = 0xFFFA8000;
namespace spi {
constexpr uint32_t CR = 0x00, MR = 0x04, CSR0 = 0x30;
constexpr uint32_t SPIEN = 1u << 0, SPIDIS = 1u << 1, SWRST = 1u << 7;
constexpr uint32_t MSTR = 1u << 0, MODFDIS = 1u << 4;
}  // namespace spi

// The main crystal of the board.
constexpr uint32_t MainCrystalHz = 16367660;

}  // namespace chip
