// The five message classes outside the families: they keep the three operations of
// GeneralMsg, so no database command affects them.
#pragma once

#include "framework/bus/MessageDefinition.h"

// Performs the factory reset in the "Database" task. Nothing constructs it in code:
// it reaches the bus when set by name through the database with posting (debug shell).
class SetDefaultMsg : public Message<SetDefaultMsg, GeneralMsg> {
    MESSAGE_FIELDS(SetDefaultMsg)
};
REGISTER_MESSAGE(SetDefaultMsg)

// The change notices: the first stored change of a family after each arming.
class SomeConfMsgIsChangedMsg : public Message<SomeConfMsgIsChangedMsg, GeneralMsg> {
    MESSAGE_FIELDS(SomeConfMsgIsChangedMsg)
};
REGISTER_MESSAGE(SomeConfMsgIsChangedMsg)

class SomeStorMsgIsChangedMsg : public Message<SomeStorMsgIsChangedMsg, GeneralMsg> {
    MESSAGE_FIELDS(SomeStorMsgIsChangedMsg)
};
REGISTER_MESSAGE(SomeStorMsgIsChangedMsg)

// One line of debug-shell output. Its text fills the message to exactly the 128 bytes
// of a queue buffer: 124 on the target, where the class identity takes 4 bytes, and
// 120 on a 64-bit host.
class ShellOutMsg : public Message<ShellOutMsg, GeneralMsg> {
public:
    static constexpr uint32_t TextRoom = GeneralMsg::MaxQueuedSize - sizeof(GeneralMsg);

    char m_text[TextRoom];

    MESSAGE_FIELDS(ShellOutMsg, HIDDEN(m_text))

    // Clears the whole text, then copies at most TextRoom - 1 characters.
    explicit ShellOutMsg(const char* text);
    const char* text() const { return m_text; }
};
REGISTER_MESSAGE_WITHOUT_STREAMER(ShellOutMsg)
static_assert(sizeof(ShellOutMsg) == GeneralMsg::MaxQueuedSize);

class InitMsg : public Message<InitMsg, GeneralMsg> {
public:
    bool IsInited;
    bool IsFirmwareUploaded;

    MESSAGE_FIELDS(InitMsg,
        FIELD(IsInited, Bool, false),
        FIELD(IsFirmwareUploaded, Bool, false))
};
REGISTER_MESSAGE(InitMsg)
