/*
 * Carries posted messages to the observers that want them. A post offers the message to the
 * database, calls the direct handlers in the poster's own task, and then copies the bytes into the
 * queue of each subscribed observer, whose task takes them out in receive and calls the bound
 * handler. The shared Bus knows who is subscribed, under one lock per path; the handler for a
 * queued class is kept in the observer itself. Those bindings have no lock, so an observer's
 * subscribing and receiving belong in one task.
 */
#include "framework/bus/GeneralObserver.h"

#include <algorithm>
#include <vector>

#include "framework/errors/IntegrityError.h"
#include "framework/tasks/KDLock.h"
#include "framework/bus/MsgDatabase.h"
#include "framework/tasks/TimingMsg.h"
#include "platform/Console.h"
#include "platform/Tasks.h"

namespace {

constexpr int AllocationTries = 10;
constexpr rtos::Value AllocationRetryMicroseconds = 25000;

struct DirectEntry {
    MsgHandler handler;
    uint32_t order;  // registration number: the set's order
};

struct Bus {
    // Observers of each class, ordered by creation number.
    std::map<MsgClass, std::vector<GeneralObserver*>> queued;
    std::map<MsgClass, std::vector<DirectEntry>> direct;
    KDLock registryLock;
    KDLock directLock;
    bool storeEnabled = false;
    uint32_t lostMessages = 0;
    uint32_t allocationRetries = 0;
    uint32_t nextObserver = 1;
    // Starts at 1 so that 0 can mean "before the first handler" in the walk of distributeMsg.
    uint32_t nextDirect = 1;
};

// Function-local, so that no static initialiser of another file can see it unbuilt.
Bus& bus()
{
    static Bus instance;
    return instance;
}

// Step 4.1 of posting, shared with sendTo: ten tries, each failure counted and
// followed by 25 ms of sleep. Called with the registry lock held.
void* allocateWithRetries(rtos::MessageQueue queue)
{
    // A queue that stays full costs the poster 10 x 25 ms = 250 ms, during which the registry lock
    // keeps other posts out of their queue step as well.
    for (int attempt = 0; attempt < AllocationTries; ++attempt) {
        void* buffer = nullptr;
        if (KD_AllocateMsgQueueBuffer(queue, &buffer) == 0) {
            return buffer;
        }
        ++bus().allocationRetries;
        rtos::usleep(AllocationRetryMicroseconds);
    }
    return nullptr;
}

void copyAndSend(rtos::MessageQueue queue, void* buffer, const GeneralMsg& msg, uint32_t size)
{
    copyMsgBytes(buffer, &msg, size);
    if (KD_SendOnMsgQueue(queue, buffer) != 0) {
        rtos::ConsolePuts("KD_SendOnMsgQueue failed!\n\r\n");
    }
}

}  // namespace

int KD_AllocateMsgQueueBuffer(rtos::MessageQueue queue, void** buffer)
{
    // Every failure of the platform call is folded into 5; the callers here only tell 0 from the
    // rest.
    return rtos::AllocateMessageQueueBuffer(queue, buffer) == rtos::Success ? 0 : 5;
}

int KD_SendOnMsgQueue(rtos::MessageQueue queue, void* buffer)
{
    return rtos::SendOnMessageQueue(queue, buffer) == rtos::Success ? 0 : 5;
}

void setMsgStoreEnabled(bool enabled)
{
    // Off at the start: until this is called, posts still reach handlers and queues but are not
    // stored.
    bus().storeEnabled = enabled;
}

