/*
 * Feeds text blocks to the production data parser and checks which of the five lines it accepts,
 * and separately tests the strict hex conversion that suits its UID line. Lines are judged one by
 * one by length and content, so one bad line doesn't stop those after it.
 */
#include "storage/devices/PcbInfoBlock.h"

#include <gtest/gtest.h>

#include <string>

namespace {

PcbInfoBlock parse(const std::string& text)
{
    std::string block = text;
    block.resize(2048, '\xFF');  // erased NAND after the text
    return PcbInfoBlock::parse(block.data(), block.size());
}

TEST(PcbInfoBlock, ReadsTheFiveLines)
{
    PcbInfoBlock info = parse("1234567890\nB\n6B51FFFFFFFF\n0123456789\n2025-03-04 05:06:07\nignored\n");
    for (bool parsed : info.parsed) {
        EXPECT_TRUE(parsed);
    }
    EXPECT_STREQ("1234567890", info.partNumber);
    EXPECT_EQ('B', info.revision);
    EXPECT_EQ(0x6B51, info.manufacturerId);
    // The largest 32-bit value must survive; a conversion through a signed 32-bit number could not
    // hold it.
    EXPECT_EQ(4294967295u, info.deviceId);
    EXPECT_STREQ("0123456789", info.serial);
    EXPECT_STREQ("2025-03-04 05:06:07", info.dateTime);
}

TEST(PcbInfoBlock, LinesOfTheWrongLengthStayUnparsed)
{
    const struct {
        const char* text;
        bool parsed[5];
    } cases[] = {
        {"\nB\n6B5100000001\n0123456789\n2025-03-04 05:06:07\n", {true, true, true, true, true}},  // empty part number
        {"12345678901\nBB\n6B510000000\n012345678\n2025-03-04 05:06:0\n", {false, false, false, false, false}},
        {"P\nB\n6B51000000011\n0123456789\n2025-03-04 05:06:07\n", {true, true, false, true, true}},
        {"P\nB\n6B51-0000001\n0123456789\n2025-03-04 05:06:07\n", {true, true, false, true, true}},  // not hex
        {"P\nB\n6B51 0000001\n", {true, true, false, false, false}},
        {"", {false, false, false, false, false}},  // blank NAND
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PcbInfoBlock info = parse(c.text);
        for (int line = 0; line < 5; ++line) {
            EXPECT_EQ(c.parsed[line], info.parsed[line]) << line;
        }
    }
}

TEST(PcbInfoBlock, HexDigitsAreParsedExactly)
{
    uint32_t value = 7;
    EXPECT_TRUE(parseHexDigits("FFFFFFFF", 8, &value));
    EXPECT_EQ(0xFFFFFFFFu, value);
    EXPECT_TRUE(parseHexDigits("00abCDef", 8, &value));
    EXPECT_EQ(0x00ABCDEFu, value);
    value = 7;
    EXPECT_FALSE(parseHexDigits("0000000G", 8, &value));
    // Library conversions such as strtoul accept a sign, a leading space or 0x, so these inputs
    // must be turned down explicitly.
    EXPECT_FALSE(parseHexDigits("+0000001", 8, &value));
    EXPECT_FALSE(parseHexDigits("0x000001", 8, &value));
    // Nine digits don't fit in 32 bits. After all four refusals value is still 7, so a failed call
    // leaves the output untouched.
    EXPECT_FALSE(parseHexDigits("123456789", 9, &value));
    EXPECT_EQ(7u, value);
}

}  // namespace
