// The constants that the controller shares with the tools that build its firmware
// files: the signature that heads an application image and a DMX-line upload, the
// seeds of the two running sums that check both, and the running sums themselves.
// Changing any of them makes every image and upload built before unreadable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace FirmwareKeys {

// 19 characters; images and uploads store it with a terminating zero (20 bytes).
inline constexpr char Signature[] = "WASH-CONTROLLER-FW1";
inline constexpr size_t SignatureLength = sizeof Signature - 1;
inline constexpr size_t SignatureBytes = sizeof Signature;
static_assert(SignatureLength == 19);

inline constexpr uint32_t FirstSeed = 0x5A17C0DEu;
inline constexpr uint32_t SecondSeed = 0x0D15EA5Eu;

// first += byte; second += first, both wrapping, over every byte in order.
struct RunningSums {
    uint32_t first = FirstSeed;
    uint32_t second = SecondSeed;

    void add(const uint8_t* bytes, size_t count)
    {
        uint32_t a = first;
        uint32_t b = second;
        for (size_t i = 0; i < count; ++i) {
            a += bytes[i];
            b += a;
        }
        first = a;
        second = b;
    }
};

}  // namespace FirmwareKeys
