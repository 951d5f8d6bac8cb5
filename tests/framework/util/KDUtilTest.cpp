/*
 * Checks the free text helpers of KDUtil against fixed tables: searches in delimited name lists,
 * path splitting, suffix tests, calendar comparison and number formatting. Each table row is
 * pushed into the failure message by SCOPED_TRACE before its expectations run, so a broken row
 * names itself. The tests share no state and may run in any order. Several rows pin behaviour that
 * is easy to change by accident, such as the lone slash or a repeated suffix.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "framework/util/KDUtil.h"

namespace {

// One row drives both searches, since they take the same arguments and differ only in how they
// compare. The expected numbers are zero-based positions in the list, with -1 for no match; the
// lists open with their own delimiter, '#' or '*'.
struct TokenCase {
    const char* token;
    const char* list;
    bool trim;
    int32_t exact;   // FindToken
    // Here the list's name must begin the token, not the other way round: 5812_WASH_AP_V2 finds
    // 5812_WASH_AP at 1, while 5812 finds nothing.
    int32_t prefix;  // FindTokenPrefix
};

// List order decides a prefix search: 16BT_EXTENDED stands at 1 as a whole name, but 16BT at 0
// already begins it, so the prefix result is 0.
const TokenCase TokenCases[] = {
    {"16BT", "#16BT#16BT_EXTENDED#", true, 0, 0},
    {"16BT_EXTENDED", "#16BT#16BT_EXTENDED#", true, 1, 0},
    {"16BT_EXTENDED", "#16BT#16BT_EXTENDED#", false, 1, 0},
    {" 16BT ", "#16BT#16BT_EXTENDED#", true, 0, 0},
    {" 16BT ", "#16BT#16BT_EXTENDED#", false, -1, -1},
    {"16B", "#16BT#16BT_EXTENDED#", true, -1, -1},
    {"16bt", "#16BT#16BT_EXTENDED#", true, -1, -1},
    {"", "#16BT#16BT_EXTENDED#", false, -1, -1},
    {"   ", "#16BT#16BT_EXTENDED#", true, -1, -1},
    // A token as long as the list is never a name of it.
    {"#16BT#", "#16BT#", false, -1, -1},
    // An empty name matches every token as a prefix, never as a whole name.
    {"A", "##A#", false, 1, 0},
    {"xyz", "##A#", false, -1, 0},
    // Text after the last delimiter is no name.
    {"b", "#a#b", false, -1, -1},
    {"bcd", "#a#b", false, -1, -1},
    {"5812_WASH_AP_V2", "*5806_PROFILE_AP*5812_WASH_AP*5812_MIST_FX_AP*5827_SHOWCRAFTER_AP*", false, -1, 1},
    {"5827_SHOWCRAFTER_AP", "*5806_PROFILE_AP*5812_WASH_AP*5812_MIST_FX_AP*5827_SHOWCRAFTER_AP*", false, 3, 3},
    {"5812", "*5806_PROFILE_AP*5812_WASH_AP*5812_MIST_FX_AP*5827_SHOWCRAFTER_AP*", false, -1, -1},
    {"x", "", false, -1, -1},
};

TEST(KDUtilTest, TokenListsFindNamesByWholeTextOrPrefix)
{
    for (const TokenCase& c : TokenCases) {
        SCOPED_TRACE(std::string("token \"") + c.token + "\" in \"" + c.list + "\" trim " + (c.trim ? "1" : "0"));
        EXPECT_EQ(c.exact, KDUtil::FindToken(c.token, c.list, c.trim));
        EXPECT_EQ(c.prefix, KDUtil::FindTokenPrefix(c.token, c.list, c.trim));
    }
}

TEST(KDUtilTest, PrefixSearchReadsNoFurtherThanTheToken)
{
    // The token has no terminator in reach of a longer name: only its own bytes count.
    char token[3] = {'1', '6', '\0'};
    // The name 16BT is longer than the token 16, so it cannot begin it; a comparison by the name's
    // length would run past the token's terminator.
    EXPECT_EQ(-1, KDUtil::FindTokenPrefix(token, "#16BT#", false));
    EXPECT_EQ(0, KDUtil::FindTokenPrefix(token, "#16#", false));
}

struct PathCase {
    const char* path;
    bool endsWithSlash;
    const char* fileName;
    const char* folder;
};

// Two edges matter to callers: a lone "/" does not count as ending with a slash, and a path
// without a slash comes back whole as both file name and folder.
const PathCase PathCases[] = {
    {"/", false, "", "/"},
    {"a/", true, "", "a/"},
    {"", false, "", ""},
    {"name.bank", false, "name.bank", "name.bank"},
    {"usb/1/x.bank", false, "x.bank", "usb/1/"},
    {"/usb/x.bank", false, "x.bank", "/usb/"},
};

TEST(KDUtilTest, PathsSplitAtTheLastSlash)
{
    for (const PathCase& c : PathCases) {
        SCOPED_TRACE(std::string("path \"") + c.path + "\"");
        EXPECT_EQ(c.endsWithSlash, KDUtil::EndsWithSlash(c.path));
        EXPECT_EQ(c.fileName, KDUtil::FileNameOf(c.path));
        EXPECT_EQ(c.folder, KDUtil::FolderOf(c.path));
    }
}

// In "a.bank.bank" the first ".bank" starts at 1 and ends at 6, short of the 11 characters, so the
// answer is false although the text does end that way.
TEST(KDUtilTest, EndsWithLooksAtTheFirstOccurrenceOnly)
{
    struct Case {
        const char* text;
        const char* suffix;
        bool result;
    };
    const Case cases[] = {
        {"a.bank", ".bank", true},   {".bank", ".bank", true},  {"a.bank.bank", ".bank", false},
        {"bank", ".bank", false},    {"a.bankx", ".bank", false}, {"a.txt", ".bank", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.suffix);
        EXPECT_EQ(c.result, KDUtil::EndsWith(c.text, c.suffix));
    }
}

TEST(KDUtilTest, NotEqualComparesEveryCalendarField)
{
    std::tm base{};
    base.tm_sec = 1;
    base.tm_min = 2;
    base.tm_hour = 3;
    base.tm_mday = 4;
    base.tm_mon = 5;
    base.tm_year = 113;
    base.tm_wday = 6;
    base.tm_yday = 7;
    base.tm_isdst = 0;
    EXPECT_FALSE(KDUtil::NotEqual(base, base));

    // Pointers to members let one loop alter a single field per round. A comparison that left a
    // field out fails exactly at that field's index.
    int std::tm::*const fields[] = {&std::tm::tm_sec,  &std::tm::tm_min,  &std::tm::tm_hour,
                                    &std::tm::tm_mday, &std::tm::tm_mon,  &std::tm::tm_year,
                                    &std::tm::tm_wday, &std::tm::tm_yday, &std::tm::tm_isdst};
    for (size_t i = 0; i < std::size(fields); ++i) {
        // A fresh copy each round keeps the earlier changes out, so only one field differs from
        // base.
        std::tm other = base;
        other.*fields[i] += 1;
        EXPECT_TRUE(KDUtil::NotEqual(base, other)) << "field " << i;
    }
}

// The last argument of FloatToText is the number of decimals. The value is rounded, not cut
// (3.14159 gives 3.142), zero decimals leave no point, and the old text is replaced.
TEST(KDUtilTest, TextConversions)
{
    std::string text = "old";
    KDUtil::FloatToText(3.14159f, text, 3);
    EXPECT_EQ("3.142", text);
    KDUtil::FloatToText(-1.5f, text, 1);
    EXPECT_EQ("-1.5", text);
    KDUtil::FloatToText(2.0f, text, 0);
    EXPECT_EQ("2", text);

    KDUtil::Assign("i:/vol0/data", text);
    EXPECT_EQ("i:/vol0/data", text);
    EXPECT_TRUE(KDUtil::Not(false));
    EXPECT_FALSE(KDUtil::Not(true));
}

}  // namespace
