// Configuration messages: the persistent settings of the fixture.
#pragma once

#include <cstdint>

#include "framework/MessageDefinition.h"
#include "framework/MessageFamilies.h"

// The fixture name text: 30 bytes, zero-filled, "Name undefined" after construction.
struct FixtureNameText {
    char name[30];
};

class DimmerCurveConfMsg : public Message<DimmerCurveConfMsg, ConfMsg> {
public:
    int32_t m_dimmercurve;

    MESSAGE_FIELDS(DimmerCurveConfMsg,
        FIELD(m_dimmercurve, Enum, 1, Alternate(0)))
};
REGISTER_MESSAGE(DimmerCurveConfMsg)

// The name is set by the constructor only: a factory reset keeps the current name.
class FixtureNameConfMsg : public Message<FixtureNameConfMsg, ConfMsg> {
public:
    FixtureNameText fixtureName;

    MESSAGE_FIELDS(FixtureNameConfMsg,
        FIELD(fixtureName.name, Chars, "Name undefined", ConstructionOnly))
};
REGISTER_MESSAGE(FixtureNameConfMsg)
