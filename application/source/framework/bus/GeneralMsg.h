// The base of every message. A message is a fixed-size value object: its class
// identity (the virtual-table word) and plain fields, copied as GetSize bytes into
// queues and into the database. Its identity is its dynamic class, never a number.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <typeinfo>

// The identity of a message class, usable as an ordered key. The order is that of
// the mangled class names, so it does not depend on addresses or on link order and
// runs and settings files repeat.
class MsgClass {
public:
    constexpr MsgClass() = default;
    explicit MsgClass(const std::type_info& info) : m_info(&info) {}

    const char* mangledName() const { return m_info ? m_info->name() : ""; }
    bool valid() const { return m_info != nullptr; }

    bool operator==(const MsgClass& other) const { return compare(other) == 0; }
    bool operator<(const MsgClass& other) const { return compare(other) < 0; }

private:
    // Classes local to one file may share their name with another file's: the type
    // information object tells them apart (the program is linked statically, so a
    // class has one). Its == does not: with clang it compares the names alone.
    int compare(const MsgClass& other) const
    {
        const int byName = std::strcmp(mangledName(), other.mangledName());
        if (byName != 0 || m_info == other.m_info) {
            return byName;
        }
        return std::less<const std::type_info*>()(m_info, other.m_info) ? -1 : 1;
    }

    const std::type_info* m_info = nullptr;
};

template <class T>
MsgClass msgClass()
{
    return MsgClass(typeid(T));
}

class GeneralMsg {
public:
    // The largest message that fits an observer's queue buffer.
    static constexpr uint32_t MaxQueuedSize = 128;

    static constexpr const char* familyName() { return ""; }

    // Database commands: 1 write configuration text, 2 write storage text, 3 set
    // defaults and re-post. Empty here; the families give them meaning.
    virtual void dbCommand(int32_t command);
    virtual uint32_t GetSize() const = 0;
    // Called by TheDatabase after each stored copy.
    virtual void onChanged() const;

    // Publishes this message: database, direct handlers, then subscribed queues.
    // The object stays the caller's.
    void post() const;

    MsgClass msgClassOf() const { return MsgClass(typeid(*this)); }

protected:
    GeneralMsg() = default;
    GeneralMsg(const GeneralMsg&) = default;
    GeneralMsg& operator=(const GeneralMsg&) = default;
    ~GeneralMsg() = default;
};

// Copies size bytes of a message, its class identity included. Messages are plain
// records, so a bytewise copy is a complete copy.
inline void copyMsgBytes(void* to, const void* from, uint32_t size)
{
    std::memcpy(to, from, size);
}

// A message copied into storage of the caller's (used where a message must not be
// copied onto itself, such as re-posting a database prototype).
class MsgCopy {
public:
    // Copies the message bytes under the database lock.
    explicit MsgCopy(const GeneralMsg& msg);
    GeneralMsg& msg() { return *reinterpret_cast<GeneralMsg*>(m_bytes); }

private:
    alignas(16) unsigned char m_bytes[GeneralMsg::MaxQueuedSize];
};
