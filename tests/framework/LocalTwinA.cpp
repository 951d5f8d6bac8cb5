/*
 * Returns the identity that TwinStatMsg has in this source file.
 */
#include "tests/framework/LocalTwin.h"

MsgClass twinClassOfFileA()
{
    return msgClass<TwinStatMsg>();
}
