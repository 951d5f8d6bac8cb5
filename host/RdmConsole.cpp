/*
 * Builds RDM controller messages as bytes and turns the bytes that come back into text, without
 * doing any input or output itself. Typed text becomes a UID or parameter data through ParseUid
 * and ParseHex, and Request frames it with header and checksum; Branch is a Request with a UID
 * range as its data. Discovery answers have their own encoding and go through DecodeDiscovery,
 * while other answers must pass ParseResponse before Describe prints them. The functions share
 * only constant tables, so no call leaves state behind for the next.
 */
#include "host/RdmConsole.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace rdmconsole {

namespace {

// How an acknowledged answer's data is read. Raw has no decoder, so such data appears only as the
// hexadecimal bytes Describe prints anyway.
enum class Form { Raw, Text, Byte, Word, Long, DeviceInfo, PidList };

struct Parameter {
    uint16_t pid;
    const char* name;
    Form form;
};

// The standard parameters the console names and decodes.
constexpr Parameter Parameters[] = {
    {0x0001, "DISC_UNIQUE_BRANCH", Form::Raw},
    {0x0002, "DISC_MUTE", Form::Word},
    {0x0003, "DISC_UN_MUTE", Form::Word},
    {0x0020, "QUEUED_MESSAGE", Form::Raw},
    {0x0030, "STATUS_MESSAGES", Form::Raw},
    {0x0031, "STATUS_ID_DESCRIPTION", Form::Text},
    {0x0032, "CLEAR_STATUS_ID", Form::Raw},
    {0x0050, "SUPPORTED_PARAMETERS", Form::PidList},
    {0x0051, "PARAMETER_DESCRIPTION", Form::Raw},
    {0x0060, "DEVICE_INFO", Form::DeviceInfo},
    {0x0080, "DEVICE_MODEL_DESCRIPTION", Form::Text},
    {0x0081, "MANUFACTURER_LABEL", Form::Text},
    {0x0082, "DEVICE_LABEL", Form::Text},
    {0x0090, "FACTORY_DEFAULTS", Form::Byte},
    {0x00C0, "SOFTWARE_VERSION_LABEL", Form::Text},
    {0x00E0, "DMX_PERSONALITY", Form::Raw},
    {0x00E1, "DMX_PERSONALITY_DESCRIPTION", Form::Raw},
    {0x00F0, "DMX_START_ADDRESS", Form::Word},
    {0x0121, "SLOT_DESCRIPTION", Form::Raw},
    {0x0200, "SENSOR_DEFINITION", Form::Raw},
    {0x0201, "SENSOR_VALUE", Form::Raw},
    {0x0400, "DEVICE_HOURS", Form::Long},
    {0x0401, "LAMP_HOURS", Form::Long},
    {0x0402, "LAMP_STRIKES", Form::Long},
    {0x0403, "LAMP_STATE", Form::Byte},
    {0x0404, "LAMP_ON_MODE", Form::Byte},
    {0x0405, "DEVICE_POWER_CYCLES", Form::Long},
    {0x0500, "DISPLAY_INVERT", Form::Byte},
    {0x0501, "DISPLAY_LEVEL", Form::Byte},
    {0x0600, "PAN_INVERT", Form::Byte},
    {0x0601, "TILT_INVERT", Form::Byte},
    {0x1000, "IDENTIFY_DEVICE", Form::Byte},
    {0x1001, "RESET_DEVICE", Form::Byte},
    {0x1020, "PERFORM_SELF_TEST", Form::Byte},
    {0x1021, "SELF_TEST_DESCRIPTION", Form::Raw},
};

struct Name {
    uint32_t code;
    const char* text;
};

constexpr Name CommandClasses[] = {{0x11, "DISCOVERY_COMMAND_RESPONSE"},
                                   {0x21, "GET_COMMAND_RESPONSE"},
                                   {0x31, "SET_COMMAND_RESPONSE"}};
constexpr Name ResponseTypes[] = {{0, "ACK"}, {1, "ACK_TIMER"}, {2, "NACK_REASON"}, {3, "ACK_OVERFLOW"}};
constexpr Name NackReasons[] = {{0x0000, "NR_UNKNOWN_PID"},
                                {0x0001, "NR_FORMAT_ERROR"},
                                {0x0002, "NR_HARDWARE_FAULT"},
                                {0x0003, "NR_PROXY_REJECT"},
                                {0x0004, "NR_WRITE_PROTECT"},
                                {0x0005, "NR_UNSUPPORTED_COMMAND_CLASS"},
                                {0x0006, "NR_DATA_OUT_OF_RANGE"},
                                {0x0007, "NR_BUFFER_FULL"},
                                {0x0008, "NR_PACKET_SIZE_UNSUPPORTED"},
                                {0x0009, "NR_SUB_DEVICE_OUT_OF_RANGE"},
                                {0x000A, "NR_PROXY_BUFFER_FULL"}};

// The array reference lets the compiler deduce the table's length. A code that is not in the table
// comes back as hexadecimal, so an unknown value still shows in the output.
template <size_t N>
std::string NameOf(const Name (&names)[N], uint32_t code)
{
    for (const Name& name : names) {
        if (name.code == code) return name.text;
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", code);
    return text;
}

// The pointer leads into the constant table and stays valid; nullptr means the console has no name
// for the PID.
const Parameter* ParameterOf(uint16_t pid)
{
    for (const Parameter& parameter : Parameters) {
        if (parameter.pid == pid) return &parameter;
    }
    return nullptr;
}

// The caller makes sure that at + width lies within b, as nothing is checked here. Widths up to 4
// fit the result: 01 2C at width 2 gives 300.
uint32_t BigEndian(const Bytes& b, size_t at, size_t width)
{
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) value = (value << 8) | b[at + i];
    return value;
}

// Appends the low 48 bits, highest byte first; anything above them is dropped.
void PutUid(Bytes& b, uint64_t uid)
{
    for (int i = 5; i >= 0; --i) b.push_back(static_cast<uint8_t>(uid >> (8 * i)));
}

// An empty result means there is nothing to add to the hexadecimal bytes. Fixed-size forms give it
// when the length differs, so a DISC_MUTE answer longer than its two-byte word shows no number.
std::string Decoded(Form form, const Bytes& d)
{
    char text[256];
    switch (form) {
    case Form::Text: return "\"" + std::string(d.begin(), d.end()) + "\"";
    case Form::Byte:
        if (d.size() != 1) return "";
        return std::to_string(d[0]);
    case Form::Word:
        if (d.size() != 2) return "";
        return std::to_string(BigEndian(d, 0, 2));
    case Form::Long:
        if (d.size() != 4) return "";
        return std::to_string(BigEndian(d, 0, 4));
    case Form::DeviceInfo:
        // The offsets below rely on exactly 19 bytes: the last field, the sensor count, is d[18].
        if (d.size() != 19) return "";
        std::snprintf(text, sizeof text,
                      "protocol %u.%u, model 0x%04X, category 0x%04X, software 0x%08X, footprint %u, "
                      "personality %u of %u, start address %u, sub-devices %u, sensors %u",
                      d[0], d[1], BigEndian(d, 2, 2), BigEndian(d, 4, 2), BigEndian(d, 6, 4), BigEndian(d, 10, 2),
                      d[12], d[13], BigEndian(d, 14, 2), BigEndian(d, 16, 2), d[18]);
        return text;
    case Form::PidList: {
        std::string list;
        // Steps over whole pairs only, so an odd last byte is ignored and never read past.
        for (size_t i = 0; i + 1 < d.size(); i += 2) {
            const uint16_t pid = static_cast<uint16_t>(BigEndian(d, i, 2));
            const Parameter* parameter = ParameterOf(pid);
            std::snprintf(text, sizeof text, "%s0x%04X", list.empty() ? "" : " ", pid);
            list += text;
            if (parameter != nullptr) list += std::string("(") + parameter->name + ")";
        }
        return list;
    }
    default: return "";
    }
}

}  // namespace

