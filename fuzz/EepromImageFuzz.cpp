// The EEPROM parameter store over whatever the EEPROM holds (a blank, worn or foreign
// chip): the input is the device's 2048 bytes. The store is loaded, every parameter
// read, the network parameters taken, and one parameter written and committed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bsp/at91sam9263_sw_i2c.h"
#include "fuzz/FuzzSupport.h"
#include "sim/Board.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Boot(false);
    sim::ResetBoard();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > twi::EepromSize) {
        return -1;
    }
    sim::Eeprom24LC16& eeprom = sim::TheBoard().Eeprom();
    eeprom.Erase();
    eeprom.Load(0, data, static_cast<uint32_t>(size));
    InitEEpromParameters();
    for (uint16_t id = 0; id <= 0xFFF; ++id) {
        uint8_t buffer[15];
        uint8_t length = 0;
        readEEpromParameter(id, buffer, &length);
    }
    twiLoadNetParameters();
    if (CurrentEEpromSector() != twi::NoSector && size >= 2) {
        // A parameter taken from the input's first bytes, written over the loaded image.
        const uint16_t id = static_cast<uint16_t>(((data[0] << 8) | data[1]) & 0xFFF);
        const uint8_t value[15] = {data[0], data[1], 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
        if (WriteEEpromParameter(id, value, static_cast<uint8_t>(data[1] % 16)) == twi::Ok) {
            CommitBuffer();
            IdentifyValidSector();
        }
    }
    fuzz::ClearConsole();
    return 0;
}
