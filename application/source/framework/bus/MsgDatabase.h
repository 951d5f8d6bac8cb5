// The latest posted value of every message class, and the streamer of each class
// for its text form. Every class registers a prototype before main; the prototype
// is the storage of the latest value.
#pragma once

#include <cstdint>

#include "framework/bus/GeneralMsg.h"

class GeneralMsgStreamer;
class StringList;

class MsgDatabase {
public:
    // Result codes of getLatest.
    static constexpr int Ok = 0;
    static constexpr int NotStored = 10;

    // Registers the prototype of its dynamic class with its streamer (or none); the
    // streamer is described with the prototype. A second registration of a class is
    // ignored. Returns 0.
    int registerMsg(GeneralMsg& prototype, GeneralMsgStreamer* streamer);

    // Copies the message into its class's prototype and calls the message's
    // onChanged. An unregistered class is ignored.
    void store(const GeneralMsg& msg);
    void store(const GeneralMsg& msg, MsgClass cls);

    // 0 and a copy of the latest value when the class is registered and stored;
    // 10 and the message untouched otherwise.
    int getLatest(GeneralMsg& msg);

    void enableStore(bool flag);

    // Calls dbCommand(command) on every registered prototype, in map order.
    void visitAll(int32_t command);

    // Appends the text form of the class's latest value; 1 when the class has no
    // streamer.
    int getAsFormat(int format, MsgClass cls, StringList& list);
    // The same for the first class whose streamer bears the name (case-sensitive).
    int getAsFormatByName(int format, const char* name, StringList& list);
    // Offers the lines to every streamer until one accepts them; 1 when none did.
    // With post, the accepted message is posted.
    int setAsFormat(int format, StringList& list, bool post);

    bool isRegistered(MsgClass cls) const;
    // Number of registered classes and the streamer name of each in map order (tests).
    uint32_t registeredCount() const;
    const char* streamerNameAt(uint32_t index) const;

    // Copies a message's bytes under the database lock (MsgCopy).
    void copyLocked(void* to, const GeneralMsg& from, uint32_t size);
};

extern MsgDatabase TheDatabase;

namespace msgdb {

// The latest value of the class, or its constructed defaults when none was stored.
// In a namespace of its own so that a file's own helper of that name stays
// unambiguous; users take it in with `using msgdb::latest;`.
template <class Msg>
Msg latest()
{
    Msg msg;
    TheDatabase.getLatest(msg);
    return msg;
}

}  // namespace msgdb
