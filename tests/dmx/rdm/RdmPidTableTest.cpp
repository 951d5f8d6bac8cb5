// Every PID the fixture answers against every shape of request: each ACK carries the
// parameter data length of the PID's layout, each NACK the reason for that shape.
#include <gtest/gtest.h>

#include <string>

#include "tests/dmx/rdm/RdmWire.h"

using namespace rdmtest;

namespace {

// An expected answer: ACK with n bytes of data, or a NACK reason.
constexpr int Ack(int n) { return 0x10000 + n; }
// Reasons stay below 0x10000 and Ack adds 0x10000, so one int can hold either kind of answer and
// the table needs no separate flag.
constexpr int FE = 0x0001;   // NR_FORMAT_ERROR
constexpr int UCC = 0x0005;  // NR_UNSUPPORTED_COMMAND_CLASS
constexpr int DOR = 0x0006;  // NR_DATA_OUT_OF_RANGE
constexpr int PSU = 0x0008;  // NR_PACKET_SIZE_UNSUPPORTED

// Each request class has three expected answers: with the proper data, with too much data and with
// none. Where the proper data is empty, the first and third requests are identical, so their
// columns must agree.
struct Row {
    uint16_t pid;
    Bytes getData;
    int get, getExtra, getEmpty;
    Bytes setData;
    int set, setExtra, setEmpty;
};

Bytes plusOne(Bytes data)
{
    data.push_back(0);
    return data;
}

// Turns an exchange into the same wording that expected() produces, so that a mismatch prints as
// readable text. Anything but a parsed answer with result 2 becomes a "result" line, which cannot
// equal an expected text and so fails the row.
std::string describe(const Exchange& e)
{
    Response r;
    if (e.result != 2 || !parse(e.response, r)) {
        return "result " + std::to_string(e.result) + ", " + std::to_string(e.response.size()) + " bytes";
    }
    if (r.responseType == 0x02) {
        return "NACK " + std::to_string(r.nackReason());
    }
    return "ACK type " + std::to_string(r.responseType) + " with " + std::to_string(r.data.size());
}

std::string expected(int answer)
{
    // Ack(19) is 0x10013 and becomes "ACK type 0 with 19"; DOR becomes "NACK 6". Numbers are
    // decimal on both sides.
    return answer >= 0x10000 ? "ACK type 0 with " + std::to_string(answer - 0x10000)
                             : "NACK " + std::to_string(answer);
}

TEST(RdmPidTableTest, EverySupportedPidAgainstEveryRequestShape)
{
    const Bytes label33(33, 'L');
    // Reading the row for 0x0060: a GET yields 19 bytes, one surplus byte makes it a format error,
    // and a SET is refused as an unsupported class whatever its data. The class is therefore
    // judged before the length. Lengths are those of a freshly populated responder, such as 0 for
    // the label and the serial number, which are still empty.
    const Row rows[] = {
        {0x0020, {4}, Ack(0), FE, FE, {4}, UCC, UCC, UCC},
        {0x0030, {4}, Ack(0), FE, FE, {4}, UCC, UCC, UCC},
        {0x0031, {0x00, 0x21}, Ack(31), FE, FE, {0x00, 0x21}, UCC, UCC, UCC},
        {0x0032, {}, UCC, UCC, UCC, {}, Ack(0), FE, Ack(0)},
        {0x0050, {}, Ack(84), FE, Ack(84), {}, UCC, UCC, UCC},
        {0x0051, {0x80, 0x03}, Ack(30), FE, FE, {0x80, 0x03}, UCC, UCC, UCC},
        {0x0060, {}, Ack(19), FE, Ack(19), {}, UCC, UCC, UCC},
        {0x0080, {}, Ack(14), FE, Ack(14), {}, UCC, UCC, UCC},
        {0x0081, {}, Ack(23), FE, Ack(23), {}, UCC, UCC, UCC},
        {0x0082, {}, Ack(0), FE, Ack(0), {'W', 'a', 's', 'h'}, Ack(0), Ack(0), Ack(0)},
        {0x0090, {}, Ack(1), FE, Ack(1), {}, Ack(0), FE, Ack(0)},
        {0x00C0, {}, Ack(5), FE, Ack(5), {}, UCC, UCC, UCC},
        {0x00E0, {}, Ack(2), FE, Ack(2), {1}, Ack(0), FE, FE},
        {0x00E1, {2}, Ack(11), FE, FE, {2}, UCC, UCC, UCC},
        {0x00F0, {}, Ack(2), FE, Ack(2), {0x00, 100}, Ack(0), FE, FE},
        {0x0121, {0x00, 0x00}, Ack(8), FE, FE, {0x00, 0x00}, UCC, UCC, UCC},
        {0x0200, {3}, Ack(21), FE, FE, {3}, UCC, UCC, UCC},
        {0x0201, {3}, Ack(9), FE, FE, {3}, Ack(9), FE, FE},
        {0x0400, {}, Ack(4), FE, Ack(4), {0, 0, 0, 200}, Ack(0), FE, FE},
        {0x0401, {}, Ack(4), FE, Ack(4), {0, 0, 0, 200}, Ack(0), FE, FE},
        {0x0402, {}, Ack(4), FE, Ack(4), {0, 0, 0, 200}, Ack(0), FE, FE},
        {0x0403, {}, Ack(1), FE, Ack(1), {1}, Ack(0), FE, FE},
        {0x0404, {}, Ack(1), FE, Ack(1), {2}, Ack(0), FE, FE},
        {0x0405, {}, Ack(4), FE, Ack(4), {0, 0, 0, 0}, Ack(0), FE, FE},
        {0x0500, {}, Ack(1), FE, Ack(1), {1}, Ack(0), FE, FE},
        {0x0501, {}, Ack(1), FE, Ack(1), {100}, Ack(0), FE, FE},
        {0x0600, {}, Ack(1), FE, Ack(1), {1}, Ack(0), FE, FE},
        {0x0601, {}, Ack(1), FE, Ack(1), {1}, Ack(0), FE, FE},
        {0x1000, {}, Ack(1), FE, Ack(1), {1}, Ack(0), FE, FE},
        {0x1001, {}, UCC, UCC, UCC, {1}, Ack(0), FE, FE},
        {0x1020, {}, Ack(1), FE, Ack(1), {2}, Ack(0), FE, FE},
        {0x1021, {1}, Ack(23), FE, FE, {1}, UCC, UCC, UCC},
        {0x8000, {}, Ack(1), FE, Ack(1), {0}, Ack(0), FE, FE},
        {0x8001, {}, Ack(1), FE, Ack(1), {0}, Ack(0), FE, FE},
        {0x8003, {}, Ack(2), FE, Ack(2), {0x00, 0x10}, Ack(0), FE, FE},
        {0x8300, {}, Ack(1), FE, Ack(1), {0}, Ack(0), FE, FE},
        {0x8301, {}, Ack(1), FE, Ack(1), {2}, Ack(0), FE, FE},
        {0x8302, {}, Ack(1), FE, Ack(1), {0}, Ack(0), FE, FE},
        {0x8308, {}, Ack(1), FE, Ack(1), {0}, Ack(0), FE, FE},
        {0x8310, {}, Ack(1), FE, Ack(1), {3}, Ack(0), FE, FE},
        {0x8311, {}, Ack(1), FE, Ack(1), {1}, Ack(0), FE, FE},
        {0x8312, {}, Ack(1), FE, Ack(1), {2}, Ack(0), FE, FE},
        {0x831F, {}, Ack(1), FE, Ack(1), {3}, Ack(0), FE, FE},
        {0x8320, {}, Ack(1), FE, Ack(1), {7}, Ack(0), FE, FE},
        {0x8400, {}, Ack(1), FE, Ack(1), {1}, Ack(0), FE, FE},
        {0x8408, {}, Ack(1), FE, Ack(1), {0}, Ack(0), FE, FE},
        {0x8603, {}, Ack(1), FE, Ack(1), {1}, Ack(0), FE, FE},
        {0x8700, {}, Ack(0), FE, Ack(0), {'(', '1', '2', ')', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2'}, Ack(0), PSU, DOR},
    };
    for (const Row& row : rows) {
        // These two PIDs take text of varying length, so one more byte would not test the size
        // limit. They get 33 bytes instead: the label is still acknowledged, while the serial
        // number is refused for its size.
        const Bytes setExtra = row.pid == 0x0082 || row.pid == 0x8700 ? label33 : plusOne(row.setData);
        struct Shape {
            const char* name;
            Bytes wire;
            int answer;
        };
        // A GET to 0xFFFF is refused with 0x0009 in each row, even for 0x0032, whose GET is
        // otherwise an unsupported class, so the sub-device is judged first. A SET to 0xFFFF must
        // answer exactly like the SET to the root.
        const Shape shapes[] = {
            {"GET", get(row.pid, row.getData), row.get},
            {"GET with extra data", get(row.pid, plusOne(row.getData)), row.getExtra},
            {"GET without data", get(row.pid), row.getEmpty},
            {"SET", set(row.pid, row.setData), row.set},
            {"SET with extra data", set(row.pid, setExtra), row.setExtra},
            {"SET without data", set(row.pid), row.setEmpty},
            {"GET to all sub-devices", request(0x20, row.pid, row.getData, 0xFFFF), 0x0009},
            {"SET to all sub-devices", request(0x30, row.pid, row.setData, 0xFFFF), row.set},
        };
        for (const Shape& shape : shapes) {
            // Each shape gets its own populated responder, because a SET changes state that later
            // shapes would see: once the serial number is stored, for example, the next SET would
            // be refused for a different reason.
            auto responder = makeResponder();
            populate(*responder);
            EXPECT_EQ(expected(shape.answer), describe(transact(*responder, shape.wire)))
                << std::hex << "PID 0x" << row.pid << ": " << shape.name;
        }
    }
}

}  // namespace
