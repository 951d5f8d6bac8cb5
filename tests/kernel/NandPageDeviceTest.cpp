/*
 * Exercises the NAND page device through its registers, with a simulated chip behind it and a
 * registered memory region as the data buffer. A test writes the parameters, an optional guard
 * word and then the command number; the device's task carries the command out while virtual time
 * runs, and register 8 returns to 0 when it is done. Results are checked in the region, in the
 * result registers or directly on the chip.
 */
#include "kernel/src/nandflash_iodev.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "contracts/NandDeviceRegisters.h"
#include "platform/DriverServices.h"
#include "platform/Resources.h"
#include "tests/support/BoardFixture.h"

namespace {

class NandPageDeviceTest : public BoardFixture {
protected:
    void SetUp() override
    {
        BoardFixture::SetUp();
        // The region is registered by address before the device starts, so the vector must keep
        // its size while the device is in use.
        ASSERT_EQ(rtos::RegisterMemoryRegion("_nandflashbuf", region_.data(), region_.size()), rtos::Success);
        ASSERT_EQ(nandflash_iodev_register(), 0);
        ASSERT_EQ(nandflash_iodev_start(), 0);
        ASSERT_EQ(rtos::RequestResource(&device_, "NfIodev0", rtos::ResourceManagerPassword()), rtos::Success);
        runFor(0.05);
        ASSERT_EQ(read(8), 0u);  // idle once the task has bound the chip
    }
    rtos::Error write(uint32_t reg, uint32_t value) { return rtos::WriteIODeviceRegister(device_, reg, value); }
    uint32_t read(uint32_t reg)
    {
        // The odd start value keeps a refused read from passing for 0, which would look like an
        // idle device.
        rtos::Value value = 0xDEAD;
        EXPECT_EQ(rtos::ReadIODeviceRegister(device_, reg, &value), 0);
        return value;
    }
    // Runs one command to its end; the parameters are block, page, offset, length.
    void command(uint32_t cmd, uint32_t block, uint32_t page, uint32_t offset, uint32_t length, uint32_t guard)
    {
        ASSERT_EQ(write(0, block), 0);
        ASSERT_EQ(write(1, page), 0);
        ASSERT_EQ(write(2, offset), 0);
        ASSERT_EQ(write(3, length), 0);
        ASSERT_EQ(write(4, 1), 0);
        ASSERT_EQ(write(5, 1), 0);
        if (guard != 0) {
            ASSERT_EQ(write(6, guard), 0);
        }
        ASSERT_EQ(write(7, cmd), 0);
        runFor(0.01);
        ASSERT_EQ(read(8), 0u);
    }
    // Reads the chip model directly, so a check does not depend on the device's own read command.
    std::vector<uint8_t> chipPage(uint32_t block, uint32_t page, uint32_t length = 2048)
    {
        std::vector<uint8_t> bytes(length);
        EXPECT_TRUE(board().Nand().Read(block, page, 0, length, bytes.data()));
        return bytes;
    }

    std::vector<uint8_t> region_ = std::vector<uint8_t>(128 * 1024);
    rtos::IODevice device_ = nullptr;
};

TEST_F(NandPageDeviceTest, RegisterBoundsServeOnlyTheRawArea)
{
    struct Case {
        uint32_t reg;
        uint32_t value;
        rtos::Error result;
    };
    // Blocks 8 to 511, pages 0 to 63 and offsets 0 to 2047 are accepted. A length may be 2048, one
    // full page, while an offset of 2048 would already lie behind the page. A bad value gives 1, a
    // register that cannot be used that way gives 94.
    const Case cases[] = {
        {0, 7, 1},    {0, 8, 0},    {0, 511, 0}, {0, 512, 1}, {0, 0xFFFFFFFF, 1}, {1, 63, 0},
        {1, 64, 1},   {2, 2047, 0}, {2, 2048, 1}, {3, 2048, 0}, {3, 2049, 1},      {7, 6, 1},
        {8, 0, 94},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "register " << c.reg << " value " << c.value);
        EXPECT_EQ(write(c.reg, c.value), c.result);
    }
    rtos::Value value = 0;
    EXPECT_EQ(rtos::ReadIODeviceRegister(device_, 10, &value), 94);
}

