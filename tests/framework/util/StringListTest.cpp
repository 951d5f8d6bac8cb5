/*
 * Walks a StringList through its cursor while lines are loaded, removed and cleared, including the
 * empty list.
 */
#include <gtest/gtest.h>

#include "framework/util/StringList.h"

TEST(StringListTest, CursorWalkAndEditing)
{
    StringList list;
    EXPECT_EQ(nullptr, list.Next());
    EXPECT_EQ(nullptr, list.Last());
    // The literal's own terminator follows the last "\0" and forms the empty string that ends the
    // list.
    list.FromMultiString("one\0two\0three\0");
    ASSERT_EQ(3u, list.Count());
    EXPECT_STREQ("one", list.Next());  // no cursor: starts at the first line
    EXPECT_STREQ("two", list.Next());
    EXPECT_STREQ("three", list.Last());
    list.RemoveLast();
    EXPECT_EQ(nullptr, list.Next());
    EXPECT_STREQ("one", list.First());
    list.Clear();
    EXPECT_EQ(0u, list.Count());
    EXPECT_EQ(nullptr, list.First());
    list.FromMultiString("");
    EXPECT_EQ(0u, list.Count());
}
