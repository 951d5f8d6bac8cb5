// The application's access to the I2C device "TwiDev0" and its data region
// "_twibuf0": raw I2C transfers, EEPROM reads and writes, and the EEPROM parameter
// store. A request is a 12-byte header written with the device's status call; its
// data travels through the region, and the device's registers give the status and
// the bytes transferred.
#pragma once

#include <cstdint>

#include "platform/Kernel.h"

class KD_i2c {
public:
    enum Request : rtos::Value {
        I2cRead = 1,
        EepromRead = 2,
        ParameterRead = 3,
        I2cWrite = 4,
        EepromWrite = 5,
        ParameterWrite = 6,
    };
    enum : int32_t { Ok = 0, Failed = 1, InvalidParams = 8, BlankStore = 33 };
    static constexpr uint32_t MaximumLength = 4095;

    explicit KD_i2c(const char* name);

    // Raw transfers with 0 to 3 sub-address bytes, sent most significant first.
    int32_t Read(uint8_t device, uint8_t subCount, uint32_t subAddress, void* data, uint32_t length);
    int32_t Write(uint8_t device, uint8_t subCount, uint32_t subAddress, const void* data, uint32_t length);
    int32_t ReadEeprom(uint32_t address, void* data, uint32_t length);
    int32_t WriteEeprom(uint32_t address, const void* data, uint32_t length);
    // length: in the room of data, out the parameter's length.
    int32_t ReadParameter(uint16_t id, void* data, uint32_t* length);
    // Into the device's image of the store only.
    int32_t WriteParameter(uint16_t id, const void* data, uint32_t length);
    // Reloads the store from the EEPROM: 0 a valid sector, 33 both blank, 1 otherwise.
    int32_t GetParameterSectorState();

    // The result of a finished request from the device's status code.
    static int32_t ResultOfStatus(rtos::Value status);

private:
    int32_t ReadRequest(Request request, uint8_t device, uint8_t subCount, uint32_t subAddress, void* data,
                        uint32_t length);
    int32_t WriteRequest(Request request, uint8_t device, uint8_t subCount, uint32_t subAddress, const void* data,
                         uint32_t length, bool counted);
    int32_t Transfer(Request request, uint8_t device, uint8_t subCount, uint32_t subAddress, uint32_t length,
                     rtos::Value* count);

    const char* m_name;
    rtos::Semaphore m_mutex = nullptr;
    rtos::IODevice m_device = nullptr;
    rtos::MemoryRegion m_region = nullptr;
    uint8_t* m_buffer = nullptr;
};
