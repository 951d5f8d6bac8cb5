/*
 * Checks the NAND flash model at page level: programming, erasing, bad-block marks, persistence
 * and refused operations. Pages are read back whole, spare bytes included, so a stray write beside
 * the target would show. The last test covers the mapping between host buffers and 32-bit bus
 * addresses that DMA uses.
 */
#include "sim/memory/NandFlash.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/chip/DmaAddresses.h"
#include "tests/support/BoardFixture.h"

namespace {

class NandFlashTest : public BoardFixture {
protected:
    sim::NandFlash& nand() { return board().Nand(); }
    // The default length is a whole page: 2048 data bytes and 64 spare bytes.
    std::vector<uint8_t> page(uint32_t block, uint32_t p, uint32_t length = 2112)
    {
        std::vector<uint8_t> bytes(length);
        EXPECT_TRUE(nand().Read(block, p, 0, length, bytes.data()));
        return bytes;
    }
};

TEST_F(NandFlashTest, ErasedReadsFFAndProgramOnlyClearsBits)
{
    EXPECT_EQ(page(9, 3), std::vector<uint8_t>(2112, 0xFF));
    const uint8_t first[2] = {0xF0, 0x3C};
    const uint8_t second[2] = {0x0F, 0xFF};
    ASSERT_TRUE(nand().Program(9, 3, 100, 2, first));
    // Programming without an erase combines by AND: 0xF0 with 0x0F gives 0x00, and 0x3C with 0xFF
    // stays 0x3C.
    ASSERT_TRUE(nand().Program(9, 3, 100, 2, second));
    std::vector<uint8_t> bytes = page(9, 3);
    EXPECT_EQ(bytes[100], 0x00);
    EXPECT_EQ(bytes[101], 0x3C);
    EXPECT_EQ(bytes[99], 0xFF);

    ASSERT_TRUE(nand().Erase(9));
    EXPECT_EQ(page(9, 3), std::vector<uint8_t>(2112, 0xFF));
}

TEST_F(NandFlashTest, BadByFirstSpareByteOfPageZeroOrOne)
{
    const uint8_t zero = 0;
    EXPECT_FALSE(nand().IsBad(20));
    ASSERT_TRUE(nand().Program(20, 1, 2048, 1, &zero));
    EXPECT_TRUE(nand().IsBad(20));
    // The same byte in page 2 is ordinary data and marks nothing.
    ASSERT_TRUE(nand().Program(21, 2, 2048, 1, &zero));
    EXPECT_FALSE(nand().IsBad(21));
    nand().MarkBad(22);
    EXPECT_TRUE(nand().IsBad(22));
}

TEST_F(NandFlashTest, ContentsSurviveARestart)
{
    const uint8_t data[3] = {1, 2, 3};
    // Last page of the block, and the last three data bytes: 2045 + 3 = 2048, so the first spare
    // byte must stay 0xFF.
    ASSERT_TRUE(nand().Program(300, 63, 2045, 3, data));
    restart();
    std::vector<uint8_t> bytes = page(300, 63);
    EXPECT_EQ(bytes[2045], 1);
    EXPECT_EQ(bytes[2047], 3);
    EXPECT_EQ(bytes[2048], 0xFF);
}

TEST_F(NandFlashTest, ProgramFaultAndRangeChecks)
{
    const uint8_t data[4] = {0, 0, 0, 0};
    // One program fails and leaves the page erased; the same call then succeeds.
    nand().FailPrograms(1);
    EXPECT_FALSE(nand().Program(30, 0, 0, 4, data));
    EXPECT_EQ(page(30, 0, 4), std::vector<uint8_t>(4, 0xFF));
    EXPECT_TRUE(nand().Program(30, 0, 0, 4, data));
    // One past each limit: blocks end at 2047, pages at 63, and 2110 + 4 exceeds the 2112 bytes of
    // a page.
    EXPECT_FALSE(nand().Program(2048, 0, 0, 4, data));
    EXPECT_FALSE(nand().Program(30, 64, 0, 4, data));
    EXPECT_FALSE(nand().Program(30, 0, 2110, 4, data));
}

TEST(DmaAddressesTest, BufferMapsToOneBusAddressAndBack)
{
    uint8_t buffer[64] = {};
    uint32_t bus = sim::BusAddressOf(buffer, sizeof buffer);
    EXPECT_EQ(sim::BusAddressOf(buffer, sizeof buffer), bus);
    // From offset 10 exactly 54 of the 64 bytes remain; a range one byte longer has no host
    // address.
    EXPECT_EQ(sim::HostAddressOf(bus + 10, 54), buffer + 10);
    EXPECT_EQ(sim::HostAddressOf(bus + 10, 55), nullptr);
    EXPECT_EQ(sim::HostAddressOf(bus - 1, 1), nullptr);
    sim::ForgetDmaBuffers();
    EXPECT_EQ(sim::HostAddressOf(bus, 1), nullptr);
}

}  // namespace
