// Test side of the RDM wire: requests written as E1.20 bytes are decoded into the
// record the kernel driver leaves in the port's region, handed to a responder, and the
// response read back as E1.20 bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dmx/rdm/RdmResponder.h"

namespace rdmtest {

using Bytes = std::vector<uint8_t>;

// A UID has 48 bits: the manufacturer in the upper 16 and the device in the lower 32. This one
// splits into 0x6B51 and 0x00010000.
constexpr uint64_t FixtureUid = 0x6B5100010000;
constexpr uint64_t ControllerUid = 0x7A7000000001;
constexpr uint64_t BroadcastUid = 0xFFFFFFFFFFFF;

// Reads a big-endian number of up to four bytes: {0x01, 0xFE} gives 1 * 256 + 254 = 510. Reading
// past the end throws, because at() checks the index.
inline uint32_t be(const Bytes& b, size_t at, size_t width)
{
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) {
        v = (v << 8) | b.at(at + i);
    }
    return v;
}

// The driver's decoding: header fields in host order, the parameter data behind them.
inline Bytes decode(const Bytes& wire)
{
    RdmRequestHeader h;
    h.startCode = wire.at(0);
    h.subStartCode = wire.at(1);
    h.messageLength = wire.at(2);
    h.destinationManufacturer = static_cast<uint16_t>(be(wire, 3, 2));
    h.destinationDevice = be(wire, 5, 4);
    h.sourceManufacturer = static_cast<uint16_t>(be(wire, 9, 2));
    h.sourceDevice = be(wire, 11, 4);
    h.transactionNumber = wire.at(15);
    h.portIdResponseType = wire.at(16);
    h.messageCount = wire.at(17);
    h.subDevice = static_cast<uint16_t>(be(wire, 18, 2));
    h.commandClass = wire.at(20);
    h.parameterId = static_cast<uint16_t>(be(wire, 21, 2));
    h.parameterDataLength = wire.at(23);
    // The region is the header structure followed directly by the data. The checksum is not
    // carried over, nor is it verified here.
    Bytes region(sizeof(h) + h.parameterDataLength);
    std::memcpy(region.data(), &h, sizeof(h));
    for (size_t i = 0; i < h.parameterDataLength; ++i) {
        // The length comes from the message itself, so a request shorter than it claims throws
        // here.
        region[sizeof(h) + i] = wire.at(24 + i);
    }
    return region;
}

// A request as a controller sends it, checksum included.
inline Bytes request(uint8_t commandClass, uint16_t pid, const Bytes& data = {}, uint16_t subDevice = 0,
                     uint8_t transaction = 1, uint64_t destination = FixtureUid)
{
    // The length byte counts the 24 header bytes and the data but not the checksum: a request
    // without data says 24 and is 26 bytes long. It is a single byte, so longer data would wrap
    // it.
    Bytes b = {0xCC, 0x01, static_cast<uint8_t>(24 + data.size())};
    // Sends the six UID bytes with the most significant first, shifting by 40 down to 0 bits.
    for (int i = 5; i >= 0; --i) {
        b.push_back(static_cast<uint8_t>(destination >> (8 * i)));
    }
    for (int i = 5; i >= 0; --i) {
        b.push_back(static_cast<uint8_t>(ControllerUid >> (8 * i)));
    }
    b.insert(b.end(), {transaction, 0x01, 0x00, static_cast<uint8_t>(subDevice >> 8),
                       static_cast<uint8_t>(subDevice), commandClass, static_cast<uint8_t>(pid >> 8),
                       static_cast<uint8_t>(pid), static_cast<uint8_t>(data.size())});
    b.insert(b.end(), data.begin(), data.end());
    // The checksum is the sum of all bytes from the start code on, modulo 65536, so it can only be
    // formed once the message is complete.
    uint16_t sum = 0;
    for (uint8_t x : b) {
        sum = static_cast<uint16_t>(sum + x);
    }
    b.push_back(static_cast<uint8_t>(sum >> 8));
    b.push_back(static_cast<uint8_t>(sum));
    return b;
}

// 0x20 is the GET command class and 0x30, in the next helper, the SET class.
inline Bytes get(uint16_t pid, const Bytes& data = {}) { return request(0x20, pid, data); }
inline Bytes set(uint16_t pid, const Bytes& data = {}) { return request(0x30, pid, data); }
inline Bytes broadcast(uint8_t commandClass, uint16_t pid, const Bytes& data = {})
{
    return request(commandClass, pid, data, 0, 1, BroadcastUid);
}

// Keeps the result of HandleRequest beside the bytes, so a test can tell how a request was handled
// even when there is no response.
struct Exchange {
    uint32_t result = 0;
    Bytes response;
};

