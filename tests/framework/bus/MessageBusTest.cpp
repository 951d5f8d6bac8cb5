/*
 * Checks the bus from post to handler: storing in the database, direct handlers called inside the
 * post, and queues emptied by receive. Recorder keeps what arrives, by handler. The bodies run in
 * emulated tasks because posting and receiving may block, and virtual time makes the waits exact
 * enough to compare. Loss and retry counters are shared by all observers and keep their values, so
 * the tests compare them with a reading taken just before.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/bus/GeneralObserver.h"
#include "framework/bus/MessageDefinition.h"
#include "framework/bus/MessageFamilies.h"
#include "framework/bus/MsgDatabase.h"
#include "framework/tasks/TimingMsg.h"
#include "tests/support/VirtualTimeFixture.h"

namespace {

// A message of any size up to 136 bytes: GetSize answers N.
template <uint32_t N>
class SizedMsg : public GeneralMsg {
public:
    // A fill that differs from what the tests write, so a payload that was copied can be told from
    // a fresh one.
    SizedMsg() { std::memset(payload, 0x5A, sizeof(payload)); }
    uint32_t GetSize() const override { return N; }
    // The object is 136 bytes whatever N is, so a size of 128 or 129 is what GetSize claims and
    // stays within the object.
    unsigned char payload[136 - sizeof(GeneralMsg)];
};

// Carries a single number, by which the tests recognise the individual posts.
class PingCtrlMsg : public Message<PingCtrlMsg, CtrlMsg> {
public:
    uint32_t value;
    MESSAGE_FIELDS(PingCtrlMsg, FIELD(value, UnsignedInt, 0))
};
REGISTER_MESSAGE(PingCtrlMsg)

class PongCtrlMsg : public Message<PongCtrlMsg, CtrlMsg> {
public:
    uint32_t value;
    MESSAGE_FIELDS(PongCtrlMsg, FIELD(value, UnsignedInt, 0))
};
REGISTER_MESSAGE(PongCtrlMsg)

// Records what reaches it, queued or direct.
class Recorder : public GeneralObserver {
public:
    void onPing(const PingCtrlMsg& msg) { pings.push_back(msg.value); }
    void onPong(const PongCtrlMsg& msg) { pongs.push_back(msg.value); }
    // A second handler for the same class, needed to see which of two subscriptions wins.
    void onOtherPing(const PingCtrlMsg& msg) { otherPings.push_back(msg.value); }
    void onSized128(const SizedMsg<128>&) { ++sized128; }
    void onSized129(const SizedMsg<129>&) { ++sized129; }
    void onTick(const TimingMsg&) { ++ticks; }

    std::vector<uint32_t> pings, pongs, otherPings;
    int sized128 = 0, sized129 = 0, ticks = 0;
};

class MessageBusTest : public VirtualTimeFixture {
protected:
    // Runs a body in a task of its own until it and everything it woke are done.
    void inTask(std::function<void()> body, double seconds = 10.0)
    {
        spawn("test", 100, std::move(body));
        // Runs for the full time given and returns even if the body is still blocked, so a hang
        // shows as a failed expectation afterwards.
        runFor(seconds);
    }

    void post(uint32_t value)
    {
        PingCtrlMsg msg;
        msg.value = value;
        msg.post();
    }
};

TEST_F(MessageBusTest, MessageOfExactly128BytesIsQueuedAnd129OnlyStoredAndHandledDirectly)
{
    static SizedMsg<129> prototype129;
    // This class has no REGISTER_MESSAGE line, so it is entered by hand before it is stored and
    // read back.
    TheDatabase.registerMsg(prototype129, nullptr);
    inTask([&] {
        TheDatabase.enableStore(true);
        Recorder queued, direct;
        queued.subscribe<&Recorder::onSized128>(&queued);
        queued.subscribe<&Recorder::onSized129>(&queued);
        direct.subscribeDirect<&Recorder::onSized129>(&direct);

        SizedMsg<128>().post();
        SizedMsg<129> big;
        big.payload[0] = 7;
        big.post();

        // The direct handler has already run inside the post: the size limit belongs to the queue
        // and not to direct calls.
        EXPECT_EQ(1, direct.sized129);
        // One message is waiting, the one of 128 bytes; the one of 129 did not enter the queue
        // although its handler is subscribed.
        EXPECT_EQ(1, queued.receive(0));
        EXPECT_EQ(0, queued.receive(0));
        EXPECT_EQ(1, queued.sized128);
        EXPECT_EQ(0, queued.sized129);
        SizedMsg<129> latest;
        EXPECT_EQ(0, TheDatabase.getLatest(latest));
        // The value 7 was set before posting and differs from the fill 0x5A in latest, so it can
        // only come from the stored message.
        EXPECT_EQ(7, latest.payload[0]);
    });
    EXPECT_EQ("Msg too big 129 vs. 128\n", console());
}

TEST_F(MessageBusTest, FullQueueDelaysThePosterByTenRetriesAndLosesTheMessageForThatObserverOnly)
{
    Recorder full, other;
    double returnedAt = -1.0;
    inTask([&] {
        full.subscribe<&Recorder::onPing>(&full);
        other.subscribe<&Recorder::onPing>(&other);
        // Fills the 32 places of one queue and keeps the other empty by receiving after each post.
        for (uint32_t i = 0; i < 32; ++i) {
            post(i);
            other.receive(0);
        }
        const uint32_t retries = GeneralObserver::allocationRetries();
        const uint32_t lost = GeneralObserver::lostMessages();
        const double postedAt = now();
        // The 33rd message finds one queue full. The poster itself waits through the retries, then
        // gives up for that observer.
        post(99);
        returnedAt = now() - postedAt;
        EXPECT_EQ(retries + 10, GeneralObserver::allocationRetries());
        EXPECT_EQ(lost + 1, GeneralObserver::lostMessages());
        EXPECT_EQ(1, other.receive(0));
    });
    // Ten retries take 0.25 seconds, which is 25 milliseconds each on average.
    EXPECT_NEAR(0.25, returnedAt, 1e-6);
    // The 32 messages received in the loop and the one posted last, which the full queue of its
    // neighbour did not hold back.
    ASSERT_EQ(33u, other.pings.size());
    EXPECT_EQ(99u, other.pings.back());
    EXPECT_TRUE(console().empty());
}

TEST_F(MessageBusTest, DirectHandlerThatPostsDoesNotDeadlock)
{
    // Posts from inside a direct handler, so the inner post runs while the outer one is still
    // under way.
    struct Relay : GeneralObserver {
        void onPing(const PingCtrlMsg& msg)
        {
            PongCtrlMsg pong;
            pong.value = msg.value + 1;
            pong.post();
        }
    };
    Relay relay;
    Recorder sink;
    bool done = false;
    inTask([&] {
        relay.subscribeDirect<&Relay::onPing>(&relay);
        sink.subscribe<&Recorder::onPong>(&sink);
        post(41);
        sink.receive(0);
        done = true;
    });
    // If the inner post waited for something the outer one holds, the body would stop there and
    // the flag would stay false.
    EXPECT_TRUE(done);
    // 41 went in and the relay added 1, so the value proves that it passed through the handler.
    EXPECT_EQ(std::vector<uint32_t>{42}, sink.pongs);
}

TEST_F(MessageBusTest, ReceiveWaitsForeverPollsAndConsumesUnboundMessages)
{
    Recorder receiver;
    int blockedAnswer = -1;
    double answeredAt = -1.0;
    spawn("receiver", 110, [&] {
        receiver.subscribe<&Recorder::onPing>(&receiver);
        // Nothing has been posted yet, so polling answers 0 at once instead of blocking.
        EXPECT_EQ(0, receiver.receive(0));
        blockedAnswer = receiver.receive(GeneralObserver::WaitForever);
        answeredAt = now();
        // Queued, then unbound before it is taken: consumed without a call.
        post(2);
        receiver.unsubscribe<PingCtrlMsg>();
        // The answer 1 says that a message was taken from the queue, not that a handler ran: value
        // 2 is missing from pings below.
        EXPECT_EQ(1, receiver.receive(0));
        EXPECT_EQ(0, receiver.receive(0));
    });
    spawn("poster", 100, [&] {
        rtos::sleep(30);
        post(1);
    });
    runFor(60.0);
    EXPECT_EQ(1, blockedAnswer);
    // The poster sleeps 30 seconds before its post, and the blocked receiver must wake at that
    // very moment.
    EXPECT_DOUBLE_EQ(30.0, answeredAt);
    EXPECT_EQ(std::vector<uint32_t>{1}, receiver.pings);
}

TEST_F(MessageBusTest, ReceiveTimesOutAfterTheGivenMilliseconds)
{
    double waited = -1.0;
    inTask([&] {
        Recorder receiver;
        const double start = now();
        // The argument is in milliseconds and the clock in seconds, hence 1.5 below. 0 reports
        // that the time ran out.
        EXPECT_EQ(0, receiver.receive(1500));
        waited = now() - start;
    });
    EXPECT_NEAR(1.5, waited, 1e-6);
}

TEST_F(MessageBusTest, TimingMsgIsHandledByItsOwnHandlerWithoutBinding)
{
    inTask([&] {
        Recorder receiver;
        // The message carries its handler with it, so the receiver needs no subscription for the
        // class.
        TimingMsg tick(MsgHandler::bind<&Recorder::onTick>(&receiver));
        GeneralObserver::sendTo(receiver, tick, tick.GetSize());
        GeneralObserver::sendTo(receiver, TimingMsg(), sizeof(TimingMsg));  // empty handler: not called
        EXPECT_EQ(1, receiver.receive(0));
        // The message with the empty handler is also taken and answered with 1, yet ticks stays at
        // 1.
        EXPECT_EQ(1, receiver.receive(0));
        EXPECT_EQ(1, receiver.ticks);
    });
}

TEST_F(MessageBusTest, SubscribingTwiceKeepsOneEntryAndTheLaterHandler)
{
    inTask([&] {
        Recorder receiver, direct;
        receiver.subscribe<&Recorder::onPing>(&receiver);
        // Replaces the handler of the existing entry. The post therefore queues one message, and
        // onPing is not called.
        receiver.subscribe<&Recorder::onOtherPing>(&receiver);
        direct.subscribeDirect<&Recorder::onPing>(&direct);
        // The same direct subscription again must not lead to a second call for one post.
        direct.subscribeDirect<&Recorder::onPing>(&direct);
        post(5);
        EXPECT_EQ(1, receiver.receive(0));
        EXPECT_EQ(0, receiver.receive(0));
        EXPECT_TRUE(receiver.pings.empty());
        EXPECT_EQ(std::vector<uint32_t>{5}, receiver.otherPings);
        EXPECT_EQ(std::vector<uint32_t>{5}, direct.pings);

        direct.unsubscribeDirect<&Recorder::onPing>(&direct);
        post(6);
        EXPECT_EQ(std::vector<uint32_t>{5}, direct.pings);
    });
}

TEST_F(MessageBusTest, DirectHandlersRunInOrderOfRegistration)
{
    std::vector<int> order;
    struct Numbered : GeneralObserver {
        int number = 0;
        std::vector<int>* order = nullptr;
        void onPing(const PingCtrlMsg&) { order->push_back(number); }
    };
    inTask([&] {
        Numbered first, second, third;
        Numbered* all[] = {&first, &second, &third};
        for (int i = 0; i < 3; ++i) {
            all[i]->number = i + 1;
            all[i]->order = &order;
        }
        // Registered in another order than created: the order does not depend on addresses.
        third.subscribeDirect<&Numbered::onPing>(&third);
        first.subscribeDirect<&Numbered::onPing>(&first);
        second.subscribeDirect<&Numbered::onPing>(&second);
        post(1);
    });
    // The numbers follow creation, the calls follow registration: third, first, second.
    EXPECT_EQ((std::vector<int>{3, 1, 2}), order);
}

// Handlers that change the set during a post: each handler subscribed when the post
// began is called once, in order; one subscribed meanwhile first sees the next post.
TEST_F(MessageBusTest, DirectHandlersChangingTheSetDuringAPostMissNoHandler)
{
    std::vector<int> order;
    struct Changing : GeneralObserver {
        int number = 0;
        std::vector<int>* order = nullptr;
        Changing* subscribes = nullptr;
        bool unsubscribeSelf = false;
        void onPing(const PingCtrlMsg&)
        {
            order->push_back(number);
            // Removes the handler that is running, which shifts the entries behind it; the post
            // must still reach the next one.
            if (unsubscribeSelf) unsubscribeDirect<&Changing::onPing>(this);
            if (subscribes != nullptr) subscribes->subscribeDirect<&Changing::onPing>(subscribes);
        }
    };
    inTask([&] {
        Changing first, second, third, late;
        Changing* all[] = {&first, &second, &third, &late};
        for (int i = 0; i < 4; ++i) {
            all[i]->number = i + 1;
            all[i]->order = &order;
        }
        first.unsubscribeSelf = true;
        second.unsubscribeSelf = true;
        second.subscribes = &late;
        first.subscribeDirect<&Changing::onPing>(&first);
        second.subscribeDirect<&Changing::onPing>(&second);
        third.subscribeDirect<&Changing::onPing>(&third);
        post(1);
        // First and second remove themselves during the post and second adds late, yet third is
        // still called and late is not.
        EXPECT_EQ((std::vector<int>{1, 2, 3}), order);
        order.clear();
        post(2);
        // Third is left from the old set, and late now has its turn behind it.
        EXPECT_EQ((std::vector<int>{3, 4}), order);
        third.unsubscribeDirect<&Changing::onPing>(&third);
        late.unsubscribeDirect<&Changing::onPing>(&late);
    });
}

TEST_F(MessageBusTest, PostsBeforeStoringIsEnabledAreNotStored)
{
    inTask([&] {
        post(3);
        PingCtrlMsg latest;
        // 10 is the answer for a class with nothing stored, 0 the one for a message found.
        EXPECT_EQ(10, TheDatabase.getLatest(latest));
        TheDatabase.enableStore(true);
        post(4);
        EXPECT_EQ(0, TheDatabase.getLatest(latest));
        EXPECT_EQ(4u, latest.value);
    });
}

TEST_F(MessageBusTest, SendToAFullQueueCountsTheLossAndSaysSo)
{
    inTask([&] {
        Recorder receiver;
        const uint32_t lost = GeneralObserver::lostMessages();
        TimingMsg tick(MsgHandler::bind<&Recorder::onTick>(&receiver));
        // The queue takes 32 messages, so the 33rd is the single loss counted below.
        for (int i = 0; i < 33; ++i) {
            GeneralObserver::sendTo(receiver, tick, tick.GetSize());
        }
        EXPECT_EQ(lost + 1, GeneralObserver::lostMessages());
    });
    // Unlike a post to a full queue, which leaves the console empty, sendTo reports the loss with
    // one line.
    EXPECT_EQ("KD_AllocateMsgQueueBuffer failed:\n\r\n", console());
}

}  // namespace
