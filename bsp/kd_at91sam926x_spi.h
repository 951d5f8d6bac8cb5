// SPI0 set-up of the board: master mode, chip select 0 at 33 MHz and chip select 3 at
// 920 kHz, PA0-PA5, PB11, PD0 and PD1 on peripheral B.
#pragma once

#include <cstdint>

void AT91SAM926X_SpiInit(uint32_t masterClockHz);
