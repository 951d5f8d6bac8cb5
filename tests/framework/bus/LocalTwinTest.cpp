#include <gtest/gtest.h>

#include "framework/bus/MsgDatabase.h"

MsgClass twinClassOfFileA();
MsgClass twinClassOfFileB();

// Classes local to two files, of one name, are two classes with two database entries.
TEST(LocalTwinTest, SameNamedLocalClassesAreDistinct)
{
    const MsgClass a = twinClassOfFileA();
    const MsgClass b = twinClassOfFileB();
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a < b || b < a);
    EXPECT_TRUE(TheDatabase.isRegistered(a));
    EXPECT_TRUE(TheDatabase.isRegistered(b));
    EXPECT_TRUE(a == twinClassOfFileA());
}
