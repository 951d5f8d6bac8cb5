// EEPROM read-out for bench work: prints the parameters 1 to 19 of the EEPROM
// parameter store, then idles. A store with no valid sector is given a default one
// only when the developer confirmed it, since that overwrites the EEPROM's start.
#pragma once

#include <cstdint>

#include "framework/tasks/GeneralTask.h"
#include "storage/devices/KD_i2c.h"

class EepromDumpTask : public GeneralTask {
public:
    static constexpr uint16_t FirstParameter = 1;
    static constexpr uint16_t LastParameter = 19;
    static constexpr uint32_t FillBytes = 500;
    static constexpr uint32_t WriteCycleMicroseconds = 10000;  // the 24LC16 needs 5 ms
    // A sector of generation 1 holding the board's default network parameters 8 to 12
    // (hardware address 02:00:00:00:00:01, IP 192.168.1.100, netmask 255.255.255.0).
    static constexpr uint8_t DefaultDescriptor[] = {
        0x00, 0x01, 0x00, 0x28, 0xF5, 0xD6,              // generation, used length, checksum
        0x00, 0x86, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01,  // 8: hardware address
        0x00, 0x94, 0xC0, 0xA8, 0x01, 0x64,              // 9: IP address
        0x00, 0xA4, 0x00, 0x00, 0x00, 0x00,              // 10
        0x00, 0xB4, 0xFF, 0xFF, 0xFF, 0x00,              // 11: netmask
        0x00, 0xC4, 0x00, 0x00, 0x00, 0x00,              // 12
        0xFF, 0xFF,                                      // end mark
    };

    explicit EepromDumpTask(bool createDefault);

    void run() override;
    // The read-out itself, without the idling.
    void Dump();

private:
    void CreateDefault();
    void PrintParameter(uint16_t id);

    bool m_createDefault;
    KD_i2c m_i2c;
};
