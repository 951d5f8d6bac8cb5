/*
 * Converts the RDM identity between the forms callers use and the text the messages hold. Labels
 * are copied with control characters blanked; UIDs become hexadecimal digits and back, and both id
 * getters decode through getUid.
 */
#include "messages/StorMsgs.h"

#include <cstdio>
#include <cstring>

void RdmDeviceLabelStorMsg::getLabel(char (&buffer)[LabelLength + 1]) const
{
    std::memcpy(buffer, label, LabelLength);
    buffer[LabelLength] = '\0';
}

void RdmDeviceLabelStorMsg::setLabel(const char* text)
{
    std::memset(label, 0, sizeof(label));
    const size_t length = strnlen(text, LabelLength);
    for (size_t i = 0; i < length; ++i) {
        // Unsigned, so that bytes from 0x80 up do not compare as less than 0x20 and turn into
        // blanks.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        label[i] = (c < 0x20 || c == 0x7F) ? ' ' : static_cast<char>(c);
    }
}

void RdmUidStorMsg::setUid(const uint8_t (&uid)[UidBytes])
{
    for (size_t i = 0; i < UidBytes; ++i) {
        // Size 3 covers two digits and a terminator, which the next pair overwrites.
        std::snprintf(&RdmUid[2 * i], 3, "%02X", static_cast<unsigned>(uid[i]));
    }
    RdmUid[2 * UidBytes] = '\0';
}

void RdmUidStorMsg::getUid(uint8_t (&uid)[UidBytes]) const
{
    for (size_t i = 0; i < UidBytes; ++i) {
        // Each pair is read on its own, so a short text is never read beyond its end.
        const char pair[3] = {RdmUid[2 * i], RdmUid[2 * i] != '\0' ? RdmUid[2 * i + 1] : '\0', '\0'};
        unsigned value = 0;
        uid[i] = std::sscanf(pair, "%2X", &value) == 1 ? static_cast<uint8_t>(value) : 0;
    }
}

uint16_t RdmUidStorMsg::getManufacturerId() const
{
    uint8_t uid[UidBytes];
    getUid(uid);
    // Bytes 0x6B and 0x51 give 0x6B51.
    return static_cast<uint16_t>(uid[0] * 256 + uid[1]);
}

uint32_t RdmUidStorMsg::getDeviceId() const
{
    uint8_t uid[UidBytes];
    getUid(uid);
    return (uint32_t{uid[2]} << 24) | (uint32_t{uid[3]} << 16) | (uint32_t{uid[4]} << 8) | uid[5];
}
