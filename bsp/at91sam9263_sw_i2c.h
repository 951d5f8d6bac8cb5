// Software I2C master on PB4 (SDA) and PB5 (SCL), the 24LC16 EEPROM behind it, the
// parameter store in two checksummed sectors of that EEPROM, and the I/O device
// "TwiDev0" with its region "_twibuf0" through which the application reaches them.
#pragma once

#include <cstdint>

#include "platform/Kernel.h"

namespace twi {

// Results of the bus, EEPROM and store functions.
enum : int {
    Ok = 0,
    Failed = 1,            // data line held after recovery, range, checksum, not found
    ClockHeldInBit = 2,
    BusBusy = 3,
    ClockHeldAtStop = 4,
    AddressNack = 5,
    SubAddressNack = 6,
    DataNack = 7,
    StoreFull = 8,
    NoValidSector = 9,
};

constexpr uint32_t EepromSize = 2048;
constexpr uint16_t SectorAddress[2] = {0, 1024};
constexpr uint16_t NoSector = 0xFFFF;
constexpr uint32_t ImageSize = 1000;
constexpr uint32_t RegionSize = 4096;
constexpr uint32_t HeaderSize = 12;

}  // namespace twi

void TWIInit();
int TWIWrite(uint8_t device, const uint8_t* data, uint16_t* length);
int TWIWriteSub1(uint8_t device, uint32_t subAddress, const uint8_t* data, uint16_t* length);
int TWIWriteSub2(uint8_t device, uint32_t subAddress, const uint8_t* data, uint16_t* length);
int TWIWriteSub3(uint8_t device, uint32_t subAddress, const uint8_t* data, uint16_t* length);
int TWIRead(uint8_t device, uint8_t* data, uint16_t* length);
int TWIReadSub1(uint8_t device, uint32_t subAddress, uint8_t* data, uint16_t* length);
int TWIReadSub2(uint8_t device, uint32_t subAddress, uint8_t* data, uint16_t* length);
int TWIReadSub3(uint8_t device, uint32_t subAddress, uint8_t* data, uint16_t* length);

int ReadEEprom_24LC16(uint32_t address, uint8_t* buffer, uint16_t* length);
int WriteEEprom_24LC16(uint32_t address, const uint8_t* buffer, uint16_t* length);

int InitEEpromParameters();
int IdentifyValidSector();
// The buffer needs room for 15 bytes.
int readEEpromParameter(uint16_t id, uint8_t* buffer, uint8_t* length);
// 1 for an id of 0xFFF (the end mark) or more, or more than 15 bytes; 8 when no
// valid image is loaded or the image would grow past 256 bytes.
int WriteEEpromParameter(uint16_t id, const uint8_t* data, uint8_t length);
int CommitBuffer();
int readNetParameter(uint16_t id, uint8_t* buffer, uint8_t* length);

uint16_t generateChkSum(const uint8_t* image, uint16_t length);
int checkChkSum(const uint8_t* image);
void decodeParam(const uint8_t* entry, uint16_t* id, uint8_t* length);
void encodeParam(uint8_t* entry, uint16_t id, uint8_t length);
int ReadAndCheckSector(uint16_t sector);
int cleanSector(uint16_t sector);

// The sector the store was loaded from (twi::NoSector when none) and the current image.
uint16_t CurrentEEpromSector();
const uint8_t* CurrentEEpromImage();

// Creates "TwiDev0" and loads the parameter store; 1 when the device cannot be registered.
int dev_at91sam926x_twi_init(int unit);
// Copies the network parameters 8 to 12 of the store into the kernel's network table.
void twiLoadNetParameters();
