// The parameter store: definition, the write rules and their result codes, queued
// changes, text lists, the supported-parameter list and the change callbacks.
#include <gtest/gtest.h>

#include "tests/dmx/rdm/RdmWire.h"

using namespace rdmtest;

namespace {

TEST(RdmParameterStoreTest, DefinesEachEntryOnce)
{
    auto r = makeResponder();
    const uint8_t value = 2;
    // The arguments after the data are the minimum, the maximum and the length. A second
    // definition of the same entry is refused with 1.
    EXPECT_EQ(0u, r->DefineValue(34, &value, 0, 3, 1));
    EXPECT_EQ(1u, r->DefineValue(34, &value, 0, 3, 1));
    // Entry numbers end at 91, so 92 and 200 are refused with the same code as a repeated
    // definition.
    EXPECT_EQ(1u, r->DefineValue(92, &value, 0, 0, 1));
    EXPECT_EQ(1u, r->DefineWord(200, 1, 0, 0, 2));
    EXPECT_EQ(0u, r->DefineText(26, 0, "Pan", 3));
    // A text entry is defined once as a whole, not once per position. Further positions are filled
    // with SetText.
    EXPECT_EQ(1u, r->DefineText(26, 1, "Tilt", 4));
    EXPECT_EQ(1u, r->DefineText(47, 100, "x", 1));

    uint32_t length = 0;
    uint8_t out[8] = {};
    // The two failures differ: 11 means a valid entry that was not defined, 1 a number outside the
    // store.
    EXPECT_EQ(11u, r->GetValue(35, out, sizeof(out), length));
    EXPECT_EQ(1u, r->GetValue(92, out, sizeof(out), length));
    EXPECT_EQ(0u, r->GetValue(34, out, sizeof(out), length));
    EXPECT_EQ(1u, length);
    EXPECT_EQ(2, out[0]);
}

TEST(RdmParameterStoreTest, WritesFollowTheStoreRules)
{
    auto r = makeResponder();
    const uint8_t state = 0;
    r->DefineValue(34, &state, 0, 3, 1);  // LAMP_STATE, changes queued
    // A minimum and maximum of 0 do not limit the value: the write of 1 to this entry is accepted
    // below.
    r->DefineValue(43, &state, 0, 0, 1);  // IDENTIFY_DEVICE, not queued
    r->DefineWord(59, 0, 0, 9999, 2);    // FIXTURE_ID
    r->DefineValue(12, reinterpret_cast<const uint8_t*>("Wash"), 0, 0, 4);

    struct Case {
        const char* name;
        uint32_t entry;
        Bytes data;
        uint32_t result;
        uint32_t queued;  // queued messages after the write
    };
    // The rows run in order on one responder, so the last column is a running total. Entry 34 goes
    // from 0 to 3 in the third row and queues one message; the total then stays at 1, because the
    // later rows are refused, change nothing or concern entries that do not queue.
    const Case cases[] = {
        {"equal byte", 34, {0}, 0, 0},
        {"byte above the range", 34, {4}, 8, 0},
        {"byte in range", 34, {3}, 0, 1},
        {"unqueued entry", 43, {1}, 0, 1},
        {"longer than the capacity", 34, {1, 1}, 8, 1},
        {"undefined entry", 35, {1}, 11, 1},
        {"number above 91", 92, {1}, 1, 1},
        {"equal text", 12, {'W', 'a', 's', 'h'}, 0, 1},
        {"new text", 12, {'S', 'p', 'o', 't'}, 0, 1},
        {"text of 33 bytes", 12, Bytes(33, 'x'), 8, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, r->SetValue(c.entry, c.data.data(), static_cast<uint32_t>(c.data.size()))) << c.name;
        EXPECT_EQ(c.queued, r->QueuedMessageCount()) << c.name;
    }

    const uint16_t tooHigh = 10000, highest = 9999;
    // The final false only holds back the change callback. The accepted 9999 is still queued, as
    // the second pop below shows.
    EXPECT_EQ(8u, r->SetWordNotify(59, &tooHigh, 1, false));
    EXPECT_EQ(0u, r->SetWordNotify(59, &highest, 1, false));
    uint16_t id = 0;
    EXPECT_EQ(0u, r->GetWord(59, id));
    EXPECT_EQ(9999, id);

    // A queued change carries the entry's PID and the new value, big-endian.
    uint16_t pid = 0;
    // The type starts at 0xEE so that the 0 expected below must have been written by the pop.
    uint8_t type = 0xEE, commandClass = 0;
    uint8_t data[16];
    uint32_t length = 0;
    // Messages leave in the order of the writes: LAMP_STATE first, then FIXTURE_ID. Both are
    // shaped as GET answers, class 0x21, although no GET was made.
    EXPECT_EQ(0u, r->PopQueuedMessage(pid, type, commandClass, data, length, sizeof(data)));
    EXPECT_EQ(0x0403, pid);
    EXPECT_EQ(0, type);
    EXPECT_EQ(0x21, commandClass);
    EXPECT_EQ((Bytes{3}), Bytes(data, data + length));
    EXPECT_EQ(0u, r->PopQueuedMessage(pid, type, commandClass, data, length, sizeof(data)));
    EXPECT_EQ(0x8003, pid);
    EXPECT_EQ((Bytes{0x27, 0x0F}), Bytes(data, data + length));
    // An empty queue reports 11, the same code as an undefined entry.
    EXPECT_EQ(11u, r->PopQueuedMessage(pid, type, commandClass, data, length, sizeof(data)));
}

TEST(RdmParameterStoreTest, ChangeCallbackRunsOnEveryNotifiedWrite)
{
    auto r = makeResponder();
    ChangeLog log;
    const uint8_t zero = 0, one = 1, five = 5;
    r->DefineValue(46, &zero, 0, 3, 1);
    EXPECT_EQ(0u, r->SetChangeCallback(46, &log));
    EXPECT_EQ(1u, r->SetChangeCallback(92, &log));
    // Four writes give two records: the last argument asks for the callback, and a write must also
    // be accepted. Unlike the queue, the callback does not depend on the value having changed; 5
    // fails against the maximum of 3.
    r->SetValueNotify(46, &one, 1, true);
    r->SetValueNotify(46, &one, 1, true);   // unchanged, still told
    r->SetValueNotify(46, &five, 1, true);  // refused, not told
    r->SetValueNotify(46, &zero, 1, false);
    EXPECT_EQ((std::vector<uint32_t>{46, 46}), log.entries);
}

TEST(RdmParameterStoreTest, TextListsHoldAHundredPositions)
{
    auto r = makeResponder();
    char text[RdmTextCapacity];
    uint32_t length = 0;
    // A position can be set only after the entry has been defined. Defining position 0 then opens
    // positions 0 to 99.
    EXPECT_EQ(11u, r->SetText(26, 0, "Pan", 3));
    ASSERT_EQ(0u, r->DefineText(26, 0, "Pan", 3));
    // A text that is too long is cut, not refused: 41 characters become 32. An ordinary entry
    // answers 33 bytes with code 8 instead.
    EXPECT_EQ(0u, r->SetText(26, 99, "A text of more than thirty-two characters", 41));
    EXPECT_EQ(1u, r->SetText(26, 100, "x", 1));
    EXPECT_EQ(0u, r->GetText(26, 99, text, length));
    EXPECT_EQ("A text of more than thirty-two c", std::string(text, length));
    EXPECT_EQ(1u, r->GetText(26, 50, text, length));
    // An empty text clears the position, which then reads like position 50, which was not set.
    EXPECT_EQ(0u, r->SetText(26, 0, "", 0));
    EXPECT_EQ(1u, r->GetText(26, 0, text, length));
}

TEST(RdmParameterStoreTest, SupportedParametersHoldA115DistinctPids)
{
    auto r = makeResponder();
    for (uint16_t i = 0; i < 115; ++i) {
        // Adding 0x8000 again in each round succeeds but takes no room; if it did, the list would
        // fill before 115 distinct PIDs were in.
        ASSERT_EQ(0u, r->AddSupportedParameter(0x8000));
        ASSERT_EQ(0u, r->AddSupportedParameter(static_cast<uint16_t>(0x8000 + i)));
    }
    EXPECT_EQ(1u, r->AddSupportedParameter(0x9000));
    uint8_t list[RdmResponder::EntryDataCapacity];
    uint32_t length = 0;
    // The list is read as entry 0, two bytes per PID: 115 PIDs make 230 bytes. The last one,
    // 0x8000 + 114 = 0x8072, sits at offsets 228 and 229.
    EXPECT_EQ(0u, r->GetValue(0, list, sizeof(list), length));
    EXPECT_EQ(230u, length);
    EXPECT_EQ(0x80, list[228]);
    EXPECT_EQ(0x72, list[229]);
}

}  // namespace
