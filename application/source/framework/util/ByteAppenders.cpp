/*
 * Writes bytes and big-endian integers into a caller's buffer, advancing the caller's position
 * only once a piece is known to fit. The 16-bit and 32-bit appenders share one template, while raw
 * bytes are copied in one block. Both paths use the same room check before touching the buffer.
 */
#include "framework/util/ByteAppenders.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int32_t NoRoom = -1;

// True when count items of itemSize bytes fit behind position, without overflow; the
// room ends where a position no longer fits the signed result.
bool fits(uint32_t capacity, uint32_t position, uint32_t count, uint32_t itemSize)
{
    const uint32_t room = capacity < INT32_MAX ? capacity : INT32_MAX;
    // Dividing the room avoids the overflow that count * itemSize could have. With capacity 10,
    // position 4 and four-byte items, 6 / 4 = 1, so one value fits and two do not.
    return position <= room && count <= (room - position) / itemSize;
}

template <typename Value>
int32_t appendBigEndian(uint8_t* destination, uint32_t capacity, const Value* values, uint32_t& position,
                        uint32_t count)
{
    // An empty piece succeeds before the pointer checks, so null pointers are accepted with a
    // count of 0.
    if (count == 0) {
        return 0;
    }
    if (destination == nullptr || values == nullptr || !fits(capacity, position, count, sizeof(Value))) {
        return NoRoom;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // For a 16-bit value the shift runs 8, 0: 0x1234 is stored as 0x12, 0x34 whatever the byte
        // order of the processor.
        for (int shift = 8 * (static_cast<int>(sizeof(Value)) - 1); shift >= 0; shift -= 8) {
            destination[position++] = static_cast<uint8_t>(values[i] >> shift);
        }
    }
    return static_cast<int32_t>(count);
}

}  // namespace

int32_t appendBytes(uint8_t* destination, uint32_t capacity, const uint8_t* source, uint32_t& position,
                    uint32_t n)
{
    if (n == 0) {
        return static_cast<int32_t>(position);
    }
    if (destination == nullptr || source == nullptr || !fits(capacity, position, n, 1)) {
        return NoRoom;
    }
    std::memcpy(destination + position, source, n);
    position += n;
    return static_cast<int32_t>(position);
}

int32_t appendU16BE(uint8_t* destination, uint32_t capacity, const uint16_t* values, uint32_t& position,
                    uint32_t count)
{
    return appendBigEndian(destination, capacity, values, position, count);
}

int32_t appendU32BE(uint8_t* destination, uint32_t capacity, const uint32_t* values, uint32_t& position,
                    uint32_t count)
{
    return appendBigEndian(destination, capacity, values, position, count);
}
