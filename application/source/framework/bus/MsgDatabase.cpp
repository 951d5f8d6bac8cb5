/*
 * Keeps one entry per message class, whose prototype object is itself the storage of the latest
 * value. Registration fills the map; store and setAsFormat write into a prototype, while
 * getLatest, getAsFormat and MsgCopy read from it, with the bytes moved under one shared lock.
 * Lookups in the map take no lock, so registration has to be finished before tasks use the
 * database.
 */
#include "framework/bus/MsgDatabase.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "framework/bus/GeneralMsgStreamer.h"
#include "framework/bus/GeneralMsgs.h"  // registers the classes outside the families
#include "framework/bus/GeneralObserver.h"
#include "framework/tasks/KDLock.h"
#include "framework/errors/KDRequire.h"

MsgDatabase TheDatabase;

namespace {

struct Entry {
    // Held by pointer and not owned: the registered object must live as long as the database is
    // used.
    GeneralMsg* prototype;
    GeneralMsgStreamer* streamer;
    // False until a store or an accepted setAsFormat; until then getLatest answers NotStored,
    // although getAsFormat already gives the prototype's text.
    bool stored;
};

struct Database {
    std::map<MsgClass, Entry> entries;
    KDLock lock;  // created at the first locked operation, once a kernel runs
};

Database& database()
{
    // Built at the first call, so prototypes registering during static initialisation find a ready
    // map whatever the order of the source files.
    static Database instance;
    return instance;
}

Entry* findEntry(MsgClass cls)
{
    // The pointer handed out stays valid when more classes are added, because std::map does not
    // move its elements on insertion.
    auto found = database().entries.find(cls);
    return found == database().entries.end() ? nullptr : &found->second;
}

}  // namespace

int MsgDatabase::registerMsg(GeneralMsg& prototype, GeneralMsgStreamer* streamer)
{
    const MsgClass cls = prototype.msgClassOf();
    if (findEntry(cls) != nullptr) {
        return 0;
    }
    if (streamer != nullptr) {
        streamer->describe(prototype);
    }
    database().entries.emplace(cls, Entry{&prototype, streamer, false});
    return 0;
}

void MsgDatabase::store(const GeneralMsg& msg)
{
    store(msg, msg.msgClassOf());
}

void MsgDatabase::store(const GeneralMsg& msg, MsgClass cls)
{
    Entry* entry = findEntry(cls);
    if (entry == nullptr) {
        return;
    }
    {
        // The lock covers only the copy and the flag. The block ends before onChanged, which may
        // post a notice and so come back into the database.
        KDLockGuard guard(database().lock);
        // Never more than the prototype holds, whatever class the caller named.
        if (entry->prototype != &msg) {
            copyMsgBytes(entry->prototype, &msg, std::min(msg.GetSize(), entry->prototype->GetSize()));
        }
        entry->stored = true;
    }
    // The caller's object: its onChanged, after the lock is released.
    msg.onChanged();
}

int MsgDatabase::getLatest(GeneralMsg& msg)
{
    Entry* entry = findEntry(msg.msgClassOf());
    if (entry == nullptr || !entry->stored) {
        return NotStored;
    }
    KDLockGuard guard(database().lock);
    copyMsgBytes(&msg, entry->prototype, msg.GetSize());
    return Ok;
}

void MsgDatabase::enableStore(bool flag)
{
    setMsgStoreEnabled(flag);
}

void MsgDatabase::visitAll(int32_t command)
{
    // No lock is held here, as dbCommand takes it itself through getAsFormat or MsgCopy. A command
    // must not register classes during this walk.
    for (auto& [cls, entry] : database().entries) {
        entry.prototype->dbCommand(command);
    }
}

int MsgDatabase::getAsFormat(int format, MsgClass cls, StringList& list)
{
    Entry* entry = findEntry(cls);
    if (entry == nullptr || entry->streamer == nullptr) {
        return 1;
    }
    KDLockGuard guard(database().lock);
    // Collected in a local list first, then appended, so lines already in the caller's list stay
    // in front.
    StringList lines;
    entry->streamer->GetAsFormat(format, lines);
    for (size_t i = 0; i < lines.Count(); ++i) {
        list.Add(lines.At(i));
    }
    return 0;
}

int MsgDatabase::getAsFormatByName(int format, const char* name, StringList& list)
{
    for (auto& [cls, entry] : database().entries) {
        if (entry.streamer != nullptr && std::strcmp(entry.streamer->name(), name) == 0) {
            return getAsFormat(format, cls, list);
        }
    }
    return 1;
}

int MsgDatabase::setAsFormat(int format, StringList& list, bool post)
{
    for (auto& [cls, entry] : database().entries) {
        if (entry.streamer == nullptr) {
            continue;
        }
        const StringList::Position start = list.position();
        int answer;
        {
            KDLockGuard guard(database().lock);
            answer = entry.streamer->SetFromFormat(format, list);
            if (answer != GeneralMsgStreamer::NotThisMessage) {
                entry.stored = true;
            }
        }
        // Rewound after every attempt, so the next streamer starts at the same line. This holds
        // for an accepted message too: the caller finds the list where it was and has to move on
        // itself.
        list.setPosition(start);
        if (answer == GeneralMsgStreamer::NotThisMessage) {
            continue;
        }
        // Without post the prototype is changed silently: onChanged is not called here, so the
        // family gets no changed mark.
        if (post) {
            // Posting stores into the prototype: post a copy, never the prototype itself.
            MsgCopy copy(*entry.prototype);
            copy.msg().post();
        }
        return answer;
    }
    return 1;
}

bool MsgDatabase::isRegistered(MsgClass cls) const
{
    return findEntry(cls) != nullptr;
}

uint32_t MsgDatabase::registeredCount() const
{
    return static_cast<uint32_t>(database().entries.size());
}

const char* MsgDatabase::streamerNameAt(uint32_t index) const
{
    auto it = database().entries.begin();
    // The clamp keeps advance from running past the end. With 5 classes, index 7 becomes 5, which
    // is end(), and the answer is nullptr; a class without a streamer gives an empty string
    // instead.
    std::advance(it, std::min<size_t>(index, database().entries.size()));
    if (it == database().entries.end()) {
        return nullptr;
    }
    return it->second.streamer != nullptr ? it->second.streamer->name() : "";
}

void MsgDatabase::copyLocked(void* to, const GeneralMsg& from, uint32_t size)
{
    KDLockGuard guard(database().lock);
    copyMsgBytes(to, &from, size);
}

MsgCopy::MsgCopy(const GeneralMsg& msg)
{
    // Checked before the copy, since m_bytes is a fixed buffer and a larger message would run over
    // its end.
    KD_REQUIRE(msg.GetSize() <= sizeof(m_bytes));
    TheDatabase.copyLocked(m_bytes, msg, msg.GetSize());
}
