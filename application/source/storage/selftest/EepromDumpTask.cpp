/*
 * Looks for a usable sector in the EEPROM parameter store, writes a default one if that was
 * allowed, then prints each parameter that can be read. Printing goes ahead even when no sector
 * was found and none was created; the reads that fail are then simply skipped. The task does this
 * once and sleeps from then on.
 */
#include "storage/selftest/EepromDumpTask.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Console.h"
#include "platform/Tasks.h"

EepromDumpTask::EepromDumpTask(bool createDefault)
    : GeneralTask("EepromDump"), m_createDefault(createDefault), m_i2c("KD_i2c")
{
}

void EepromDumpTask::run()
{
    Dump();
    for (;;) {
        rtos::sleep(3600);
    }
}

void EepromDumpTask::Dump()
{
    if (m_i2c.GetParameterSectorState() != KD_i2c::Ok) {
        if (m_createDefault) {
            CreateDefault();
        } else {
            rtos::ConsolePuts("No descriptor found, not creating a default one without confirmation\n");
        }
    }
    rtos::ConsolePuts("Read out all parameters\n");
    for (uint16_t id = FirstParameter; id <= LastParameter; ++id) {
        PrintParameter(id);
    }
    rtos::ConsolePuts("All parameters read\n");
}

void EepromDumpTask::CreateDefault()
{
    rtos::ConsolePuts("No descriptor found, creating a default one\n");
    uint8_t fill[FillBytes];
    std::memset(fill, 0xFF, sizeof fill);
    // Has to come before the descriptor, which it would otherwise wipe out: 500 bytes become 0xFF,
    // then the 40 descriptor bytes replace the first of them, and bytes 40 to 499 stay 0xFF.
    m_i2c.WriteEeprom(0, fill, sizeof fill);
    m_i2c.WriteEeprom(0, DefaultDescriptor, sizeof DefaultDescriptor);
    // The device reloads its store from the EEPROM once the last write cycle is over.
    rtos::usleep(WriteCycleMicroseconds);
    m_i2c.GetParameterSectorState();
}

// Values of 1, 2 or 4 bytes as a number, most significant byte first; other lengths
// byte by byte. A parameter the store lacks is left out.
void EepromDumpTask::PrintParameter(uint16_t id)
{
    uint8_t value[16] = {};
    // Holds the buffer's capacity going in and the parameter's actual length coming out.
    uint32_t length = sizeof value;
    if (m_i2c.ReadParameter(id, value, &length) != KD_i2c::Ok) {
        return;
    }
    std::string text;
    if (length == 1 || length == 2 || length == 4) {
        uint32_t number = 0;
        for (uint32_t i = 0; i < length; ++i) {
            // Bytes 0x01 0x02 give 1 first, then (1 << 8) | 2 = 258.
            number = (number << 8) | value[i];
        }
        text = std::to_string(number);
    } else {
        for (uint32_t i = 0; i < length; ++i) {
            // Room for a space, two hex digits and the terminating zero.
            char byte[4];
            std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", value[i]);
            text += byte;
        }
    }
    rtos::ConsolePrintf("ParameterId_%u is %s\n", static_cast<unsigned>(id), text.c_str());
}