TEST_F(NandPageDeviceTest, ReadRegistersEchoOneAboveTheirWriteNumber)
{
    ASSERT_EQ(write(0, 9), 0);
    ASSERT_EQ(write(1, 5), 0);
    ASSERT_EQ(write(3, 100), 0);
    EXPECT_EQ(read(1), 9u);
    EXPECT_EQ(read(2), 5u);
    EXPECT_EQ(read(4), 100u);
    ASSERT_EQ(write(0, 600), 1);
    EXPECT_EQ(read(1), 9u);  // a refused value leaves the field
}

TEST_F(NandPageDeviceTest, WriteNeedsItsGuardWordOnce)
{
    std::memset(region_.data(), 0x5A, 2048);
    // Without the guard word the command still ends normally, and only the chip shows that nothing
    // was programmed.
    command(1, 10, 2, 0, 2048, 0);
    EXPECT_EQ(chipPage(10, 2), std::vector<uint8_t>(2048, 0xFF));

    command(1, 10, 2, 0, 2048, nanddev::WriteGuard);
    EXPECT_EQ(chipPage(10, 2), std::vector<uint8_t>(2048, 0x5A));

    // The guard word is cleared after every command.
    std::memset(region_.data(), 0x00, 2048);
    // A fresh page is used, as page 2 is already programmed. Zeros would show up at once against
    // its erased 0xFF bytes.
    command(1, 10, 3, 0, 2048, 0);
    EXPECT_EQ(chipPage(10, 3), std::vector<uint8_t>(2048, 0xFF));
}

TEST_F(NandPageDeviceTest, ReadsAFullPageAndRefusesOneThatPassesItsEnd)
{
    std::vector<uint8_t> data(2048);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(board().Nand().Program(12, 0, 0, 2048, data.data()));

    command(0, 12, 0, 0, 2048, 0);
    EXPECT_EQ(std::vector<uint8_t>(region_.begin(), region_.begin() + 2048), data);

    std::memset(region_.data(), 0, 2048);
    // Offset 1 and length 2048 are each within their register's bounds, but 1 + 2048 = 2049 passes
    // the page end. The refusal therefore comes when the command runs, and the cleared buffer
    // stays untouched.
    command(0, 12, 0, 1, 2048, 0);
    EXPECT_EQ(std::vector<uint8_t>(region_.begin(), region_.begin() + 2048), std::vector<uint8_t>(2048, 0));
}

TEST_F(NandPageDeviceTest, EraseWithoutGuardDoesNothing)
{
    const uint8_t zero[4] = {};
    ASSERT_TRUE(board().Nand().Program(14, 5, 0, 4, zero));
    // The guard word for writing does not open the erase; each of these commands has its own.
    command(2, 14, 0, 0, 0, nanddev::WriteGuard);
    EXPECT_EQ(chipPage(14, 5, 4), std::vector<uint8_t>(4, 0x00));
    // The command names page 0 but page 5 is cleared as well, since an erase works on the whole
    // block.
    command(2, 14, 0, 0, 0, nanddev::EraseGuard);
    EXPECT_EQ(chipPage(14, 5, 4), std::vector<uint8_t>(4, 0xFF));
}

TEST_F(NandPageDeviceTest, MarkBadAndQuery)
{
    command(3, 20, 0, 0, 0, 0);
    EXPECT_EQ(read(7), 0u);
    command(4, 20, 0, 0, 0, 0);
    EXPECT_FALSE(board().Nand().IsBad(20));
    command(4, 20, 0, 0, 0, nanddev::MarkBadGuard);
    EXPECT_TRUE(board().Nand().IsBad(20));
    EXPECT_EQ(read(2), 1u);  // the record holds page 1
    command(3, 20, 0, 0, 0, 0);
    EXPECT_NE(read(7), 0u);
}

TEST_F(NandPageDeviceTest, SecondCommandIsRefusedWhileBusy)
{
    board().Nand().SetStuckBusy(true);
    ASSERT_EQ(write(0, 30), 0);
    // The command helper cannot be used here, because it expects the device to be idle again after
    // 0.01 seconds.
    ASSERT_EQ(write(7, 3), 0);
    runFor(0.05);
    EXPECT_EQ(read(8), 1u);
    EXPECT_EQ(write(7, 0), 1);
    board().Nand().SetStuckBusy(false);
    runFor(0.05);
    EXPECT_EQ(read(8), 0u);
    // The refused command 0 left no trace: register 9 still names command 3, the one that ran.
    EXPECT_EQ(read(9), 3u);
}

}  // namespace