// Runs one full exchange in the order the responder needs: place the request, handle it, then
// fetch the response. The region stays alive until the response has been copied out.
inline Exchange transact(RdmResponder& responder, const Bytes& wire, uint32_t event = 4)
{
    const Bytes region = decode(wire);
    responder.SetRequest(region.data(), static_cast<uint32_t>(region.size()));
    Exchange e;
    e.result = responder.HandleRequest(event);
    // Leaves 16 bytes beyond the responder's stated message capacity.
    uint8_t out[RdmResponder::MessageCapacity + 16];
    const uint32_t length = responder.GetResponse(out);
    e.response.assign(out, out + length);
    return e;
}

// A response read back by field, after its framing is checked.
struct Response {
    uint8_t responseType = 0;
    uint8_t messageCount = 0;
    uint16_t subDevice = 0;
    uint8_t commandClass = 0;
    uint16_t pid = 0;
    Bytes data;
    // Gives 0xFFFF when the data is not exactly two bytes, so a missing reason cannot pass for
    // reason 0x0000.
    uint16_t nackReason() const { return data.size() == 2 ? static_cast<uint16_t>(be(data, 0, 2)) : 0xFFFF; }
};

// Fills the response only after every check has passed; on failure it stays as the caller left it.
inline ::testing::AssertionResult parse(const Bytes& b, Response& r)
{
    // 24 header bytes and 2 checksum bytes are the least a response can have. Checking this first
    // makes the fixed positions below valid.
    if (b.size() < 26) {
        return ::testing::AssertionFailure() << "response of " << b.size() << " bytes";
    }
    if (b[0] != 0xCC || b[1] != 0x01 || b[2] != b.size() - 2 || b[23] != b.size() - 26) {
        return ::testing::AssertionFailure() << "framing";
    }
    uint16_t sum = 0;
    for (size_t i = 0; i + 2 < b.size(); ++i) {
        sum = static_cast<uint16_t>(sum + b[i]);
    }
    if (be(b, b.size() - 2, 2) != sum) {
        return ::testing::AssertionFailure() << "checksum";
    }
    // The addresses are swapped compared with the request: a response goes to the controller and
    // comes from the fixture.
    if (be(b, 3, 2) != (ControllerUid >> 32) || be(b, 5, 4) != (ControllerUid & 0xFFFFFFFF) ||
        be(b, 9, 2) != (FixtureUid >> 32) || be(b, 11, 4) != (FixtureUid & 0xFFFFFFFF)) {
        return ::testing::AssertionFailure() << "addresses";
    }
    // In a request this byte is the port number; in a response it is the response type.
    r.responseType = b[16];
    r.messageCount = b[17];
    r.subDevice = static_cast<uint16_t>(be(b, 18, 2));
    r.commandClass = b[20];
    r.pid = static_cast<uint16_t>(be(b, 21, 2));
    r.data.assign(b.begin() + 24, b.end() - 2);
    return ::testing::AssertionSuccess();
}

// The start must not lie beyond the end of the data. Callers use it to skip the numbers in front
// of a description.
inline std::string text(const Bytes& b, size_t from = 0)
{
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(from), b.end());
}

// Records the entries a SET wrote with notification.
struct ChangeLog : RdmChangeListener {
    // Kept in order of arrival with repeats, so tests can check the sequence as well as the number
    // of writes.
    std::vector<uint32_t> entries;
    void OnParameterChanged(uint32_t entry) override { entries.push_back(entry); }
};

// A responder filled as the fixture task fills it at start: 24-slot personality of two,
// start address 1, fourteen sensors, the maker parameters and their descriptions.
void populate(RdmResponder& responder, ChangeLog* log = nullptr);

// Returns an empty responder on purpose, so that tests can also see how undefined entries are
// answered.
inline std::unique_ptr<RdmResponder> makeResponder() { return std::make_unique<RdmResponder>(); }

// A populated responder and the answers to directed requests.
class RdmFixture : public ::testing::Test {
protected:
    void SetUp() override { populate(*responder, &log); }

    // Expects every request to produce a well-formed response. If parsing fails, the failure is
    // recorded and a default response is returned, whose type 0x00 looks like an acknowledgement
    // to the caller.
    Response answer(const Bytes& wire, uint32_t event = 4)
    {
        const Exchange e = transact(*responder, wire, event);
        Response r;
        EXPECT_EQ(2u, e.result);
        EXPECT_TRUE(parse(e.response, r));
        return r;
    }
    uint16_t nack(const Bytes& wire)
    {
        const Response r = answer(wire);
        EXPECT_EQ(0x02, r.responseType);
        return r.nackReason();
    }
    // Accepts only a complete acknowledgement. An overflow answer (0x03) fails here, so tests that
    // expect one call answer() directly.
    Bytes ack(const Bytes& wire)
    {
        const Response r = answer(wire);
        EXPECT_EQ(0x00, r.responseType);
        return r.data;
    }

    std::unique_ptr<RdmResponder> responder = makeResponder();
    ChangeLog log;
};

}  // namespace rdmtest
