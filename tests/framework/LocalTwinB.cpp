/*
 * Returns this source file's own TwinStatMsg identity, for comparison.
 */
#include "tests/framework/LocalTwin.h"

MsgClass twinClassOfFileB()
{
    return msgClass<TwinStatMsg>();
}
