// The mirror's copy of each message class its bindings read or write: what the last
// message of the class said, or the class's defaults until one came. A display change
// writes its field into the copy and posts the copy. The slots are filled once, at
// construction, from the binding table; the message path only finds and copies.
#pragma once

#include <cstdint>
#include <new>

#include "framework/bus/GeneralMsg.h"
#include "framework/errors/KDRequire.h"

class UiMessageCopies {
public:
    static constexpr uint32_t Slots = 64;
    static constexpr uint32_t None = Slots;

    // A default message of the class into storage of the caller's.
    using Construct = GeneralMsg* (*)(void* at);
    template <class Msg>
    static GeneralMsg* ConstructAt(void* at)
    {
        static_assert(sizeof(Msg) <= GeneralMsg::MaxQueuedSize, "a copy holds a queued message");
        return new (at) Msg();
    }

    // The slot of cls, added with a default message if it has none.
    uint32_t Add(MsgClass cls, Construct construct)
    {
        uint32_t slot = Find(cls);
        if (slot != None) return slot;
        KD_REQUIRE(m_count < Slots);
        m_slots[m_count].cls = cls;
        m_slots[m_count].msg = construct(m_slots[m_count].bytes);
        return m_count++;
    }

    // The slot of cls, or None.
    uint32_t Find(MsgClass cls) const
    {
        for (uint32_t slot = 0; slot < m_count; ++slot) {
            if (m_slots[slot].cls == cls) return slot;
        }
        return None;
    }

    GeneralMsg& At(uint32_t slot)
    {
        KD_REQUIRE(slot < m_count);
        return *m_slots[slot].msg;
    }

    template <class Msg>
    Msg& Of()
    {
        return static_cast<Msg&>(At(Find(msgClass<Msg>())));
    }

    // Takes a message of the slot's class as it came.
    void Keep(uint32_t slot, const GeneralMsg& msg)
    {
        KD_REQUIRE(slot < m_count);
        copyMsgBytes(m_slots[slot].bytes, &msg, msg.GetSize());
    }

private:
    struct Slot {
        alignas(16) unsigned char bytes[GeneralMsg::MaxQueuedSize];
        MsgClass cls;
        GeneralMsg* msg = nullptr;
    };

    Slot m_slots[Slots];
    uint32_t m_count = 0;
};
