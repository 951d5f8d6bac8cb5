/*
 * Returns the identity that TwinStatMsg has in this source file.
 */
#include "tests/framework/bus/LocalTwin.h"

MsgClass twinClassOfFileA()
{
    return msgClass<TwinStatMsg>();
}
