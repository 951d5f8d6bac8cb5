// The RDM side of dmxsend: E1.20 requests as a controller sends them, discovery
// answers and responses read back, and the text a person reads of a response.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rdmconsole {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t ControllerUid = 0x7A7000000001;
constexpr uint64_t BroadcastUid = 0xFFFFFFFFFFFF;
constexpr uint8_t DiscoveryCommand = 0x10;
constexpr uint8_t GetCommand = 0x20;
constexpr uint8_t SetCommand = 0x30;
constexpr uint16_t DiscUniqueBranch = 0x0001;
constexpr uint16_t DiscMute = 0x0002;

// "MMMM:DDDDDDDD" in hexadecimal.
bool ParseUid(const std::string& text, uint64_t& uid);
std::string UidText(uint64_t uid);
// Pairs of hexadecimal digits, spaces allowed between them.
bool ParseHex(const std::string& text, Bytes& data);

Bytes Request(uint64_t destination, uint8_t transaction, uint8_t commandClass, uint16_t pid, uint16_t subDevice,
              const Bytes& data);
Bytes Branch(uint64_t lower, uint64_t upper, uint8_t transaction);
// The UID of a discovery answer; false for none or a collision.
bool DecodeDiscovery(const Bytes& bytes, uint64_t& uid);

// A response with valid framing and checksum, read by field.
struct Response {
    uint8_t responseType = 0;
    uint8_t messageCount = 0;
    uint8_t commandClass = 0;
    uint16_t pid = 0;
    Bytes data;
};
bool ParseResponse(const Bytes& bytes, Response& response);
// "GET_COMMAND_RESPONSE ACK DMX_START_ADDRESS (0x00F0): 00 64" and, for the standard
// parameters, a second line with the data decoded.
std::string Describe(const Response& response);

}  // namespace rdmconsole
