// The maker-specific parameters: ranges, the gobo animation coupling, descriptions,
// the write-once serial number and the service window.
#include <gtest/gtest.h>

#include <cstring>

#include "dmx/rdm/RdmServiceAccess.h"
#include "tests/dmx/rdm/RdmWire.h"

using namespace rdmtest;

namespace {

// The service key of this build, spelled out.
constexpr uint8_t ServiceEnable = 0xC7;
// These 19 bytes must stand before the serial number in a SET of 0xA002 while the default service
// key is in force. They are not stored, so the number reads back without them.
const Bytes ServicePrefix = {'O', 'R', 'B', '-', 'Q', 'W', '-', 'S', 'E', 'R',
                             'V', 'I', 'C', 'E', '-', '1', '2', '0', '7'};

using RdmMakerParametersTest = RdmFixture;

TEST_F(RdmMakerParametersTest, SettingsKeepToTheirRanges)
{
    // The limit is inclusive: 0x8310 takes 3 and refuses 4 with reason 0x0006, data out of range.
    EXPECT_EQ(0x0006, nack(set(0x8310, {4})));
    EXPECT_EQ(Bytes{}, ack(set(0x8310, {3})));
    EXPECT_EQ(Bytes{3}, ack(get(0x8310)));
    // The data is one big-endian word: 0x2710 is 10000, one above the limit, and 0x270F is 9999,
    // the highest value taken.
    EXPECT_EQ(0x0006, nack(set(0x8003, {0x27, 0x10})));
    EXPECT_EQ(Bytes{}, ack(set(0x8003, {0x27, 0x0F})));
    EXPECT_EQ((Bytes{0x27, 0x0F}), ack(get(0x8003)));
    EXPECT_EQ(0x0006, nack(set(0x8400, {3})));
    EXPECT_EQ(0x0000, nack(get(0x8305)));
    EXPECT_EQ(0x0000, nack(set(0x8305, {0, 1})));
    // The log holds one record per accepted write, in request order: entry 67 for 0x8310, then
    // entry 59 for 0x8003. The refused writes leave no record.
    EXPECT_EQ((std::vector<uint32_t>{67, 59}), log.entries);
}

TEST_F(RdmMakerParametersTest, GoboAnimationStartAndEndMoveTogether)
{
    struct Case {
        uint16_t pid;
        uint8_t value;
        uint8_t startBefore, endBefore;
        int startAfter, endAfter;  // -1: refused
    };
    // Either both values are 0, or the start lies in 1 to 8 with the end above it and at most 9.
    // Start 8 against end 6 pushes the end to 9; end 2 against start 5 pulls the start down to 1;
    // a 0 on either side clears both. Start 9 and end 1 are refused because they leave no room for
    // the other value.
    const Case cases[] = {
        {0x831F, 8, 5, 9, 8, 9}, {0x831F, 8, 5, 6, 8, 9}, {0x831F, 0, 5, 9, 0, 0}, {0x831F, 9, 5, 9, -1, -1},
        {0x8320, 2, 5, 9, 1, 2}, {0x8320, 7, 5, 9, 5, 7}, {0x8320, 0, 5, 9, 0, 0}, {0x8320, 1, 5, 9, -1, -1},
        {0x8320, 10, 5, 9, -1, -1},
    };
    for (const Case& c : cases) {
        // Both entries are written straight to the store, so each case begins from its own pair,
        // whatever the case before it left behind.
        responder->SetValue(70, &c.startBefore, 1);
        responder->SetValue(71, &c.endBefore, 1);
        if (c.startAfter < 0) {
            EXPECT_EQ(0x0006, nack(set(c.pid, {c.value}))) << c.pid << " " << int(c.value);
            continue;
        }
        EXPECT_EQ(Bytes{}, ack(set(c.pid, {c.value}))) << c.pid << " " << int(c.value);
        uint16_t start = 0, end = 0;
        responder->GetWord(70, start);
        responder->GetWord(71, end);
        EXPECT_EQ(c.startAfter, start) << c.pid << " " << int(c.value);
        EXPECT_EQ(c.endAfter, end) << c.pid << " " << int(c.value);
    }
    // The end reads 0 while the animation is off.
    const uint8_t zero = 0, seven = 7;
    // The stored end is 7 here, yet the answer is 0: the GET looks at the start as well as at the
    // entry it reports.
    responder->SetValue(70, &zero, 1);
    responder->SetValue(71, &seven, 1);
    EXPECT_EQ(Bytes{0}, ack(get(0x8320)));
}

TEST_F(RdmMakerParametersTest, ParameterDescriptionsFollowTheStandardLayout)
{
    // Twenty fixed bytes come before the name: PID, data size 2, data type, command class, type,
    // unit, prefix, then minimum, maximum and default as 32-bit numbers. The maximum 0x0000270F is
    // the 9999 enforced by the range test. With the ten letters of the name the answer has 30
    // bytes.
    Bytes expected = {0x80, 0x03, 0x02, 0x05, 0x03, 0x7F, 0x00, 0x00, 0x00, 0x00,
                      0x00, 0x00, 0x00, 0x00, 0x27, 0x0F, 0x00, 0x00, 0x00, 0x00};
    const std::string name = "FIXTURE_ID";
    expected.insert(expected.end(), name.begin(), name.end());
    EXPECT_EQ(expected, ack(get(0x0051, {0x80, 0x03})));
    EXPECT_EQ(0x0006, nack(get(0x0051, {0x83, 0x05})));
    EXPECT_EQ(0x0005, nack(set(0x0051, {0x80, 0x03})));
    for (uint16_t pid : {0x8000, 0x8001, 0x8301, 0x8302, 0x8300, 0x8308, 0x8310, 0x8311, 0x8312, 0x831F, 0x8320,
                         0x8400, 0x8408, 0x8603, 0x8700}) {
        const Bytes d = ack(get(0x0051, {static_cast<uint8_t>(pid >> 8), static_cast<uint8_t>(pid)}));
        // Twenty bytes is a description with an empty name. The check stops the test before the
        // PID is read from an answer that is too short.
        ASSERT_GE(d.size(), 20u) << pid;
        EXPECT_EQ(pid, be(d, 0, 2));
    }
}

Bytes Serial(const char* text) { return Bytes(text, text + std::strlen(text)); }

// Only a serial of the stored form is taken (the start-up replaces any other), and only
// while none is stored: an empty entry or the placeholder "(00)0000000000".
TEST_F(RdmMakerParametersTest, SerialNumberIsWrittenOnceInItsStoredForm)
{
    for (const char* initial : {"", "(00)0000000000"}) {
        SCOPED_TRACE(initial);
        // A stored serial cannot be replaced, so each round needs a fresh responder. The log is
        // emptied too, because the end of the round expects exactly one record.
        auto r = makeResponder();
        responder.swap(r);
        log.entries.clear();
        populate(*responder, &log);
        if (*initial != '\0') {
            // This direct store write is not reported to the log; otherwise the second round would
            // end with two records for entry 50.
            ASSERT_EQ(0u, responder->SetValue(50, reinterpret_cast<const uint8_t*>(initial), std::strlen(initial)));
        }
        // The size is judged before the form: 33 bytes give 0x0008, while the shorter malformed
        // texts below give 0x0006.
        EXPECT_EQ(0x0008, nack(set(0x8700, Bytes(33, '1'))));
        for (const char* refused : {"QW\n42", "(12)345678901", "(12)34567890123", "(1A)3456789012", "[12]3456789012",
                                    "(12)345678901x"}) {
            EXPECT_EQ(0x0006, nack(set(0x8700, Serial(refused)))) << refused;
        }
        // A SET without data counts as a malformed serial, not as a format error.
        EXPECT_EQ(0x0006, nack(set(0x8700)));
        EXPECT_EQ(Bytes{}, ack(set(0x8700, Serial("(12)3456789012"))));
        EXPECT_EQ(Serial("(12)3456789012"), ack(get(0x8700)));
        EXPECT_EQ(0x0005, nack(set(0x8700, Serial("(13)3456789012"))));
        EXPECT_EQ(0x31, answer(set(0x8700, {'X'})).commandClass);
        // The write-once rule holds for broadcasts as well. Result 4 only says that nothing is
        // sent, so the GET below is what shows the serial unchanged.
        EXPECT_EQ(4u, transact(*responder, broadcast(0x30, 0x8700, Serial("(14)3456789012")), 6).result);
        EXPECT_EQ(Serial("(12)3456789012"), ack(get(0x8700)));
        EXPECT_EQ((std::vector<uint32_t>{50}), log.entries);
    }
}

// The description announces the length of the stored form.
TEST_F(RdmMakerParametersTest, SerialNumberDescriptionHasItsLength)
{
    const Bytes d = ack(get(0x0051, {0x87, 0x00}));
    ASSERT_GE(d.size(), 3u);
    // The third byte is the data size: two brackets, two digits between them and ten digits after
    // make 14.
    EXPECT_EQ(14, d[2]);
}

TEST_F(RdmMakerParametersTest, ServiceWindowOpensForTenRequests)
{
    EXPECT_EQ(0x0000, nack(get(0xA005)));
    EXPECT_EQ(0x0000, nack(set(0xA000, {static_cast<uint8_t>(ServiceEnable + 1)})));
    EXPECT_EQ(0x0000, nack(get(0xA005)));

    // The right key gets the same NACK as a wrong one. Only the requests that follow show that the
    // window is open.
    EXPECT_EQ(0x0000, nack(set(0xA000, {ServiceEnable})));
    EXPECT_EQ((Bytes{0x00, 0x04, 0x00, 0x09}), ack(get(0xA005)));
    EXPECT_EQ((Bytes{0x00, 0x00, 0x00, 0x00, 0x30, 0x39}), ack(get(0xA006, {0, 0})));
    // Refused requests use up the window too: this one and the next are the third and fourth of
    // the ten.
    EXPECT_EQ(0x0006, nack(get(0xA006, {0, 1})));
    EXPECT_EQ(0x0006, nack(get(0xA007, {0x01, 0x00})));
    EXPECT_EQ((Bytes{0x00, 0x00, 0x12, 0x34, 0x56, 0x78}), ack(get(0xA007, {0, 0})));
    EXPECT_EQ(Bytes{0}, ack(get(0xA003)));
    // A SET is answered as unknown whether or not it was applied.
    Bytes wrongPrefix = ServicePrefix;
    wrongPrefix[0] = 'X';
    wrongPrefix.insert(wrongPrefix.end(), {'S', '1'});
    EXPECT_EQ(0x0000, nack(set(0xA002, wrongPrefix)));
    Bytes serial = ServicePrefix;
    const Bytes stored = Serial("(07)0000000007");
    serial.insert(serial.end(), stored.begin(), stored.end());
    EXPECT_EQ(0x0000, nack(set(0xA002, serial)));
    EXPECT_EQ(stored, ack(get(0xA002)));
    EXPECT_EQ(0x0000, nack(set(0xA003, {0x11})));
    // Since the SETs were answered as unknown, the log shows which were applied: the serial in
    // entry 50 and 0xA003 in entry 51. The SET with the altered prefix left no record.
    EXPECT_EQ((std::vector<uint32_t>{50, 51}), log.entries);
    // Ten requests after the opening one; the eleventh finds the window shut.
    EXPECT_EQ(0x0000, nack(get(0xA005)));

    // A broadcast neither opens the window nor is answered.
    EXPECT_EQ(4u, transact(*responder, broadcast(0x30, 0xA000, {ServiceEnable}), 6).result);
    EXPECT_EQ(0x0000, nack(get(0xA005)));
}

// The key is a setting: another key opens the window and the default no longer does.
TEST_F(RdmMakerParametersTest, ServiceKeyIsASetting)
{
    // An empty prefix and one of 37 characters are both turned down.
    EXPECT_FALSE(rdm::SetServiceKey(0x11, ""));
    EXPECT_FALSE(rdm::SetServiceKey(0x11, "A-PREFIX-LONGER-THAN-THIRTY-ONE-CHARS"));
    ASSERT_TRUE(rdm::SetServiceKey(0x11, "KEY-2"));
    EXPECT_EQ(0x0000, nack(set(0xA000, {ServiceEnable})));
    EXPECT_EQ(0x0000, nack(get(0xA005)));
    EXPECT_EQ(0x0000, nack(set(0xA000, {0x11})));
    EXPECT_EQ((Bytes{0x00, 0x04, 0x00, 0x09}), ack(get(0xA005)));
    // A well-formed number behind the former prefix: the prefix changes together with the key, so
    // this one is not stored.
    Bytes serial = ServicePrefix;
    const Bytes refusedKey = Serial("(08)0000000008");
    serial.insert(serial.end(), refusedKey.begin(), refusedKey.end());
    EXPECT_EQ(0x0000, nack(set(0xA002, serial)));
    // Only the stored form is written.
    EXPECT_EQ(0x0000, nack(set(0xA002, {'K', 'E', 'Y', '-', '2', 'S', 'N', '9'})));
    // Still empty, which shows that neither of the two SETs above was written.
    EXPECT_EQ(Bytes{}, ack(get(0xA002)));
    // The five prefix bytes are cut off and the remaining 14 are stored.
    EXPECT_EQ(0x0000, nack(set(0xA002, Serial("KEY-2(09)0000000009"))));
    EXPECT_EQ(Serial("(09)0000000009"), ack(get(0xA002)));
}

}  // namespace
