// Effect control messages: the wanted state of every moving part, one EffectAxis
// record per axis or wheel.
#pragma once

#include "framework/MessageDefinition.h"
#include "framework/MessageFamilies.h"
#include "framework/MessageRecords.h"

// The record fields that a standard member carries, in text order, all 0 by default;
// a class gives its other defaults with DEFAULT entries after the fields.
#define STANDARD_AXIS(member)                        \
    FIELD(member.mode, Enum, 0),                     \
    FIELD(member.function, Enum, 0),                 \
    FIELD(member.position, Float, 0.0),              \
    FIELD(member.speed, Float, 0.0),                 \
    FIELD(member.functionSpeed, Float, 0.0),         \
    FIELD(member.fixedIndex, UnsignedInt, 0),        \
    FIELD(member.random, UnsignedInt, 0),            \
    FIELD(member.shortcut, UnsignedInt, 0)

class PanTiltCtrlMsg : public Message<PanTiltCtrlMsg, CtrlMsg> {
public:
    EffectAxis pan;
    EffectAxis tilt;

    MESSAGE_FIELDS(PanTiltCtrlMsg,
        STANDARD_AXIS(pan),
        STANDARD_AXIS(tilt),
        DEFAULT(pan.mode, 2),
        DEFAULT(pan.position, 50.0),
        DEFAULT(pan.speed, 100.0),
        DEFAULT(tilt.mode, 2),
        DEFAULT(tilt.position, 50.0),
        DEFAULT(tilt.speed, 100.0))
};
REGISTER_MESSAGE(PanTiltCtrlMsg)
