// Texts that RDM writes into the fixture's settings are cleaned as the device label
// is: the text ends at its first NUL, and control characters become spaces.
#pragma once

#include <cstdint>

// Writes the cleaned text of length bytes to out (room for length bytes); returns its
// length.
inline uint32_t cleanRdmText(const uint8_t* text, uint32_t length, uint8_t* out)
{
    uint32_t n = 0;
    for (; n < length && text[n] != 0; ++n) {
        out[n] = text[n] < 0x20 || text[n] == 0x7F ? ' ' : text[n];
    }
    return n;
}
