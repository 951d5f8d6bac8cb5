// One of two files that each define a message class of the same name of their own.
#include "framework/MessageDefinition.h"
#include "framework/MessageFamilies.h"

namespace {
class TwinStatMsg : public Message<TwinStatMsg, StatMsg> {
public:
    uint32_t value;
    MESSAGE_FIELDS(TwinStatMsg, FIELD(value, UnsignedInt, 0))
};
REGISTER_MESSAGE(TwinStatMsg)
}  // namespace

MsgClass twinClassOfFileA()
{
    return msgClass<TwinStatMsg>();
}
