// The layout of a firmware upload on the DMX line: the synchronisation pattern
// before it and the 72-byte upload header (little-endian fields). The signature and
// the seeds of the two check sums are those of storage/firmware/FirmwareKeys.h.
#pragma once

#include <cstdint>

namespace UploadFormat {

inline constexpr uint8_t SyncPattern[32] = {'0', '8', '4', '1', '7', '3', '2', '5', ':', 'O', 'R', 'B', '_', 'Q', 'U', 'O',
                                            'R', 'V', '-', 'W', 'A', 'S', 'H', 8,   7,   6,   5,   4,   3,   2,   1,   0};

inline constexpr uint32_t HeaderBytes = 72;
inline constexpr uint32_t SignatureBytes = 20;
inline constexpr uint32_t TotalSizeOffset = 20;
inline constexpr uint32_t FirstCheckOffset = 24;
inline constexpr uint32_t SecondCheckOffset = 28;
inline constexpr uint32_t NameOffset = 32;
inline constexpr uint32_t NameBytes = 32;
inline constexpr uint32_t TypeOffset = 64;
inline constexpr uint32_t FileSizeOffset = 68;
inline constexpr uint32_t SummedFrom = 32;  // header bytes 32 to 71 and the payload are summed

inline constexpr uint32_t TypeStored = 0;
inline constexpr uint32_t TypeCompressed = 1;

inline constexpr uint32_t RingBytes = 10000000;
inline constexpr uint32_t MaximumTotalBytes = 7000000;

}  // namespace UploadFormat
