/*
 * Runs the NAND self-test on the simulated chip, once undisturbed and once with a page write made
 * to fail. Contents are prepared and inspected directly on the chip, past the device under test,
 * so an error in that device cannot hide itself.
 */
#include "storage/selftest/NandFlashIoDeviceTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pjfs_server/PJFSInit.h"
#include "tests/storage/DeviceWrapperFixture.h"

namespace {

class NandFlashIoDeviceTestTest : public DeviceWrapperFixture {};

TEST_F(NandFlashIoDeviceTestTest, PassesOnTheBoardAndLeavesTheProductionBlockAlone)
{
    const std::string production = "5812-PCB\n";
    // Written before the address space starts, so the text is already in block 8 when the
    // self-test runs.
    ASSERT_TRUE(board().Nand().Program(8, 0, 0, static_cast<uint32_t>(production.size()),
                                       reinterpret_cast<const uint8_t*>(production.data())));
    ASSERT_EQ(rtos::Success, PJFSInit_StartAddressSpace());
    bool passed = false;
    ASSERT_TRUE(inTask([&] { passed = NandFlashIoDeviceTest(2).Test(); }, 600));
    EXPECT_TRUE(passed);
    EXPECT_NE(std::string::npos, console().find("NandflashTest: succeeded\n"));
    EXPECT_EQ(std::string::npos, console().find("NandflashTest: failed"));

    std::vector<uint8_t> page(2048);
    ASSERT_TRUE(board().Nand().Read(8, 0, 0, 2048, page.data()));
    // The page is longer than the text, so only its first bytes are compared.
    EXPECT_EQ(production, std::string(page.begin(), page.begin() + production.size()));
    // Below the raw area (blocks 0 to 7) nothing is written.
    for (uint32_t block = 0; block < 8; ++block) {
        ASSERT_TRUE(board().Nand().Read(block, 0, 0, 2048, page.data()));
        // A page of 0xFF is still erased; the first page of each of these blocks is checked.
        EXPECT_EQ(std::vector<uint8_t>(2048, 0xFF), page) << block;
    }
}

// The page device reports no result of a page write: the read-back finds it.
TEST_F(NandFlashIoDeviceTestTest, AFailingPageWriteEndsTheTestAtItsAddress)
{
    ASSERT_EQ(rtos::Success, PJFSInit_StartAddressSpace());
    // Set after the address space has started, so the failure is not in force during that start.
    board().Nand().FailPrograms(1);
    // Starts true, so the false expected below must come from the self-test.
    bool passed = true;
    ASSERT_TRUE(inTask([&] { passed = NandFlashIoDeviceTest(2).Test(); }, 600));
    EXPECT_FALSE(passed);
    EXPECT_NE(std::string::npos, console().find("NandflashTest: failed - the large range reads back wrong at 0x00120000\n"));
    EXPECT_EQ(std::string::npos, console().find("NandflashTest: succeeded"));
}

}  // namespace
