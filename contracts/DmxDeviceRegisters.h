// The device contract of the DMX ports "DmxDev1" and "DmxDev2": register numbers,
// event codes, the status blocks and the layout of the shared region. Shared by the
// driver and the application's port tasks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dmxdev {

// Read registers.
constexpr uint32_t EventCode = 1;
constexpr uint32_t LineState = 3;
constexpr uint32_t FrameCounter = 4;     // cleared by the read
constexpr uint32_t FrameLength = 5;      // start code included
constexpr uint32_t StartCode = 6;
constexpr uint32_t FrameDivider = 7;
constexpr uint32_t ErrorCount = 8;       // cleared by the read
constexpr uint32_t ErrorKind = 9;        // cleared by the read
constexpr uint32_t LastWindowSlot = 10;  // minimum frame length - 1
constexpr uint32_t SlotsToDeliver = 11;
constexpr uint32_t ManufacturerId = 12;
constexpr uint32_t DeviceId = 13;
constexpr uint32_t Mute = 14;
constexpr uint32_t RdmEnable = 15;
constexpr uint32_t FirmwareEnable = 16;
constexpr uint32_t FirmwareChunkLength = 17;  // cleared by the read

// Write registers (7, 11 to 16 as their read twins).
constexpr uint32_t Mode = 3;
constexpr uint32_t MinimumFrameLength = 10;
constexpr uint32_t FlushFirmware = 18;

// Values of the mode register.
constexpr uint32_t ModeStop = 1;
constexpr uint32_t ModeDmxReceive = 3;
constexpr uint32_t ModeTransmit = 5;
constexpr uint32_t ModeSendResponse = 7;

// Event codes.
constexpr uint32_t EventFrame = 1;
constexpr uint32_t EventResponseStarted = 3;
constexpr uint32_t EventRdmRequest = 4;
constexpr uint32_t EventAckTimerSent = 5;
constexpr uint32_t EventRdmBroadcast = 6;
constexpr uint32_t EventFirmwareHeader = 7;
constexpr uint32_t EventFirmwareChunk = 8;
constexpr uint32_t EventFirmwareFlushed = 9;

// Status kinds of ReadIODeviceStatus.
constexpr uint32_t StatusLine = 1;
constexpr uint32_t StatusCounters = 2;

struct LineStatus {
    uint32_t lineState;
    uint32_t lastFrameType;
    uint32_t eventCode;
    uint32_t receiveStep;
    uint32_t errorCount;
    uint32_t errorKind;
};
static_assert(sizeof(LineStatus) == 24);

struct CounterStatus {
    uint32_t rdmChecksumErrors;
    uint32_t rdmRequests;
    uint32_t acceptedFrames;
    uint32_t reserved;
    uint32_t breaks;
    uint32_t acceptedLength;
    uint32_t candidateLength;
    uint32_t candidateRepeats;
    uint32_t frameDivider;
    uint32_t dividerCount;
    uint32_t frameCounter;
};
static_assert(sizeof(CounterStatus) == 44);

// The request as the driver hands it on, multi-byte values in host order; the
// application builds its response in the same record.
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

// The shared region of a port.
constexpr uint32_t RegionSize = 4096;
constexpr uint32_t RegionWindow = 0;          // slot window or firmware chunk
constexpr uint32_t RegionRequestHeader = 512;
constexpr uint32_t RegionParameterData = 552;
constexpr uint32_t RegionResponse = 1024;     // written by the application
constexpr uint32_t MaxResponseLength = 520;

}  // namespace dmxdev
