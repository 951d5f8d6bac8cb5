// The key of the service parameters (PIDs 0xA000 to 0xA007): the first data byte of a
// SET 0xA000 that opens the service window, and the prefix a SET 0xA002 must carry
// before the serial number it writes. It is a setting of the build (the default below
// until a caller sets another), read here alone and never printed.
#pragma once

#include <cstdint>

namespace rdm {

constexpr uint32_t ServicePrefixCapacity = 31;

struct ServiceKey {
    uint8_t enableValue;
    uint32_t prefixLength;
    char prefix[ServicePrefixCapacity + 1];
};

// The key in force.
const ServiceKey& CurrentServiceKey();

// Replaces the key; a prefix longer than the capacity or empty is refused (false).
bool SetServiceKey(uint8_t enableValue, const char* prefix);

// Requests the window stays open for after the one that opened it.
constexpr uint32_t ServiceWindowRequests = 10;

}  // namespace rdm
