// The responder core: whole request/response exchanges as bytes on the wire, the
// discovery and broadcast rules, the ACK_TIMER path and the request copy.
#include <gtest/gtest.h>

#include <random>

#include "platform/Emulation.h"
#include "platform/Tasks.h"
#include "tests/dmx/rdm/RdmWire.h"
#include "tests/support/VirtualTimeFixture.h"

using namespace rdmtest;

namespace {

using RdmResponderTest = RdmFixture;

// The result is the value of HandleRequest, kept apart from the bytes: 2 is an answered GET or
// SET, even when the answer is a NACK, and 0 is an answered mute.
struct WireCase {
    const char* name;
    Bytes request;
    uint32_t result;
    Bytes response;
};

TEST_F(RdmResponderTest, AnswersByteExactOnTheWire)
{
    // The third byte is the message length without the checksum. For DEVICE_INFO it is 0x2B = 43:
    // 24 header bytes and 19 data bytes, with two checksum bytes after them. An answer swaps the
    // two device addresses, repeats the transaction number and raises the command class by one.
    // The checksum is the plain sum of the bytes before it, 0x030F for the first request.
    const WireCase cases[] = {
        {"GET DEVICE_INFO",
         {0xCC, 0x01, 0x18, 0x6B, 0x51, 0x00, 0x01, 0x00, 0x00, 0x7A, 0x70, 0x00, 0x00, 0x00,
          0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x20, 0x00, 0x60, 0x00, 0x03, 0x0F},
         2,
         {0xCC, 0x01, 0x2B, 0x7A, 0x70, 0x00, 0x00, 0x00, 0x01, 0x6B, 0x51, 0x00, 0x01, 0x00, 0x00,
          0x01, 0x00, 0x00, 0x00, 0x00, 0x21, 0x00, 0x60, 0x13, 0x01, 0x00, 0x00, 0x42, 0x01, 0x02,
          0x00, 0x42, 0x00, 0x7A, 0x00, 0x18, 0x02, 0x02, 0x00, 0x01, 0x00, 0x00, 0x0E, 0x04, 0x62}},
        {"GET of an unknown PID",
         {0xCC, 0x01, 0x18, 0x6B, 0x51, 0x00, 0x01, 0x00, 0x00, 0x7A, 0x70, 0x00, 0x00, 0x00,
          0x01, 0x02, 0x01, 0x00, 0x00, 0x00, 0x20, 0x7F, 0xF0, 0x00, 0x04, 0x1F},
         2,
         {0xCC, 0x01, 0x1A, 0x7A, 0x70, 0x00, 0x00, 0x00, 0x01, 0x6B, 0x51, 0x00, 0x01, 0x00,
          0x00, 0x02, 0x02, 0x00, 0x00, 0x00, 0x21, 0x7F, 0xF0, 0x02, 0x00, 0x00, 0x04, 0x25}},
        {"SET of an unknown PID",
         {0xCC, 0x01, 0x19, 0x6B, 0x51, 0x00, 0x01, 0x00, 0x00, 0x7A, 0x70, 0x00, 0x00, 0x00,
          0x01, 0x03, 0x01, 0x00, 0x00, 0x00, 0x30, 0x7F, 0xF0, 0x01, 0x05, 0x04, 0x37},
         2,
         {0xCC, 0x01, 0x1A, 0x7A, 0x70, 0x00, 0x00, 0x00, 0x01, 0x6B, 0x51, 0x00, 0x01, 0x00,
          0x00, 0x03, 0x02, 0x00, 0x00, 0x00, 0x31, 0x7F, 0xF0, 0x02, 0x00, 0x00, 0x04, 0x36}},
        {"DISC_MUTE",
         {0xCC, 0x01, 0x18, 0x6B, 0x51, 0x00, 0x01, 0x00, 0x00, 0x7A, 0x70, 0x00, 0x00, 0x00,
          0x01, 0x04, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x02, 0x00, 0x02, 0xA4},
         0,
         {0xCC, 0x01, 0x1A, 0x7A, 0x70, 0x00, 0x00, 0x00, 0x01, 0x6B, 0x51, 0x00, 0x01, 0x00,
          0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x11, 0x00, 0x02, 0x02, 0x00, 0x00, 0x02, 0xA8}},
        {"GET DEVICE_LABEL of sub-device 1",
         {0xCC, 0x01, 0x18, 0x6B, 0x51, 0x00, 0x01, 0x00, 0x00, 0x7A, 0x70, 0x00, 0x00, 0x00,
          0x01, 0x08, 0x01, 0x00, 0x00, 0x01, 0x20, 0x00, 0x82, 0x00, 0x03, 0x39},
         2,
         {0xCC, 0x01, 0x1A, 0x7A, 0x70, 0x00, 0x00, 0x00, 0x01, 0x6B, 0x51, 0x00, 0x01, 0x00,
          0x00, 0x08, 0x02, 0x00, 0x00, 0x01, 0x21, 0x00, 0x82, 0x02, 0x00, 0x09, 0x03, 0x48}},
    };
    for (const WireCase& c : cases) {
        const Exchange e = transact(*responder, c.request);
        EXPECT_EQ(c.result, e.result) << c.name;
        EXPECT_EQ(c.response, e.response) << c.name;
    }
}

TEST_F(RdmResponderTest, SetStartAddressIsAcknowledgedAndItsChangeQueued)
{
    const Bytes setAddress100 = {0xCC, 0x01, 0x1A, 0x6B, 0x51, 0x00, 0x01, 0x00, 0x00, 0x7A, 0x70, 0x00, 0x00, 0x00,
                                 0x01, 0x05, 0x01, 0x00, 0x00, 0x00, 0x30, 0x00, 0xF0, 0x02, 0x00, 0x64, 0x04, 0x1B};
    // The byte after the response type is the number of queued messages. It is already 1 here, so
    // the change is queued before the answer is built, and the controller learns that something is
    // waiting.
    const Bytes ack = {0xCC, 0x01, 0x18, 0x7A, 0x70, 0x00, 0x00, 0x00, 0x01, 0x6B, 0x51, 0x00, 0x01,
                       0x00, 0x00, 0x05, 0x00, 0x01, 0x00, 0x00, 0x31, 0x00, 0xF0, 0x00, 0x03, 0xB4};
    const Bytes getQueued = {0xCC, 0x01, 0x19, 0x6B, 0x51, 0x00, 0x01, 0x00, 0x00, 0x7A, 0x70, 0x00, 0x00, 0x00,
                             0x01, 0x06, 0x01, 0x00, 0x00, 0x00, 0x20, 0x00, 0x20, 0x01, 0x04, 0x02, 0xDA};
    // The queued message answers under the transaction number of the request that fetched it, 6,
    // but carries the PID of the change. The message count is back to 0. The data 0x0064 is
    // address 100.
    const Bytes queuedChange = {0xCC, 0x01, 0x1A, 0x7A, 0x70, 0x00, 0x00, 0x00, 0x01, 0x6B, 0x51, 0x00, 0x01, 0x00,
                                0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x21, 0x00, 0xF0, 0x02, 0x00, 0x64, 0x04, 0x0C};
    EXPECT_EQ(ack, transact(*responder, setAddress100).response);
    EXPECT_EQ(std::vector<uint32_t>{6}, log.entries);
    EXPECT_EQ(queuedChange, transact(*responder, getQueued).response);
    uint16_t address = 0;
    EXPECT_EQ(0u, responder->GetWord(6, address));
    EXPECT_EQ(100, address);
}

TEST_F(RdmResponderTest, DiscoveryClassAnswersOnlyMutesWithoutData)
{
    struct Case {
        const char* name;
        Bytes request;
        uint32_t result;
    };
    const Case cases[] = {
        {"DISC_MUTE", request(0x10, 0x0002), 0},
        {"DISC_UN_MUTE", request(0x10, 0x0003), 1},
        {"DISC_MUTE with data", request(0x10, 0x0002, {0x01}), 4},
        {"DISC_UNIQUE_BRANCH", request(0x10, 0x0001, Bytes(12, 0x00)), 4},
        {"discovery class of DEVICE_INFO", request(0x10, 0x0060), 4},
        {"unknown command class", request(0x40, 0x0060), 4},
    };
    for (const Case& c : cases) {
        const Exchange e = transact(*responder, c.request);
        EXPECT_EQ(c.result, e.result) << c.name;
        // Results 0 and 1, mute and un-mute, come with bytes to send; result 4 comes with none.
        EXPECT_EQ(c.result <= 1, !e.response.empty()) << c.name;
    }
    // With GET or SET the discovery PIDs are known but not allowed, so the reason is 0x0005 and
    // not 0x0000 for an unknown PID.
    for (uint8_t commandClass : {0x20, 0x30}) {
        for (uint16_t pid : {0x0001, 0x0002, 0x0003}) {
            Response r = answer(request(commandClass, pid));
            EXPECT_EQ(0x02, r.responseType);
            EXPECT_EQ(0x0005, r.nackReason()) << pid;
        }
    }
}

TEST_F(RdmResponderTest, BroadcastsAreAppliedAndNeverAnswered)
{
    // A broadcast mute reports the same result 0 as a directed one, but there are no bytes to
    // send. A caller cannot infer an answer from the result alone.
    Exchange e = transact(*responder, broadcast(0x10, 0x0002), 6);
    EXPECT_EQ(0u, e.result);
    EXPECT_TRUE(e.response.empty());

    e = transact(*responder, broadcast(0x30, 0x1000, {0x01}), 6);
    // Result 4 means that nothing is sent, not that nothing was done: the entry and the log below
    // show the SET applied.
    EXPECT_EQ(4u, e.result);
    EXPECT_TRUE(e.response.empty());
    uint32_t length = 0;
    uint8_t identify = 0;
    responder->GetValue(43, &identify, 1, length);
    EXPECT_EQ(1, identify);
    EXPECT_EQ(std::vector<uint32_t>{43}, log.entries);

    // A broadcast GET has no effect: the queued change stays for a directed request.
    transact(*responder, set(0x0403, {0x01}));
    // The queue must hold a message before the broadcast GET, or the unchanged count afterwards
    // would prove nothing.
    ASSERT_EQ(1u, responder->QueuedMessageCount());
    e = transact(*responder, broadcast(0x20, 0x0020, {0x04}), 6);
    EXPECT_EQ(4u, e.result);
    EXPECT_EQ(1u, responder->QueuedMessageCount());

    // Unknown PIDs and refused SETs stay silent too.
    EXPECT_EQ(4u, transact(*responder, broadcast(0x30, 0x7FF0), 6).result);
    EXPECT_EQ(4u, transact(*responder, broadcast(0x30, 0x0060), 6).result);
}

TEST_F(RdmResponderTest, SubDevicesAreOutOfRangeButASetToAllActsOnTheRoot)
{
    EXPECT_EQ(0x0009, answer(request(0x20, 0x0060, {}, 1)).nackReason());
    EXPECT_EQ(0x0009, answer(request(0x30, 0x1000, {0x01}, 2)).nackReason());
    // 0xFFFF is valid for SET only. A GET to it would call for an answer from each sub-device, so
    // it is refused like sub-devices 1 and 2.
    EXPECT_EQ(0x0009, answer(request(0x20, 0x1000, {}, 0xFFFF)).nackReason());
    EXPECT_TRUE(log.entries.empty());

    const Response r = answer(request(0x30, 0x1000, {0x01}, 0xFFFF));
    EXPECT_EQ(0x00, r.responseType);
    // The answer repeats the sub-device of the request, although the root did the work.
    EXPECT_EQ(0xFFFF, r.subDevice);
    EXPECT_EQ(std::vector<uint32_t>{43}, log.entries);
}

TEST_F(RdmResponderTest, AnswerAfterTheDriversAckTimerIsQueuedWithItsCommandClass)
{
    // GET after ACK_TIMER: nothing to send, the answer waits as a queued message.
    Exchange e = transact(*responder, get(0x0050), 5);
    EXPECT_EQ(3u, e.result);
    EXPECT_TRUE(e.response.empty());
    // Fetching the queued message returns the answer to the earlier request, with that request's
    // PID and class in place of 0x0020. Its first two data bytes are 0x0020, the first PID in the
    // list of supported parameters.
    Response r = answer(get(0x0020, {0x04}));
    EXPECT_EQ(0x21, r.commandClass);
    EXPECT_EQ(0x0050, r.pid);
    EXPECT_EQ(0x00, r.responseType);
    EXPECT_EQ(0x00, r.data.at(0));
    EXPECT_EQ(0x20, r.data.at(1));

    // The flag covers one request: the next one is answered at once.
    r = answer(get(0x0060));
    EXPECT_EQ(0x0060, r.pid);

    // A late SET answer comes back as a SET answer for the same PID.
    EXPECT_EQ(3u, transact(*responder, set(0x1000, {0x01}), 5).result);
    // The class is 0x31 although a GET fetched the message. The class is therefore stored with the
    // queued answer and not derived from the fetching request.
    r = answer(get(0x0020, {0x04}));
    EXPECT_EQ(0x31, r.commandClass);
    EXPECT_EQ(0x1000, r.pid);
    EXPECT_EQ(0x00, r.responseType);

    // A NACK after ACK_TIMER keeps its PID and reason.
    EXPECT_EQ(3u, transact(*responder, set(0x1001, {0x02}), 5).result);
    r = answer(get(0x0020, {0x04}));
    EXPECT_EQ(0x1001, r.pid);
    EXPECT_EQ(0x02, r.responseType);
    EXPECT_EQ(0x31, r.commandClass);
    EXPECT_EQ(0x0006, r.nackReason());
}

TEST_F(RdmResponderTest, MutesAreAnsweredAtOnceEvenAfterAckTimer)
{
    const Exchange e = transact(*responder, request(0x10, 0x0002), 5);
    // Event 5 turns a GET or SET into a queued answer with result 3. A mute keeps result 0 and its
    // bytes, and the queue stays empty.
    EXPECT_EQ(0u, e.result);
    Response r;
    ASSERT_TRUE(parse(e.response, r));
    EXPECT_EQ(0x11, r.commandClass);
    EXPECT_EQ(0u, responder->QueuedMessageCount());
}

TEST_F(RdmResponderTest, EventFiveOfAnAnsweredRequestQueuesThatAnswerInsteadOfHandlingItAgain)
{
    // A SET seen as event 4 and then, the driver having timed out, as event 5.
    const Bytes identify = set(0x1000, {0x01});
    EXPECT_EQ(2u, transact(*responder, identify, 4).result);
    // The same bytes arrive again as event 5. Handling them twice would put a second record in the
    // log; instead the finished answer moves to the queue.
    EXPECT_EQ(3u, transact(*responder, identify, 5).result);
    EXPECT_EQ(std::vector<uint32_t>{43}, log.entries);
    Response r = answer(get(0x0020, {0x04}));
    EXPECT_EQ(0x1000, r.pid);
    EXPECT_EQ(0x31, r.commandClass);

    // A status message popped at event 4 is not lost at event 5.
    RdmStatusMessage error;
    error.statusType = 4;
    error.id = 0x9000;
    error.dataValue1 = 1;
    responder->PostStatusMessage(error);
    // Fetching the status message removes it from the responder. If event 5 handled the request
    // again, it would find nothing and the message would be lost.
    const Bytes status = get(0x0030, {0x04});
    EXPECT_EQ(2u, transact(*responder, status, 4).result);
    EXPECT_EQ(3u, transact(*responder, status, 5).result);
    r = answer(get(0x0020, {0x04}));
    EXPECT_EQ(0x0030, r.pid);
    // One message of nine bytes: sub-device 0, type 4, id 0x9000, first value 1 and second value
    // 0, each word big-endian.
    EXPECT_EQ((Bytes{0x00, 0x00, 0x04, 0x90, 0x00, 0x00, 0x01, 0x00, 0x00}), r.data);

    // Another request in between: event 5 is a request of its own.
    transact(*responder, identify, 4);
    transact(*responder, get(0x0060), 4);
    EXPECT_EQ(3u, transact(*responder, identify, 5).result);
    EXPECT_EQ(3u, log.entries.size());
}

TEST_F(RdmResponderTest, DataOfAnEarlierRequestNeverStandsInForMissingData)
{
    EXPECT_EQ(0x0006, answer(set(0x1001, {0x02})).nackReason());
    // The same PID without data: the request copy holds no trace of the 0x02, nor of a
    // 0xFF that would restart the controller.
    transact(*responder, set(0x7FF0, {0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(0x0001, answer(set(0x1001)).nackReason());
    EXPECT_TRUE(log.entries.empty());

    // A header that claims more data than was copied is dropped.
    Bytes region = decode(set(0x1001, {0xFF}));
    region.pop_back();
    responder->SetRequest(region.data(), static_cast<uint32_t>(region.size()));
    EXPECT_EQ(4u, responder->HandleRequest(4));
    uint8_t out[600];
    // A dropped request leaves no response behind, not even the one built for the request before
    // it.
    EXPECT_EQ(0u, responder->GetResponse(out));
    // As is a request shorter than its header.
    responder->SetRequest(region.data(), 20);
    EXPECT_EQ(4u, responder->HandleRequest(4));
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(RdmResponderTest, ResponsesEndInTheirChecksum)
{
    // The sizes differ on purpose: 84, 19, 14 and 21 data bytes, and a NACK with 2.
    for (const Bytes& wire : {get(0x0050), get(0x0060), get(0x0080), get(0x0200, {3}), get(0x7FF0)}) {
        const Exchange e = transact(*responder, wire);
        Response r;
        EXPECT_TRUE(parse(e.response, r));
    }
}

}  // namespace

namespace {

// The listener posts, and a full queue makes a post wait: the responder must not be
// held meanwhile, or "FixtureRdm" could not reach the store.
class SlowListener : public RdmChangeListener {
public:
    void OnParameterChanged(uint32_t) override
    {
        // Sleeps for 50 ms of emulated time inside the callback, which leaves the other task a
        // wide gap in which to read the store.
        rtos::usleep(50000);
        returnedAt = rtos::emulation::NowSeconds();
    }
    // The -1 marks a callback that did not run; the test checks for it before comparing times.
    double returnedAt = -1;
};

class RdmResponderLockTest : public VirtualTimeFixture {};

TEST_F(RdmResponderLockTest, ChangeCallbacksRunAfterTheResponderIsReleased)
{
    auto responder = makeResponder();
    populate(*responder);
    SlowListener listener;
    // The slow listener is attached to entry 43, the one that a SET of 0x1000 changes.
    responder->SetChangeCallback(43, &listener);
    double readAt = -1;
    spawn("Serial1 In", 136, [&] { transact(*responder, set(0x1000, {1})); });
    // Reads the same entry from a second task. If the responder were still held during the
    // callback, GetWord would block here and the time would be taken too late.
    spawn("FixtureRdm", 127, [&] {
        uint16_t value = 0;
        responder->GetWord(43, value);
        readAt = rtos::emulation::NowSeconds();
    });
    // One second is far longer than the 50 ms sleep, so both tasks can finish. They use this
    // function's locals by reference, which must stay alive until then.
    runFor(1.0);
    ASSERT_GT(listener.returnedAt, 0);
    ASSERT_GE(readAt, 0);
    // The read must finish while the listener still sleeps. With the responder held across the
    // callback, it could finish only after the listener had returned.
    EXPECT_LT(readAt, listener.returnedAt);
}

// Mutations of valid requests: every answer is a well-formed response to that request,
// and only a SET of the fixture's own parameters reaches a listener.
TEST(RdmResponderFuzzTest, MutatedRequestsGiveWellFormedAnswersOnly)
{
    // One responder serves the whole run, so queued messages, stored values and the service window
    // carry over from one request to the next and are exercised in combination.
    auto responder = makeResponder();
    ChangeLog log;
    populate(*responder, &log);
    const Bytes seeds[] = {get(0x0060),         set(0x00F0, {0, 10}),  get(0x0020, {4}),       set(0x1001, {1}),
                           get(0x0051, {0x80, 0x03}), set(0x0082, {'A'}), get(0x0121, {0, 1}), set(0x831F, {3}),
                           request(0x10, 0x0002), set(0xA000, {0xC7}),  get(0xA006, {0, 0}),   set(0x0201, {2})};
    // The fixed seed gives the same sequence on each run, so the index printed by a failed check
    // is enough to find the request again.
    std::mt19937 random(20261226);
    for (uint32_t i = 0; i < 100000; ++i) {
        Bytes wire = seeds[random() % std::size(seeds)];
        const uint32_t mutations = 1 + random() % 4;
        for (uint32_t m = 0; m < mutations; ++m) {
            const uint32_t kind = random() % 4;
            // A request of fewer than 26 bytes, 24 header bytes and the checksum, may only grow,
            // because the other branches assume that size.
            if (kind == 0 || wire.size() < 26) {
                wire.push_back(static_cast<uint8_t>(random()));
            } else if (kind == 1) {
                wire[random() % wire.size()] = static_cast<uint8_t>(random());
            } else if (kind == 2 && wire.size() > 26) {
                // Removes one byte between the header and the last two bytes. With 28 bytes the
                // offset is 24 or 25, so the header keeps its length and at least 26 bytes remain.
                wire.erase(wire.begin() + 24 + static_cast<long>(random() % (wire.size() - 26)));
            } else {
                // Rewrites the length byte with 0 to 7, but with no more than the data present. An
                // erase of a 26-byte request also ends up here, as there is nothing to remove.
                wire[23] = static_cast<uint8_t>(std::min<size_t>(wire.size() - 26, random() % 8));
            }
        }
        // The driver copies what the length byte says, at most 255 bytes.
        Bytes head(wire.begin(), wire.begin() + 24);
        // The header is decoded alone with a length of 0; the data is appended by hand below.
        head[23] = 0;
        Bytes region = decode(head);
        Bytes data(wire.begin() + 24, wire.end());
        // The smaller of the claimed length and the bytes present wins, so the data is cut but not
        // padded. A claim of 200 with 4 bytes left gives 4, and the header is then set to the same
        // number, keeping the two consistent.
        data.resize(std::min<size_t>(wire[23], data.size()));
        region[30] = static_cast<uint8_t>(data.size());
        region.insert(region.end(), data.begin(), data.end());
        // Draws 4, 5 or 6: a directed request, one after ACK_TIMER, or a broadcast. The event is
        // independent of the address in the bytes, so mismatched pairs occur too.
        const uint32_t event = 4 + random() % 3;
        const size_t before = log.entries.size();
        responder->SetRequest(region.data(), static_cast<uint32_t>(region.size()));
        const uint32_t result = responder->HandleRequest(event);
        uint8_t out[RdmResponder::MessageCapacity];
        const uint32_t length = responder->GetResponse(out);
        ASSERT_LE(result, 4u);
        const uint8_t commandClass = region[26];
        // The log may grow only if the request is a SET. The class is read from the region, after
        // the mutations, and not from the seed.
        if (log.entries.size() != before) {
            ASSERT_EQ(0x30, commandClass) << i;
        }
        // A broadcast, a queued answer and a dropped request must leave no bytes to send. The
        // remaining checks need a response, so the round ends here.
        if (event == 6 || result == 3 || result == 4) {
            ASSERT_EQ(0u, length) << i;
            continue;
        }
        const Bytes response(out, out + length);
        ASSERT_GE(response.size(), 26u) << i;
        // Both length bytes must agree with the real size. A DEVICE_INFO answer has 45 bytes: 0x2B
        // + 2 from the message length and 0x13 + 26 from the data length.
        ASSERT_EQ(response.size(), response[2] + 2u) << i;
        ASSERT_EQ(response.size(), response[23] + 26u) << i;
        uint16_t sum = 0;
        // Adds up the bytes before the last two, in 16 bits, and compares the sum with the
        // big-endian word stored in those two.
        for (size_t at = 0; at + 2 < response.size(); ++at) {
            sum = static_cast<uint16_t>(sum + response[at]);
        }
        ASSERT_EQ(sum, be(response, response.size() - 2, 2)) << i;
        // Addressed to the request's source, from its destination, same transaction.
        RdmRequestHeader h;
        // The header is copied out of the byte vector because reading it through a cast pointer
        // would break the alignment and aliasing rules. In the response, the destination address
        // starts at offset 3, the source address at 9, and the transaction number is at 15.
        std::memcpy(&h, region.data(), sizeof(h));
        ASSERT_EQ(h.sourceManufacturer, be(response, 3, 2)) << i;
        ASSERT_EQ(h.sourceDevice, be(response, 5, 4)) << i;
        ASSERT_EQ(h.destinationDevice, be(response, 11, 4)) << i;
        ASSERT_EQ(h.transactionNumber, response[15]) << i;
    }
}

}  // namespace
