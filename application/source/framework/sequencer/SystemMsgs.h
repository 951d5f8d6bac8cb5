// The messages of the framework's own classes: the system and module state requests
// and answers that the sequencer and every module exchange, the error status that
// the error list posts, and the fixture type that the sequencer reads at start-up.
// They belong to the families of the vocabulary; the framework defines them because
// it sits below the vocabulary in messages/.
#pragma once

#include <cstdint>

#include "framework/bus/MessageDefinition.h"
#include "framework/bus/MessageFamilies.h"

// A request for a system state.
class SystemStateCtrlMsg : public Message<SystemStateCtrlMsg, CtrlMsg> {
public:
    int32_t m_state;

    MESSAGE_FIELDS(SystemStateCtrlMsg,
        FIELD(m_state, Enum, 0))
};
REGISTER_MESSAGE(SystemStateCtrlMsg)

// The sequencer's answer to a system-state request.
class SystemStateStatMsg : public Message<SystemStateStatMsg, StatMsg> {
public:
    int32_t m_state;
    int32_t m_status;

    MESSAGE_FIELDS(SystemStateStatMsg,
        FIELD(m_state, Enum, 0),
        FIELD(m_status, Enum, 0))
};
REGISTER_MESSAGE(SystemStateStatMsg)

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

// A module's answer to a module-state request: status 1 done, 2 busy, 3 failed.
class ModuleStateStatMsg : public Message<ModuleStateStatMsg, StatMsg> {
public:
    int32_t m_state;
    int32_t m_status;
    uint32_t m_handle;

    MESSAGE_FIELDS(ModuleStateStatMsg,
        FIELD(m_state, Enum, 0),
        FIELD(m_status, Enum, 0),
        FIELD(m_handle, UnsignedInt, 0))
};
REGISTER_MESSAGE(ModuleStateStatMsg)

// One error raised or cleared. No factory value: the producer fills both fields,
// and a factory reset re-posts the latest value.
class ErrorStatMsg : public Message<ErrorStatMsg, StatMsg> {
public:
    int32_t errorCode;
    uint32_t errorSet;

    MESSAGE_FIELDS(ErrorStatMsg,
        FIELD(errorCode, Enum),
        FIELD(errorSet, UnsignedInt))
};
REGISTER_MESSAGE(ErrorStatMsg)

// Fixture type.
class FixtureTypeConfMsg : public Message<FixtureTypeConfMsg, ConfMsg> {
public:
    int32_t m_FixtureType;

    MESSAGE_FIELDS(FixtureTypeConfMsg,
        FIELD(m_FixtureType, Enum, 0))
};
REGISTER_MESSAGE(FixtureTypeConfMsg)

// Fixture type and whether the fixture is mains powered.
class FixtureTypeStatMsg : public Message<FixtureTypeStatMsg, StatMsg> {
public:
    int32_t m_FixtureType;
    uint32_t m_MainsPowered;

    MESSAGE_FIELDS(FixtureTypeStatMsg,
        FIELD(m_FixtureType, Enum, 0),
        FIELD(m_MainsPowered, UnsignedInt, 1))
};
REGISTER_MESSAGE(FixtureTypeStatMsg)
