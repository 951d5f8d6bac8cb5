// Other control messages: state requests, signals, lamp, safety, reset, cooling,
// limits and display commands.
#pragma once

#include <cstdint>

#include "framework/MessageDefinition.h"
#include "framework/MessageFamilies.h"

// A request for a system state.
class SystemStateCtrlMsg : public Message<SystemStateCtrlMsg, CtrlMsg> {
public:
    int32_t m_state;

    MESSAGE_FIELDS(SystemStateCtrlMsg,
        FIELD(m_state, Enum, 0))
};
REGISTER_MESSAGE(SystemStateCtrlMsg)

// A request for module state m_state to module m_handle, 0 meaning every module.
class ModuleStateCtrlMsg : public Message<ModuleStateCtrlMsg, CtrlMsg> {
public:
    int32_t m_state;
    uint32_t m_handle;

    MESSAGE_FIELDS(ModuleStateCtrlMsg,
        FIELD(m_state, Enum, 0),
        FIELD(m_handle, UnsignedInt, 0))
};
REGISTER_MESSAGE(ModuleStateCtrlMsg)

// A control message whose name does not end in CtrlMsg.
class PanTiltFeedbackEnabledMsg : public Message<PanTiltFeedbackEnabledMsg, CtrlMsg> {
public:
    uint32_t m_FeedbackEnabled;

    MESSAGE_FIELDS(PanTiltFeedbackEnabledMsg,
        FIELD(m_FeedbackEnabled, UnsignedInt, 1))
    EXPLICIT_FAMILY
};
REGISTER_MESSAGE(PanTiltFeedbackEnabledMsg)