void distributeMsg(const GeneralMsg& msg, MsgClass cls, uint32_t size)
{
    Bus& b = bus();
    if (b.storeEnabled) {
        TheDatabase.store(msg, cls);
    }

    {
        // Held while the handlers run. A handler that subscribes or posts takes it again in the
        // same task, so the lock must allow that, and a slow handler delays the direct step of
        // other tasks.
        KDLockGuard guard(b.directLock);
        auto found = b.direct.find(cls);
        if (found != b.direct.end()) {
            // A handler may subscribe or unsubscribe while the set is walked, so the
            // walk goes by registration number, not by index: each handler that was
            // in the set when the post began is called once, in order, unless it was
            // unsubscribed before its turn; one subscribed meanwhile waits for the
            // next post.
            const std::vector<DirectEntry>& handlers = found->second;
            // The set outlives changes made by a handler: map entries do not move, and
            // removeDirect erases handlers but not the class's entry.
            const uint32_t postBegan = b.nextDirect;
            uint32_t lastCalled = 0;
            for (;;) {
                // With handlers 3, 5 and 9 and postBegan 10, the walk calls 3, 5, 9. If 3
                // unsubscribes 5, the next search after 3 finds 9; a handler added meanwhile gets
                // 10 and ends the loop.
                auto next = std::upper_bound(handlers.begin(), handlers.end(), lastCalled,
                                             [](uint32_t order, const DirectEntry& entry) { return order < entry.order; });
                if (next == handlers.end() || next->order >= postBegan) {
                    break;
                }
                lastCalled = next->order;
                // Copied because the call may change the vector and move or erase the entry.
                const MsgHandler handler = next->handler;
                handler(msg);
            }
        }
    }

    // The direct lock of this post is released by now. A direct handler that posts does reach this
    // line with the outer post's direct lock held, so code holding the registry lock must not take
    // the direct lock.
    KDLockGuard guard(b.registryLock);
    // Limits only the queued path; the database and the direct handlers have already had the
    // message.
    if (size > GeneralObserver::QueueBufferSize) {
        rtos::ConsolePrintf("Msg too big %u vs. %u\n", size, GeneralObserver::QueueBufferSize);
        return;
    }
    auto found = b.queued.find(cls);
    if (found == b.queued.end()) {
        return;
    }
    for (GeneralObserver* observer : found->second) {
        void* buffer = allocateWithRetries(observer->queue());
        if (buffer == nullptr) {
            // Only this observer misses the message; the others still get theirs.
            ++b.lostMessages;
            continue;
        }
        copyAndSend(observer->queue(), buffer, msg, size);
    }
}

void GeneralMsg::post() const
{
    distributeMsg(*this, msgClassOf(), GetSize());
}

GeneralObserver::GeneralObserver() : m_creationNumber(bus().nextObserver++)
{
    // Runs for every new observer, so create must leave a lock that already exists as it is.
    bus().registryLock.create();
    bus().directLock.create();
    reportIntegrityError(rtos::CreateMessageQueue(QueueLength, QueueBufferSize, 0, &m_queue));
}

GeneralObserver::~GeneralObserver()
{
    // Out of every registry before the queue goes: a post must never reach an
    // observer that is gone, nor call a handler of it.
    for (const auto& [cls, binding] : m_bindings) removeQueued(cls);
    // unsubscribeAll would keep the for-life classes, so the loop above removes every queued class
    // first; what remains for the call below is the direct handlers.
    m_bindings.clear();
    unsubscribeAll();
    if (m_queue != nullptr && rtos::CloseMessageQueue(m_queue) == rtos::Success) {
        m_queue = nullptr;
    }
}

void GeneralObserver::subscribe(MsgClass cls, const MsgHandler& handler)
{
    subscribeQueued(cls, handler, false);
}

void GeneralObserver::subscribeForLife(MsgClass cls, const MsgHandler& handler)
{
    subscribeQueued(cls, handler, true);
}

void GeneralObserver::subscribeQueued(MsgClass cls, const MsgHandler& handler, bool forLife)
{
    {
        KDLockGuard guard(bus().registryLock);
        std::vector<GeneralObserver*>& observers = bus().queued[cls];
        // Keeps the observers in creation order, which is the order of delivery, and shows whether
        // this one is already listed, so that it gets one copy per post.
        auto place = std::lower_bound(observers.begin(), observers.end(), this,
                                      [](const GeneralObserver* a, const GeneralObserver* b) {
                                          return a->creationNumber() < b->creationNumber();
                                      });
        if (place == observers.end() || *place != this) {
            observers.insert(place, this);
        }
    }
    // A repeated subscription replaces both handler and lifetime: subscribe after subscribeForLife
    // makes the class removable by unsubscribeAll.
    m_bindings.insert_or_assign(cls, QueuedRecord{handler, forLife});
}

// Copies already waiting in the queue stay there; receive finds no binding for them and just
// releases their buffers.
void GeneralObserver::unsubscribe(MsgClass cls)
{
    removeQueued(cls);
    m_bindings.erase(cls);
}

void GeneralObserver::removeQueued(MsgClass cls)
{
    KDLockGuard guard(bus().registryLock);
    auto found = bus().queued.find(cls);
    if (found != bus().queued.end()) {
        std::erase(found->second, this);
    }
}

void GeneralObserver::subscribeDirect(MsgClass cls, const MsgHandler& handler)
{
    {
        KDLockGuard guard(bus().directLock);
        std::vector<DirectEntry>& handlers = bus().direct[cls];
        bool present = std::any_of(handlers.begin(), handlers.end(),
                                   [&](const DirectEntry& entry) { return entry.handler == handler; });
        if (!present) {
            // Appending with a growing number keeps the set sorted by order, which the binary
            // search in distributeMsg relies on.
            handlers.push_back(DirectEntry{handler, bus().nextDirect++});
        }
    }
    // The observer's own note of the handler, from which unsubscribeAll and the destructor know
    // what to take out of the shared set.
    const bool recorded = std::any_of(m_directBindings.begin(), m_directBindings.end(), [&](const DirectRecord& b) {
        return b.cls == cls && b.handler == handler;
    });
    if (!recorded) {
        m_directBindings.push_back(DirectRecord{cls, handler});
    }
}

