// The decoded header of an RDM message as the kernel DMX driver leaves it in the port's
// shared region (offset 512, parameter data behind it): host byte order, the layout of
// the driver's record. The responder builds its response in the same record.
#pragma once

#include <cstddef>
#include <cstdint>

struct RdmRequestHeader {
    uint8_t startCode = 0;
    uint8_t subStartCode = 0;
    uint8_t messageLength = 0;
    uint8_t padding0 = 0;
    uint16_t destinationManufacturer = 0;
    uint16_t padding1 = 0;
    uint32_t destinationDevice = 0;
    uint16_t sourceManufacturer = 0;
    uint16_t padding2 = 0;
    uint32_t sourceDevice = 0;
    uint8_t transactionNumber = 0;
    uint8_t portIdResponseType = 0;  // port id in a request, response type in a response
    uint8_t messageCount = 0;
    uint8_t padding3 = 0;
    uint16_t subDevice = 0;
    uint8_t commandClass = 0;
    uint8_t padding4 = 0;
    uint16_t parameterId = 0;
    uint8_t parameterDataLength = 0;
    uint8_t padding5 = 0;
    uint32_t parameterData = 0;  // always 0 in the region
    uint16_t checksum = 0;
    uint16_t padding6 = 0;
};

static_assert(sizeof(RdmRequestHeader) == 40);
static_assert(offsetof(RdmRequestHeader, destinationDevice) == 8);
static_assert(offsetof(RdmRequestHeader, sourceManufacturer) == 12);
static_assert(offsetof(RdmRequestHeader, sourceDevice) == 16);
static_assert(offsetof(RdmRequestHeader, transactionNumber) == 20);
static_assert(offsetof(RdmRequestHeader, subDevice) == 24);
static_assert(offsetof(RdmRequestHeader, commandClass) == 26);
static_assert(offsetof(RdmRequestHeader, parameterId) == 28);
static_assert(offsetof(RdmRequestHeader, parameterDataLength) == 30);
static_assert(offsetof(RdmRequestHeader, checksum) == 36);
