// Board tables of the main controller: the pin descriptors that the GPIO device
// applies itself, the flash device ranges handed to the platform's flash layer, and
// the kernel's network table.
#pragma once

#include <cstdint>

#include "contracts/NandDeviceRegisters.h"
#include "platform/Kernel.h"

namespace board {

// PB24 output high (applied at GPIO start-up) and PD14 output low (applied by the
// create operation of "GpioDev0").
constexpr uint32_t GpioInitPin = 0x18C1;
constexpr uint32_t GpioCreatePin = 0x2873;

}  // namespace board

// One range of the NAND flash for the platform's flash layer: six 32-bit words.
struct FlashDeviceRange {
    uint32_t base;
    uint32_t firstBlock;
    uint32_t lastBlock;  // 0xFFFFFFFF: to the end of the chip
    uint32_t kind;
    uint32_t reserved;
    const char* chip;
};

// The raw area of the NAND page device; the flash file system owns the rest.
constexpr uint32_t RawAreaFirstBlock = nanddev::RawAreaFirstBlock;
constexpr uint32_t RawAreaLastBlock = nanddev::RawAreaLastBlock;

// The two ranges and their count. On the way it sets up the PIOB pins that the
// board leaves unused (SPI1 off, PB21 to PB23 inputs with pull-ups, no pull-ups on
// the other PIOB pins).
const FlashDeviceRange* User_GetFlashDeviceRanges(uint32_t* count);

// First entry of the kernel's network table. The words filled from EEPROM parameters
// 10 and 12 belong to the platform's network stack.
struct NetDevice {
    uint8_t hardwareAddress[6];
    uint32_t ipAddress;
    uint32_t afterIpAddress;
    uint32_t netmask;
    uint32_t afterNetmask;
    uint32_t secondAfterNetmask;
    char hostName[32];
};
extern NetDevice NetDevs[1];
// Restores the defaults of the table (each start of the firmware).
void ResetNetDevs();
