// Status messages: what the components measure or decide.
#pragma once

#include <cstdint>

#include "framework/MessageDefinition.h"
#include "framework/MessageFamilies.h"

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

// A status message whose name ends in CtrlMsg.
class BallastUpdateHwRevisionCtrlMsg : public Message<BallastUpdateHwRevisionCtrlMsg, StatMsg> {
public:
    uint16_t m_HwRevision;

    MESSAGE_FIELDS(BallastUpdateHwRevisionCtrlMsg,
        FIELD(m_HwRevision, UnsignedShort, 0))
    EXPLICIT_FAMILY
};
REGISTER_MESSAGE(BallastUpdateHwRevisionCtrlMsg)

// Two debug texts and two numbers: array elements are fields of their own.
class DebugStatMsg : public Message<DebugStatMsg, StatMsg> {
public:
    char m_Text[2][21];
    int32_t m_Number[2];

    MESSAGE_FIELDS(DebugStatMsg,
        FIELD(m_Text[0], Chars, "-"),
        FIELD(m_Text[1], Chars, "-"),
        FIELD(m_Number[0], SignedInt, 0),
        FIELD(m_Number[1], SignedInt, 0))
};
REGISTER_MESSAGE(DebugStatMsg)

// The live slot values of the fixture's DMX window; the text form carries none, and
// neither the constructor (beyond zeroing) nor setDefault sets them.
class DmxLiveStatMsg : public Message<DmxLiveStatMsg, StatMsg> {
public:
    static constexpr uint32_t SlotCount = 50;

    uint8_t m_values[SlotCount];

    MESSAGE_FIELDS(DmxLiveStatMsg, HIDDEN(m_values))

    // Copies count slot values (at most 50); does not post.
    void setData(const uint8_t* values, uint32_t count);
    // The slot value at the index; 0 for an index above 49.
    uint8_t getValue(uint32_t index) const;
};
REGISTER_MESSAGE(DmxLiveStatMsg)

// One fan: the nine fan classes have no constructor of their own.
class FanStatMsg : public Message<FanStatMsg, StatMsg> {
public:
    float fanSpeed;

    MESSAGE_FIELDS(FanStatMsg,
        FIELD(fanSpeed, Float, 0.0))
};

class BaseFan1StatMsg : public Message<BaseFan1StatMsg, FanStatMsg> {
    MESSAGE_OF(BaseFan1StatMsg)
};
REGISTER_MESSAGE(BaseFan1StatMsg)

// One board temperature sensor. The range bounds are set by the constructor only and
// not carried; the default temperature is 0.0 limited to the range.
struct TempSensor {
    uint32_t valid;
    uint32_t id;
    float temperature;
    float rangeLow;
    float rangeHigh;
};

class TempStatMsg : public Message<TempStatMsg, StatMsg> {
public:
    TempSensor sensor;

    MESSAGE_FIELDS(TempStatMsg,
        FIELD(sensor.valid, UnsignedInt, 0),
        FIELD(sensor.id, UnsignedInt, 0),
        FIELD(sensor.temperature, Float, 0.0),
        HIDDEN(sensor.rangeLow, -50.0, ConstructionOnly),
        HIDDEN(sensor.rangeHigh, 150.0, ConstructionOnly))

    void afterDefault();
};

class BasePcbTempStatMsg : public Message<BasePcbTempStatMsg, TempStatMsg> {
    MESSAGE_FIELDS(BasePcbTempStatMsg)
};
REGISTER_MESSAGE(BasePcbTempStatMsg)
