/*
 * Checks how an observer's bindings come and go, using three message classes that differ in name
 * alone. Binder writes each call into a log owned by the test, and the subscription counters show
 * what the registry still holds. Direct handlers write during the post, queued ones when drain
 * takes their messages, so the order of the log also tells the way a message went.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/bus/GeneralObserver.h"
#include "framework/bus/MessageDefinition.h"
#include "framework/bus/MessageFamilies.h"
#include "tests/support/VirtualTimeFixture.h"

namespace {

class BoundACtrlMsg : public Message<BoundACtrlMsg, CtrlMsg> {
public:
    uint32_t value;
    MESSAGE_FIELDS(BoundACtrlMsg, FIELD(value, UnsignedInt, 0))
};
// Registered at file scope, so the class is known before a test posts it.
REGISTER_MESSAGE(BoundACtrlMsg)

class BoundBCtrlMsg : public Message<BoundBCtrlMsg, CtrlMsg> {
public:
    uint32_t value;
    MESSAGE_FIELDS(BoundBCtrlMsg, FIELD(value, UnsignedInt, 0))
};
REGISTER_MESSAGE(BoundBCtrlMsg)

class BoundCCtrlMsg : public Message<BoundCCtrlMsg, CtrlMsg> {
public:
    uint32_t value;
    MESSAGE_FIELDS(BoundCCtrlMsg, FIELD(value, UnsignedInt, 0))
};
REGISTER_MESSAGE(BoundCCtrlMsg)

template <class Msg>
void post(uint32_t value)
{
    Msg msg;
    msg.value = value;
    msg.post();
}

// Writes what reaches it into a log that outlives it, so that a handler called after
// the observer is gone shows in the log.
class Binder : public GeneralObserver {
public:
    explicit Binder(std::vector<uint32_t>* log) : m_log(log) {}

    // The hundreds tell the handler and the rest the value: 202 is onB with value 2.
    void onA(const BoundACtrlMsg& msg) { m_log->push_back(100 + msg.value); }
    void onB(const BoundBCtrlMsg& msg) { m_log->push_back(200 + msg.value); }
    void onC(const BoundCCtrlMsg& msg) { m_log->push_back(300 + msg.value); }
    void drain()
    {
        // Polls without waiting; 1 means a message was taken, so the loop ends once the queue is
        // empty.
        while (receive(0) == 1) {
        }
    }

private:
    std::vector<uint32_t>* m_log;
};

// These count the observers registered for a class across the whole process, so a subscription
// left behind by one test would show in the next.
uint32_t subscriptionsA() { return GeneralObserver::subscriptions(msgClass<BoundACtrlMsg>()); }
uint32_t subscriptionsB() { return GeneralObserver::subscriptions(msgClass<BoundBCtrlMsg>()); }
uint32_t subscriptionsC() { return GeneralObserver::subscriptions(msgClass<BoundCCtrlMsg>()); }

class GeneralObserverTest : public VirtualTimeFixture {};

TEST_F(GeneralObserverTest, BindSubscribesTheHandlerForTheClassItTakes)
{
    std::vector<uint32_t> log;
    inTask([&] {
        Binder binder(&log);
        binder.bind<&Binder::onA>();
        binder.bindDirect<&Binder::onB>();
        post<BoundACtrlMsg>(1);
        post<BoundBCtrlMsg>(2);
        // Nothing is bound to this class here, so no 303 may turn up after the drain.
        post<BoundCCtrlMsg>(3);
        EXPECT_EQ(std::vector<uint32_t>{202}, log);  // direct: in the posting task
        binder.drain();
        EXPECT_EQ((std::vector<uint32_t>{202, 101}), log);
    });
}

TEST_F(GeneralObserverTest, UnsubscribeAllDropsEveryBindingButThoseForLifeAndBindingAgainWorks)
{
    std::vector<uint32_t> log;
    inTask([&] {
        Binder binder(&log);
        binder.bind<&Binder::onA>();
        binder.bind<&Binder::onA>();  // twice: still one subscription
        binder.bindDirect<&Binder::onB>();
        binder.bindForLife<&Binder::onC>();
        EXPECT_EQ(1u, subscriptionsA());
        EXPECT_EQ(1u, subscriptionsB());
        EXPECT_EQ(1u, subscriptionsC());

        // Takes away queued and direct bindings alike; the one made for life stays, and its
        // message is the sole entry logged below.
        binder.unsubscribeAll();
        EXPECT_EQ(0u, subscriptionsA());
        EXPECT_EQ(0u, subscriptionsB());
        EXPECT_EQ(1u, subscriptionsC());
        post<BoundACtrlMsg>(1);
        post<BoundBCtrlMsg>(2);
        post<BoundCCtrlMsg>(3);
        binder.drain();
        EXPECT_EQ(std::vector<uint32_t>{303}, log);

        // The next state binds again.
        log.clear();
        binder.bind<&Binder::onA>();
        binder.bindDirect<&Binder::onB>();
        post<BoundACtrlMsg>(4);
        post<BoundBCtrlMsg>(5);
        binder.drain();
        // 205 comes first although it was posted second: the direct handler ran inside the post,
        // while 104 waited for the drain.
        EXPECT_EQ((std::vector<uint32_t>{205, 104}), log);

        // A binding for life still ends when its class is named explicitly.
        binder.unsubscribe<BoundCCtrlMsg>();
        EXPECT_EQ(0u, subscriptionsC());
        binder.unsubscribeAll();
    });
}

TEST_F(GeneralObserverTest, DestroyedObserverLeavesNothingRegisteredAndGetsNoMoreMessages)
{
    std::vector<uint32_t> log;
    // A failing ASSERT leaves just the lambda, not the test. The flag shows that the body ran to
    // its end.
    bool checked = false;
    inTask([&] {
        // Held by pointer so that it can be destroyed in the middle of the body while the log and
        // the other observer live on.
        auto binder = std::make_unique<Binder>(&log);
        binder->bind<&Binder::onA>();
        binder->bindDirect<&Binder::onB>();
        binder->bindForLife<&Binder::onC>();
        Binder other(&log);
        other.bind<&Binder::onA>();
        // One subscription from each observer; after the reset the count has to drop by exactly
        // one.
        ASSERT_EQ(2u, subscriptionsA());
        binder.reset();

        // Checked before posting: a registry that kept the observer would hand the
        // post to freed memory.
        ASSERT_EQ(1u, subscriptionsA());
        ASSERT_EQ(0u, subscriptionsB());
        ASSERT_EQ(0u, subscriptionsC());
        const uint32_t lost = GeneralObserver::lostMessages();
        post<BoundACtrlMsg>(1);
        post<BoundBCtrlMsg>(2);
        post<BoundCCtrlMsg>(3);
        // A queue left over from the destroyed observer could not be drained and might count
        // losses, so the counter must stand still.
        EXPECT_EQ(lost, GeneralObserver::lostMessages());
        other.drain();
        EXPECT_EQ(std::vector<uint32_t>{101}, log);  // the other observer's only
        checked = true;
    });
    EXPECT_TRUE(checked);
}

}  // namespace
