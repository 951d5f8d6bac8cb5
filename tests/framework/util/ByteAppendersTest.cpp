/*
 * Checks the functions that append bytes, 16-bit and 32-bit values to a buffer, high byte first,
 * at a position they advance. A piece is written whole or not at all: one that does not fit
 * returns -1 and leaves both position and buffer alone. The guard bytes around the capacity make a
 * stray write visible.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/util/ByteAppenders.h"

namespace {

// A destination of a given capacity inside a larger guarded block, so that a write
// beyond the capacity shows.
class ByteAppendersTest : public ::testing::Test {
protected:
    static constexpr uint32_t Capacity = 8;
    static constexpr uint8_t Guard = 0xEE;

    // Also called directly by the table test, to restore the guard pattern before each case.
    void SetUp() override { std::memset(block, Guard, sizeof block); }

    std::vector<uint8_t> written(uint32_t count) const { return {block, block + count}; }
    bool untouchedFrom(uint32_t from) const
    {
        for (uint32_t i = from; i < sizeof block; ++i) {
            if (block[i] != Guard) {
                return false;
            }
        }
        return true;
    }

    // Eight bytes beyond the capacity take the guard pattern; the append functions are told of the
    // first eight only.
    uint8_t block[Capacity + 8];
    uint8_t* destination = block;
};

TEST_F(ByteAppendersTest, WriteBigEndianAtTheRunningPosition)
{
    const uint8_t bytes[] = {0x01, 0x02};
    const uint16_t halves[] = {0x6B51};
    const uint32_t words[] = {0x00001000};
    uint32_t position = 0;

    EXPECT_EQ(2, appendBytes(destination, Capacity, bytes, position, 2));
    EXPECT_EQ(1, appendU16BE(destination, Capacity, halves, position, 1));
    EXPECT_EQ(1, appendU32BE(destination, Capacity, words, position, 1));

    EXPECT_EQ(8u, position);
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0x02, 0x6B, 0x51, 0x00, 0x00, 0x10, 0x00}), written(8));
    EXPECT_TRUE(untouchedFrom(Capacity));
}

enum class Kind { Bytes, U16, U32 };

// Gives the three functions one signature for the table test. The sources are zeros, which differ
// from the guard value, so even one written byte shows.
int32_t append(Kind kind, uint8_t* destination, uint32_t capacity, uint32_t& position, uint32_t count)
{
    static const uint8_t bytes[16] = {};
    static const uint16_t halves[8] = {};
    static const uint32_t words[4] = {};
    switch (kind) {
    case Kind::Bytes:
        return appendBytes(destination, capacity, bytes, position, count);
    case Kind::U16:
        return appendU16BE(destination, capacity, halves, position, count);
    case Kind::U32:
        return appendU32BE(destination, capacity, words, position, count);
    }
    return 0;
}

TEST_F(ByteAppendersTest, NothingIsWrittenWhenThePieceDoesNotFit)
{
    struct Case {
        const char* what;
        Kind kind;
        uint32_t start;
        uint32_t count;
    };
    // The last two cases aim at unsigned wrap-around. Room computed as 8 - 12 would come out huge,
    // and 0x40000001 words of 4 bytes make 0x100000004, which is 4 in 32 bits and would seem to
    // fit.
    const Case cases[] = {
        {"9 bytes from 0", Kind::Bytes, 0, 9},
        {"1 byte from 8", Kind::Bytes, 8, 1},
        {"5 halves from 0", Kind::U16, 0, 5},
        {"1 half from 7", Kind::U16, 7, 1},
        {"1 word from 5", Kind::U32, 5, 1},
        {"1 word from beyond the end", Kind::U32, 12, 1},
        {"a count whose size wraps", Kind::U32, 0, 0x40000001u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        uint32_t position = c.start;
        EXPECT_EQ(-1, append(c.kind, destination, Capacity, position, c.count));
        EXPECT_EQ(c.start, position);
        EXPECT_TRUE(untouchedFrom(0));
    }
}

TEST_F(ByteAppendersTest, AnExactFitAndAnEmptyPieceSucceed)
{
    const uint16_t halves[] = {0x0102, 0x0304, 0x0506, 0x0708};
    uint32_t position = 0;
    EXPECT_EQ(4, appendU16BE(destination, Capacity, halves, position, 4));
    EXPECT_EQ(8u, position);
    // An empty piece succeeds even in a full buffer and with a null source. appendBytes returns
    // the position reached, here 8, while the other two return the number of elements written,
    // here 0.
    EXPECT_EQ(8, appendBytes(destination, Capacity, nullptr, position, 0));
    EXPECT_EQ(0, appendU32BE(destination, Capacity, nullptr, position, 0));
    EXPECT_EQ(8u, position);
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}), written(8));
    EXPECT_TRUE(untouchedFrom(Capacity));
}

}  // namespace
