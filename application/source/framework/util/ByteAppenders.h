// Appenders that serialise bytes and big-endian numbers into a response buffer at a
// running position. Each checks the room left in the destination first: a piece that
// does not fit is not written at all, the position stays, and the result is -1, so
// that the caller can refuse the request instead of sending a truncated answer.
#pragma once

#include <cstdint>

// Copies n bytes to destination + position; position += n. Result: the new position.
int32_t appendBytes(uint8_t* destination, uint32_t capacity, const uint8_t* source, uint32_t& position,
                    uint32_t n);
// Each value as two bytes, most significant first; position += 2 per value.
// Result: count.
int32_t appendU16BE(uint8_t* destination, uint32_t capacity, const uint16_t* values, uint32_t& position,
                    uint32_t count);
// Each value as four bytes, most significant first; position += 4 per value.
// Result: count.
int32_t appendU32BE(uint8_t* destination, uint32_t capacity, const uint32_t* values, uint32_t& position,
                    uint32_t count);
