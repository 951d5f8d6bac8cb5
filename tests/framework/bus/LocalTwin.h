// Included by two files: each gets a message class of this name of its own.
#pragma once

#include "framework/bus/MessageDefinition.h"
#include "framework/bus/MessageFamilies.h"

namespace {
class TwinStatMsg : public Message<TwinStatMsg, StatMsg> {
public:
    uint32_t value;
    MESSAGE_FIELDS(TwinStatMsg, FIELD(value, UnsignedInt, 0))
};
REGISTER_MESSAGE(TwinStatMsg)
}  // namespace
