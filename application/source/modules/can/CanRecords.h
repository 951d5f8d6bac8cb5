// The records exchanged with the kernel CAN device "CanDev0": a frame (24 bytes, the
// same layout in both directions) and a receive event (28 bytes), with the device's
// event codes.
#pragma once

#include <cstdint>

struct CanFrame {
    uint32_t type;        // set by the device on frames handed to it; 3 = a received remote frame
    uint32_t identifier;  // 29-bit extended identifier
    uint32_t mask;        // set by the device
    uint8_t length;       // 0 to 8
    uint8_t data[8];
    uint8_t padding[3];
};
static_assert(sizeof(CanFrame) == 24);

struct CanEvent {
    uint32_t code;
    CanFrame frame;
};
static_assert(sizeof(CanEvent) == 28);

namespace CanEventCode {
inline constexpr uint32_t QueueLow = 0;      // fewer than 38 frames queued
inline constexpr uint32_t QueueHigh = 1;     // more than 89
inline constexpr uint32_t QueueFull = 2;     // 127 or more
inline constexpr uint32_t RemoteReply = 3;
inline constexpr uint32_t Received = 4;
inline constexpr uint32_t TransmitDone = 5;
}  // namespace CanEventCode

namespace CanFrameType {
inline constexpr uint32_t ReceivedRemote = 3;
}