void GeneralObserver::unsubscribeDirect(MsgClass cls, const MsgHandler& handler)
{
    removeDirect(cls, handler);
    std::erase_if(m_directBindings, [&](const DirectRecord& b) { return b.cls == cls && b.handler == handler; });
}

void GeneralObserver::removeDirect(MsgClass cls, const MsgHandler& handler)
{
    KDLockGuard guard(bus().directLock);
    auto found = bus().direct.find(cls);
    if (found != bus().direct.end()) {
        std::erase_if(found->second, [&](const DirectEntry& entry) { return entry.handler == handler; });
    }
}

void GeneralObserver::unsubscribeAll()
{
    for (auto binding = m_bindings.begin(); binding != m_bindings.end();) {
        if (binding->second.forLife) {
            ++binding;
            continue;
        }
        removeQueued(binding->first);
        binding = m_bindings.erase(binding);
    }
    for (const DirectRecord& binding : m_directBindings) removeDirect(binding.cls, binding.handler);
    m_directBindings.clear();
}

// Answers 1 for a message taken, even if no handler was bound to it, and 0 when a limited wait
// brought none.
int GeneralObserver::receive(int32_t timeoutMs)
{
    void* buffer = nullptr;
    if (timeoutMs == WaitForever) {
        reportIntegrityError(rtos::ReceiveOnMessageQueue(m_queue, &buffer));
    } else {
        // The fraction counts units of 2^-32 s, and 4294967 is 2^32 / 1000 rounded down. 1500 ms
        // gives 1 s and 500 x 4294967 = 2147483500, just under half; the largest, for 999 ms,
        // still fits 32 bits.
        const rtos::Time limit{timeoutMs / 1000,
                               static_cast<uint32_t>(timeoutMs % 1000) * 4294967u};
        if (rtos::TimedReceiveOnMessageQueue(m_queue, &buffer, &limit) != rtos::Success) {
            return 0;
        }
    }

    // The buffer holds a bytewise copy of the posted message, class identity included.
    const GeneralMsg& msg = *static_cast<const GeneralMsg*>(buffer);
    const MsgClass cls = msg.msgClassOf();
    // A timing message brings its own handler, so timers work without a subscription.
    if (cls == msgClass<TimingMsg>()) {
        const MsgHandler& handler = static_cast<const TimingMsg&>(msg).handler();
        if (!handler.empty()) {
            handler(msg);
        }
    } else {
        auto found = m_bindings.find(cls);
        if (found != m_bindings.end()) {
            // A copy: the handler may change this observer's bindings.
            const MsgHandler handler = found->second.handler;
            handler(msg);
        }
    }
    // Released only after the handler has returned, since msg lies in this buffer; a handler that
    // needs the message later must copy it.
    reportIntegrityError(rtos::ReleaseMessageQueueBuffer(m_queue, buffer));
    return 1;
}

// Reaches one queue directly, past the database, the direct handlers and the subscriptions. Unless
// it is a TimingMsg, the receiver needs a binding for the class to act on it, and size must not
// exceed QueueBufferSize.
void GeneralObserver::sendTo(GeneralObserver& observer, const GeneralMsg& msg, uint32_t size)
{
    KDLockGuard guard(bus().registryLock);
    void* buffer = allocateWithRetries(observer.queue());
    if (buffer == nullptr) {
        ++bus().lostMessages;
        rtos::ConsolePuts("KD_AllocateMsgQueueBuffer failed:\n\r\n");
        return;
    }
    copyAndSend(observer.queue(), buffer, msg, size);
}

// Counts missed deliveries, not posts: a message that two observers miss adds 2.
uint32_t GeneralObserver::lostMessages()
{
    return bus().lostMessages;
}

// Counts failed tries, so one lost delivery adds 10.
uint32_t GeneralObserver::allocationRetries()
{
    return bus().allocationRetries;
}

uint32_t GeneralObserver::subscriptions(MsgClass cls)
{
    Bus& b = bus();
    size_t count = 0;
    {
        // The two locks are taken one after the other, not nested, which keeps clear of the order
        // used by posting. Two queued observers and one direct handler give 3.
        KDLockGuard guard(b.registryLock);
        auto found = b.queued.find(cls);
        if (found != b.queued.end()) count += found->second.size();
    }
    KDLockGuard guard(b.directLock);
    auto found = b.direct.find(cls);
    if (found != b.direct.end()) count += found->second.size();
    return static_cast<uint32_t>(count);
}
