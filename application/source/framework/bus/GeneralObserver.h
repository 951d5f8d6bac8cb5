// A receiver of messages: its own queue of 32 buffers of 128 bytes and its bindings
// of message classes to handlers. The static part is the message bus: the queued and
// direct registries, their locks, the store enable flag and the loss counters.
#pragma once

#include <cstdint>
#include <map>
#include <type_traits>
#include <vector>

#include "framework/bus/GeneralMsg.h"
#include "framework/bus/MsgHandler.h"
#include "platform/MessageQueues.h"

class GeneralObserver {
public:
    static constexpr uint32_t QueueLength = 32;
    static constexpr uint32_t QueueBufferSize = GeneralMsg::MaxQueuedSize;
    // The receive time-out that waits without limit.
    static constexpr int32_t WaitForever = 1000000;

    GeneralObserver();
    virtual ~GeneralObserver();
    GeneralObserver(const GeneralObserver&) = delete;
    GeneralObserver& operator=(const GeneralObserver&) = delete;

    // Queued subscription: this observer's queue gets a copy of every posted message
    // of the class, and its receive calls the handler. Subscribing a class again
    // replaces its handler.
    void subscribe(MsgClass cls, const MsgHandler& handler);
    void unsubscribe(MsgClass cls);
    // Direct subscription: the handler runs in the posting task.
    void subscribeDirect(MsgClass cls, const MsgHandler& handler);
    void unsubscribeDirect(MsgClass cls, const MsgHandler& handler);
    // A queued subscription that unsubscribeAll keeps: only unsubscribe of its class
    // or the destructor drops it (a module's state requests, which it must hear in
    // every state).
    void subscribeForLife(MsgClass cls, const MsgHandler& handler);

    // Every binding made here is recorded. Drops them all, queued and direct, except
    // those subscribed for life; the destructor drops those too, so that no registry
    // keeps an observer that is gone.
    void unsubscribeAll();

    // bind<&Task::OnFooMsg>(): subscribes this observer's own handler for the message
    // class that the handler takes; bindDirect and bindForLife likewise.
    template <auto Method>
    void bind()
    {
        subscribe(MsgHandler::classOf<Method>(), MsgHandler::bind<Method>(self<Method>()));
    }
    template <auto Method>
    void bindDirect()
    {
        subscribeDirect(MsgHandler::classOf<Method>(), MsgHandler::bind<Method>(self<Method>()));
    }
    template <auto Method>
    void bindForLife()
    {
        subscribeForLife(MsgHandler::classOf<Method>(), MsgHandler::bind<Method>(self<Method>()));
    }

    // subscribe<&Task::onFooMsg>(target) and its direct twin, for a handler of any target.
    template <auto Method, class Target>
    void subscribe(Target* target)
    {
        subscribe(MsgHandler::classOf<Method>(), MsgHandler::bind<Method>(target));
    }
    template <auto Method, class Target>
    void subscribeDirect(Target* target)
    {
        subscribeDirect(MsgHandler::classOf<Method>(), MsgHandler::bind<Method>(target));
    }
    template <auto Method, class Target>
    void unsubscribeDirect(Target* target)
    {
        unsubscribeDirect(MsgHandler::classOf<Method>(), MsgHandler::bind<Method>(target));
    }
    template <class Msg>
    void unsubscribe()
    {
        unsubscribe(msgClass<Msg>());
    }

    // Takes one message and calls its handler in the calling task. Time-out in ms,
    // WaitForever to wait without limit. Returns 1 when a message was taken, 0 when
    // the time-out passed first.
    int receive(int32_t timeoutMs);

    // Copies one message into one observer's queue; nothing is stored and no other
    // observer sees it. Callers pass at most 128 bytes.
    static void sendTo(GeneralObserver& observer, const GeneralMsg& msg, uint32_t size);

    // Statistics of the bus, never reset.
    static uint32_t lostMessages();
    static uint32_t allocationRetries();
    // The queued observers and direct handlers that a class has now.
    static uint32_t subscriptions(MsgClass cls);

    // Order of creation; the registries order observers by it.
    uint32_t creationNumber() const { return m_creationNumber; }
    rtos::MessageQueue queue() const { return m_queue; }

private:
    struct QueuedRecord {
        MsgHandler handler;
        bool forLife;
    };
    struct DirectRecord {
        MsgClass cls;
        MsgHandler handler;
    };

    // The observer as the class that declares a bound handler.
    template <auto Method>
    MsgHandler::TargetOf<Method>* self()
    {
        static_assert(std::is_base_of_v<GeneralObserver, MsgHandler::TargetOf<Method>>,
                      "bind takes a handler of the observer itself; subscribe<&X::On>(target) any other");
        return static_cast<MsgHandler::TargetOf<Method>*>(this);
    }
    void subscribeQueued(MsgClass cls, const MsgHandler& handler, bool forLife);
    void removeQueued(MsgClass cls);
    static void removeDirect(MsgClass cls, const MsgHandler& handler);

    rtos::MessageQueue m_queue = nullptr;
    std::map<MsgClass, QueuedRecord> m_bindings;
    std::vector<DirectRecord> m_directBindings;
    uint32_t m_creationNumber;
};

// The fan-out of a post: database, direct handlers, then every subscribed queue.
void distributeMsg(const GeneralMsg& msg, MsgClass cls, uint32_t size);
// Sets the store enable flag of the bus (TheDatabase.enableStore).
void setMsgStoreEnabled(bool enabled);

// Wrappers of the platform's message-queue library: 0 on success, 5 when the call failed.
int KD_AllocateMsgQueueBuffer(rtos::MessageQueue queue, void** buffer);
int KD_SendOnMsgQueue(rtos::MessageQueue queue, void* buffer);
