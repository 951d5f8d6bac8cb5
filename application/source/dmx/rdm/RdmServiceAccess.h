// The key of the service parameters (PIDs 0xA000 to 0xA007): the first data byte of a
// SET 0xA000 that opens the service window, and the prefix a SET 0xA002 must carry
// before the serial number it writes. Kept here alone and never printed.
#pragma once

#include <cstdint>

namespace rdm {

constexpr uint8_t ServiceEnableValue = 0xC7;
constexpr char ServicePrefix[] = "ORB-QW-SERVICE-1207";
constexpr uint32_t ServicePrefixLength = sizeof(ServicePrefix) - 1;
static_assert(ServicePrefixLength == 19);

// Requests the window stays open for after the one that opened it.
constexpr uint32_t ServiceWindowRequests = 10;

}  // namespace rdm
