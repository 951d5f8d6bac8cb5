/*
 * Splits the production block into lines and fills a PcbInfoBlock, judging each line on its own so
 * that one bad line does not spoil the rest. The line's index selects the check and the field, and
 * parsed records which fields hold data. The UID line goes through parseHexDigits twice, once for
 * each half.
 */
#include "storage/devices/PcbInfoBlock.h"

#include <cstring>
#include <string_view>

// Shifts in four bits a digit, which is why eight is the limit: "1A" gives 1, then 1 * 16 + 10 =
// 26. On failure value keeps its old content.
bool parseHexDigits(const char* text, size_t digits, uint32_t* value)
{
    if (digits == 0 || digits > 8) {
        return false;
    }
    uint32_t result = 0;
    for (size_t i = 0; i < digits; ++i) {
        char c = text[i];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return false;
        }
        result = result << 4 | digit;
    }
    *value = result;
    return true;
}

PcbInfoBlock PcbInfoBlock::parse(const char* block, size_t size)
{
    PcbInfoBlock info;
    std::string_view rest(block, block != nullptr ? size : 0);
    for (int line = 0; line < LineCount && !rest.empty(); ++line) {
        size_t end = rest.find('\n');
        std::string_view text = rest.substr(0, end);
        // Without a newline the rest of the block is this line, and the emptied rest ends the
        // loop.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        switch (line) {
        case PartNumber:
            if (text.size() <= PartNumberMaximum) {
                // Ten characters fit the eleven-byte array, whose zero fill supplies the
                // terminator.
                std::memcpy(info.partNumber, text.data(), text.size());
                info.parsed[line] = true;
            }
            break;
        case Revision:
            if (text.size() == RevisionLength) {
                info.revision = text[0];
                info.parsed[line] = true;
            }
            break;
        case Uid: {
            uint32_t manufacturer = 0;
            uint32_t device = 0;
            // Both halves must parse before either is stored, so a half-valid UID leaves no trace.
            if (text.size() == UidLength && parseHexDigits(text.data(), 4, &manufacturer) &&
                parseHexDigits(text.data() + 4, 8, &device)) {
                info.manufacturerId = static_cast<uint16_t>(manufacturer);
                info.deviceId = device;
                info.parsed[line] = true;
            }
            break;
        }
        case Serial:
            if (text.size() == SerialLength) {
                std::memcpy(info.serial, text.data(), text.size());
                info.parsed[line] = true;
            }
            break;
        case DateTime:
            if (text.size() == DateTimeLength) {
                std::memcpy(info.dateTime, text.data(), text.size());
                info.parsed[line] = true;
            }
            break;
        default: break;
        }
    }
    return info;
}
