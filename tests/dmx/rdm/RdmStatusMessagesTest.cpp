// Status messages and queued messages: collection order, overflow, the last response,
// status texts and the rings' limits.
#include <gtest/gtest.h>

#include "tests/dmx/rdm/RdmWire.h"

using namespace rdmtest;

namespace {

// Posts messages straight into the responder, as the fixture would, and collects them through RDM
// requests.
class RdmStatusMessagesTest : public RdmFixture {
protected:
    // The ASSERT leaves only this helper, so a test carries on after a failed post, with the
    // failure recorded.
    void post(uint8_t type, uint16_t id, int16_t value = 1)
    {
        RdmStatusMessage m;
        m.statusType = type;
        m.id = id;
        m.dataValue1 = value;
        ASSERT_EQ(0u, responder->PostStatusMessage(m));
    }
    // The status ids of the messages in an answer, in order.
    static std::vector<uint16_t> ids(const Response& r)
    {
        // Each message is nine bytes: sub-device (2), type (1), status id (2) and two data values
        // (2 each), which puts the id at offset 3. A trailing partial record is ignored.
        std::vector<uint16_t> out;
        for (size_t at = 0; at + 9 <= r.data.size(); at += 9) {
            out.push_back(static_cast<uint16_t>(be(r.data, at + 3, 2)));
        }
        return out;
    }
};

TEST_F(RdmStatusMessagesTest, ThirtyErrorsComeBackAsTwentyFiveWithOverflowThenFive)
{
    for (uint16_t i = 0; i < 30; ++i) {
        post(4, static_cast<uint16_t>(0x9000 + i));
    }
    Response r = answer(get(0x0030, {4}));
    EXPECT_EQ(0x03, r.responseType);
    // 25 messages of 9 bytes make 225. A 26th would need 234, more than the 231 data bytes an RDM
    // message can hold, so the answer is marked as overflow (0x03).
    EXPECT_EQ(225u, r.data.size());
    EXPECT_EQ(0x9000, ids(r).front());
    r = answer(get(0x0030, {4}));
    EXPECT_EQ(0x00, r.responseType);
    // 0x9019 is 0x9000 + 25, so the second request resumes exactly where the first stopped.
    // Messages leave the ring as they are collected, and the third request finds it empty.
    EXPECT_EQ((std::vector<uint16_t>{0x9019, 0x901A, 0x901B, 0x901C, 0x901D}), ids(r));
    r = answer(get(0x0030, {4}));
    EXPECT_EQ(0x00, r.responseType);
    EXPECT_TRUE(r.data.empty());
}

TEST_F(RdmStatusMessagesTest, CollectsErrorsThenWarningsThenAdvisories)
{
    post(2, 0x0050);
    post(3, 0x8002);
    post(4, 0x9000);
    // The requested type is the least severe one wanted: 4 returns errors alone and leaves the
    // other two waiting, while 2 below returns all three kinds, the most severe first.
    EXPECT_EQ((std::vector<uint16_t>{0x9000}), ids(answer(get(0x0030, {4}))));
    post(4, 0x9001);
    EXPECT_EQ((std::vector<uint16_t>{0x9001, 0x8002, 0x0050}), ids(answer(get(0x0030, {2}))));
    EXPECT_EQ(0x0006, answer(get(0x0030, {5})).nackReason());
    EXPECT_TRUE(answer(get(0x0030, {0})).data.empty());

    RdmStatusMessage bad;
    // Type 1 in a request means "repeat the last answer", so it cannot be the type of a posted
    // message.
    bad.statusType = 1;
    EXPECT_EQ(9u, responder->PostStatusMessage(bad));
}

TEST_F(RdmStatusMessagesTest, GetLastMessageRepeatsTheLastStatusAnswer)
{
    // No status answer has been given yet, so there is nothing to repeat.
    EXPECT_EQ(0x0006, answer(get(0x0030, {1})).nackReason());
    post(4, 0x9000);
    const Response first = answer(get(0x0030, {4}));
    // An unrelated request in between must not replace the remembered status answer.
    answer(get(0x0060));
    const Response again = answer(get(0x0030, {1}));
    EXPECT_EQ(first.data, again.data);
    EXPECT_EQ(0x0030, again.pid);
    // A queued message request with type 1 repeats the same answer.
    EXPECT_EQ(first.data, answer(get(0x0020, {1})).data);
}

TEST_F(RdmStatusMessagesTest, QueuedMessageFallsBackToStatusMessages)
{
    Response r = answer(get(0x0020, {2}));
    EXPECT_EQ(0x00, r.responseType);
    // With nothing queued, the reply comes under the status message PID, not under the one
    // requested.
    EXPECT_EQ(0x0030, r.pid);
    EXPECT_TRUE(r.data.empty());
    // Type 0 is valid for 0x0030 but refused here.
    EXPECT_EQ(0x0006, answer(get(0x0020, {0})).nackReason());
    r = answer(set(0x0020, {4}));
    EXPECT_EQ(0x0030, r.pid);
    EXPECT_EQ(0x0005, r.nackReason());
}

TEST_F(RdmStatusMessagesTest, QueuedMessagesComeBackInOrderWithTheirCount)
{
    const uint8_t on = 1;
    responder->SetValue(34, &on, 1);                                                   // LAMP_STATE change
    // The length is passed explicitly because the data begins with a zero byte.
    responder->QueueResponse(0x1001, 0x02, 0x31, reinterpret_cast<const uint8_t*>("\x00\x06"), 2);
    responder->QueueResponse(0x0050, 0x07, 0x21, nullptr, 0);
    Response r = answer(get(0x0020, {4}));
    EXPECT_EQ(0x0403, r.pid);
    // The count is what remains after this answer: three were queued, so two are left.
    EXPECT_EQ(2, r.messageCount);
    EXPECT_EQ(Bytes{1}, r.data);
    r = answer(get(0x0020, {4}));
    EXPECT_EQ(0x1001, r.pid);
    EXPECT_EQ(0x02, r.responseType);
    EXPECT_EQ(0x0006, r.nackReason());
    r = answer(get(0x0020, {4}));
    EXPECT_EQ(0x0050, r.pid);
    EXPECT_EQ(0x0006, r.nackReason());
    EXPECT_EQ(0u, responder->QueuedMessageCount());
}

TEST_F(RdmStatusMessagesTest, StatusTextsAndClearing)
{
    // This text is built into the responder; populate adds no status descriptions.
    EXPECT_EQ("Sensor %d over temp at %d deg.C", text(answer(get(0x0031, {0x00, 0x21})).data));
    EXPECT_EQ(0x0005, answer(get(0x0031, {0x70, 0x00})).nackReason());
    EXPECT_EQ(0u, responder->AddStatusDescription(0x9000, "Lamp Error (%d)"));
    // A second text for the same id is refused and the first one stays, as the GET below confirms.
    EXPECT_EQ(5u, responder->AddStatusDescription(0x9000, "Other"));
    // 36 characters exceed the limit of 32. Nothing is stored, so the later GET for 0x9001 finds
    // no text.
    EXPECT_EQ(3u, responder->AddStatusDescription(0x9001, "A text of more than thirty-two chars"));
    EXPECT_EQ("Lamp Error (%d)", text(answer(get(0x0031, {0x90, 0x00})).data));
    EXPECT_EQ(0x0005, answer(get(0x0031, {0x90, 0x01})).nackReason());

    post(4, 0x9000);
    // Clearing takes no data. The malformed request must leave the posted error in place.
    EXPECT_EQ(0x0001, answer(set(0x0032, {1})).nackReason());
    EXPECT_EQ(1u, responder->CountStatusMessages(2));
    EXPECT_TRUE(answer(set(0x0032)).data.empty());
    EXPECT_EQ(0u, responder->CountStatusMessages(2));
}

TEST_F(RdmStatusMessagesTest, RingsRefuseWhatTheyCannotHold)
{
    for (uint32_t i = 0; i < 254; ++i) {
        post(3, 0x8002);
    }
    RdmStatusMessage m;
    m.statusType = 3;
    // The ring holds 254 messages. The next one is refused and does not push out an older one.
    EXPECT_EQ(5u, responder->PostStatusMessage(m));
    EXPECT_EQ(0u, responder->CountStatusMessages(4));
    EXPECT_EQ(254u, responder->CountStatusMessages(3));

    for (uint32_t i = 0; i < 500; ++i) {
        ASSERT_EQ(0u, responder->QueueResponse(0x0050, 0, 0x21, nullptr, 0));
    }
    EXPECT_EQ(5u, responder->QueueResponse(0x0050, 0, 0x21, nullptr, 0));
    const Bytes big(256, 0);
    // The queue is already full, yet the result is 8 and not 5, so the size is checked before the
    // room.
    EXPECT_EQ(8u, responder->QueueResponse(0x0050, 0, 0x21, big.data(), 256));
    // The count field is one byte, so 500 waiting responses are reported as 255 and do not wrap to
    // 244.
    EXPECT_EQ(255, answer(get(0x0060)).messageCount);
}

}  // namespace
