/*
 * Routes database commands and change notices for the message families. MsgDatabase::visitAll
 * reaches a prototype's dbCommand, which writes the message text through the family's writer or
 * posts a defaulted copy; command values a family does not test have no effect. A store ends in
 * onChanged, which marks the family as changed and may post its notice. ConfMsg and StorMsg each
 * keep their own FamilyState, shared by all messages of that family.
 */
#include "framework/bus/MessageFamilies.h"

#include <utility>

#include "framework/bus/GeneralMsgs.h"
#include "framework/bus/MsgDatabase.h"
#include "framework/util/StringList.h"

namespace {

constexpr int32_t WriteConfiguration = 1;
constexpr int32_t WriteStorage = 2;
constexpr int32_t SetDefaults = 3;
constexpr int TextFormat = 2;

struct FamilyState {
    bool armed = false;
    bool changed = false;
    MsgTextWriter writer = nullptr;
};

FamilyState& confState()
{
    static FamilyState state;
    return state;
}

FamilyState& storState()
{
    static FamilyState state;
    return state;
}

void writeText(const GeneralMsg& msg, MsgTextWriter writer)
{
    StringList lines;
    // The text is fetched even when no writer is set; a class without a streamer gives a nonzero
    // result and the writer is not called.
    if (TheDatabase.getAsFormat(TextFormat, msg.msgClassOf(), lines) == 0 && writer != nullptr) {
        writer(lines);
    }
}

// Command 3: the defaults are set on a copy, which is then posted. Posting stores the
// copy into the prototype under the database lock, so the prototype is never reset
// in place without the lock nor copied onto itself.
template <class Family>
void resetAndPost(const Family& msg)
{
    MsgCopy copy(msg);
    // The copy holds the bytes of msg, so it has the same dynamic class and setDefault reaches
    // that class's own override.
    Family& fresh = static_cast<Family&>(copy.msg());
    fresh.setDefault();
    fresh.post();
}

template <class Notice>
void raiseNotice(FamilyState& state)
{
    // Set before the armed test, so takeChanged sees stores made while no notice was armed.
    state.changed = true;
    if (!state.armed) {
        return;
    }
    // Disarmed before posting, so one arming gives one notice: arm, then store three times, and
    // only the first store posts.
    state.armed = false;
    Notice notice;
    notice.post();
}

}  // namespace

void ConfMsg::dbCommand(int32_t command)
{
    if (command == WriteConfiguration) {
        writeText(*this, confState().writer);
    } else if (command == SetDefaults) {
        resetAndPost(*this);
    }
}

void ConfMsg::onChanged() const
{
    raiseNotice<SomeConfMsgIsChangedMsg>(confState());
}

void ConfMsg::armChangeNotice()
{
    confState().armed = true;
}

bool ConfMsg::changeNoticeArmed()
{
    return confState().armed;
}

bool ConfMsg::takeChanged()
{
    return std::exchange(confState().changed, false);
}

void ConfMsg::setTextWriter(MsgTextWriter writer)
{
    confState().writer = writer;
}

void CtrlMsg::dbCommand(int32_t command)
{
    if (command == SetDefaults) {
        resetAndPost(*this);
    }
}

void StatMsg::dbCommand(int32_t command)
{
    if (command == SetDefaults) {
        resetAndPost(*this);
    }
}

void StorMsg::dbCommand(int32_t command)
{
    if (command == WriteStorage) {
        writeText(*this, storState().writer);
    }
}

void StorMsg::onChanged() const
{
    raiseNotice<SomeStorMsgIsChangedMsg>(storState());
}

void StorMsg::armChangeNotice()
{
    storState().armed = true;
}

bool StorMsg::changeNoticeArmed()
{
    return storState().armed;
}

bool StorMsg::takeChanged()
{
    return std::exchange(storState().changed, false);
}

void StorMsg::setTextWriter(MsgTextWriter writer)
{
    storState().writer = writer;
}
