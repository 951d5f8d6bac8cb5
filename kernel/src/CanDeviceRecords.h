// The records that the CAN device "CanDev0" exchanges with the application: the frame
// (24 bytes) and the receive event (28 bytes). Their layout is the device interface.
#pragma once

#include <cstdint>

namespace candev {

enum FrameType : uint32_t {
    TransmitData = 1,
    ReceiveData = 2,
    ReceivedRemote = 3,
    Producer = 4,
    TransmitRemote = 5,
};

struct CanFrame {
    uint32_t type;
    uint32_t identifier;
    uint32_t mask;
    uint8_t length;
    uint8_t data[8];
    uint8_t padding[3];
};
static_assert(sizeof(CanFrame) == 24);

enum EventCode : uint32_t {
    LevelLow = 0,
    LevelHigh = 1,
    LevelFull = 2,
    RemoteAnswer = 3,
    Received = 4,
    SingleSent = 5,
};

struct CanEvent {
    uint32_t code;
    CanFrame frame;
};
static_assert(sizeof(CanEvent) == 28);

// Status and register numbers of the device.
namespace status {
constexpr uint32_t Queue = 1, RemoteRequest = 2, SingleTransmit = 3;  // write status
constexpr uint32_t NextEvent = 1;                                    // read status
}  // namespace status
namespace reg {
constexpr uint32_t Kick = 1, SendRemote = 2, CloseRemote = 3, ReceptionOn = 4, ReceptionOff = 5;
constexpr uint32_t SendSingle = 6, AbortSingle = 7;
}  // namespace reg

}  // namespace candev