// Takes exactly four hexadecimal digits, a colon and eight more, the form UidText prints. Once the
// length and colon are right, uid is overwritten even if a later digit makes the result false.
bool ParseUid(const std::string& text, uint64_t& uid)
{
    if (text.size() != 13 || text[4] != ':') return false;
    uid = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == 4) continue;
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
        uid = (uid << 4) | static_cast<uint64_t>(std::strtoul(std::string(1, text[i]).c_str(), nullptr, 16));
    }
    return true;
}

std::string UidText(uint64_t uid)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%08X", static_cast<unsigned>(uid >> 32),
                  static_cast<unsigned>(uid & 0xFFFFFFFF));
    return text;
}

// Spaces may stand anywhere, even inside a pair: "1 2" gives the byte 0x12. Empty text is valid
// and gives no data; on false, data keeps its old content.
bool ParseHex(const std::string& text, Bytes& data)
{
    std::string digits;
    for (char c : text) {
        if (c == ' ') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        digits += c;
    }
    // 231 data bytes are the most a message holds, because its one-byte length is 24 + 231 = 255
    // then.
    if (digits.size() % 2 != 0 || digits.size() > 2 * 231) return false;
    data.clear();
    for (size_t i = 0; i < digits.size(); i += 2) {
        data.push_back(static_cast<uint8_t>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    }
    return true;
}

// The data must be no longer than 231 bytes, or the length byte wraps. That length counts the
// start code up to the last data byte but not the checksum: without data it is 24 and the message
// has 26 bytes.
Bytes Request(uint64_t destination, uint8_t transaction, uint8_t commandClass, uint16_t pid, uint16_t subDevice,
              const Bytes& data)
{
    Bytes b = {0xCC, 0x01, static_cast<uint8_t>(24 + data.size())};
    PutUid(b, destination);
    PutUid(b, ControllerUid);
    b.insert(b.end(), {transaction, 0x01, 0x00, static_cast<uint8_t>(subDevice >> 8),
                       static_cast<uint8_t>(subDevice), commandClass, static_cast<uint8_t>(pid >> 8),
                       static_cast<uint8_t>(pid), static_cast<uint8_t>(data.size())});
    b.insert(b.end(), data.begin(), data.end());
    // The checksum covers every byte so far, both start codes included, so it has to be added
    // last.
    uint16_t sum = 0;
    for (uint8_t byte : b) sum = static_cast<uint16_t>(sum + byte);
    b.push_back(static_cast<uint8_t>(sum >> 8));
    b.push_back(static_cast<uint8_t>(sum));
    return b;
}

Bytes Branch(uint64_t lower, uint64_t upper, uint8_t transaction)
{
    Bytes data;
    PutUid(data, lower);
    PutUid(data, upper);
    return Request(BroadcastUid, transaction, DiscoveryCommand, DiscUniqueBranch, 0, data);
}

// Each byte arrives twice, once ORed with 0xAA and once with 0x55, and ANDing the two restores it:
// 0x12 is sent as BA 57, and BA & 57 = 12. Up to seven FE bytes may come before the AA separator,
// since the first ones can get lost on the line.
bool DecodeDiscovery(const Bytes& b, uint64_t& uid)
{
    size_t at = 0;
    while (at < b.size() && at < 7 && b[at] == 0xFE) ++at;
    // 17 is the separator, 12 bytes of encoded UID and 4 of encoded checksum. The length test
    // comes first and so guards b[at] too.
    if (at + 17 > b.size() || b[at] != 0xAA) return false;
    const uint8_t* e = b.data() + at + 1;
    // The sum runs over the 12 bytes as sent, not over the decoded UID.
    uint16_t sum = 0;
    for (int i = 0; i < 12; ++i) sum = static_cast<uint16_t>(sum + e[i]);
    // Written before the checksum is compared, so uid means something only when the result is
    // true.
    uid = 0;
    for (int i = 0; i < 6; ++i) uid = (uid << 8) | (e[2 * i] & e[2 * i + 1]);
    return static_cast<uint16_t>(((e[12] & e[13]) << 8) | (e[14] & e[15])) == sum;
}

bool ParseResponse(const Bytes& b, Response& r)
{
    // Both length fields must agree with the bytes received: two data bytes make 28 in all, with
    // b[2] = 26 and b[23] = 2. The size test stands first because the others index up to b[23]. r
    // is untouched on false.
    if (b.size() < 26 || b[0] != 0xCC || b[1] != 0x01 || b[2] + 2u != b.size() || b[23] + 26u != b.size()) {
        return false;
    }
    uint16_t sum = 0;
    for (size_t i = 0; i + 2 < b.size(); ++i) sum = static_cast<uint16_t>(sum + b[i]);
    if (BigEndian(b, b.size() - 2, 2) != sum) return false;
    // An answer carries its response type where Request puts the port number, 0x01.
    r.responseType = b[16];
    r.messageCount = b[17];
    r.commandClass = b[20];
    r.pid = static_cast<uint16_t>(BigEndian(b, 21, 2));
    r.data.assign(b.begin() + 24, b.end() - 2);
    return true;
}

std::string Describe(const Response& r)
{
    const Parameter* parameter = ParameterOf(r.pid);
    char head[64];
    std::snprintf(head, sizeof head, "%s (0x%04X):", parameter != nullptr ? parameter->name : "PID", r.pid);
    std::string text = NameOf(CommandClasses, r.commandClass) + " " + NameOf(ResponseTypes, r.responseType) + " " + head;
    for (uint8_t byte : r.data) {
        // Exactly a space, two digits and the terminator.
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", byte);
        text += hex;
    }
    if (r.messageCount != 0) text += " (" + std::to_string(r.messageCount) + " queued)";
    std::string decoded;
    // The response type decides before the PID does: a refusal carries a reason code and a timer
    // answer a delay, not the parameter's value.
    if (r.responseType == 2 && r.data.size() == 2) {
        decoded = NameOf(NackReasons, BigEndian(r.data, 0, 2));
    } else if (r.responseType == 1 && r.data.size() == 2) {
        // The delay counts tenths of a second, so 00 05 reads as 500 ms.
        decoded = "ready in " + std::to_string(BigEndian(r.data, 0, 2) * 100) + " ms";
    } else if (parameter != nullptr && r.responseType == 0 && !r.data.empty()) {
        decoded = Decoded(parameter->form, r.data);
    }
    if (!decoded.empty()) text += "\n  " + decoded;
    return text;
}

}  // namespace rdmconsole
