// Entries written by a driver survive a restart of the program: the first run writes
// them through the image into the node's EEPROM file, the second run (a new process
// over the same state folder, see eeprom_restart.sh) loads and reads them back. Both
// tests skip unless EEPROM_RESTART_STATE names the folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/modules/can/NodeFixture.h"

namespace {

class EepromRestartTest : public NodeFixture {
protected:
    void SetUp() override
    {
        const char* folder = std::getenv("EEPROM_RESTART_STATE");
        if (folder == nullptr) GTEST_SKIP() << "run by eeprom_restart.sh";
        // The board over a fixed folder that outlives the test.
        state_ = folder;
        std::filesystem::create_directories(state_);
        rtos::host::SetStateDirectory(state_);
        VirtualTimeFixture::SetUp();
        sim::ResetBoard();
        ASSERT_EQ(can_init(), 0);
        bus_ = KDBus::GetInstance();
        bus_->start(KDBus::Priority, KDBus::StackBytes);
        fit("wash");
        createNodes();
        runUntil([&] { return !image()->Poll(); }, 30.0);
        ASSERT_FALSE(image()->Poll());
    }
    void TearDown() override { VirtualTimeFixture::TearDown(); }

    TResource_Eeprom* image() { return node(0xC100000)->InternalEeprom(); }
};

const uint8_t Written[7] = {0x00, 0x11, 0xFE, 0x7F, 0x80, 0xFF, 0x01};

TEST_F(EepromRestartTest, FirstRunWrites)
{
    ASSERT_TRUE(inTask([&] {
        image()->WriteEntry(0xA01, Written, 7, false);
        image()->WriteEntry(0xA02, Written, 1, true);
        image()->writeRequested = 1;
    }));
    runUntil([&] { return !image()->Poll(); }, now() + 30.0);
    EXPECT_TRUE(image()->IsValid());
}

TEST_F(EepromRestartTest, SecondRunReadsBack)
{
    uint8_t entry[7] = {};
    int32_t length = 0;
    uint8_t single[1] = {};
    ASSERT_TRUE(inTask([&] {
        EXPECT_TRUE(image()->ReadEntry(0xA01, entry, &length, 7, false));
        EXPECT_TRUE(image()->ReadEntry(0xA02, single, nullptr, 1, false));
    }));
    EXPECT_EQ(length, 7);
    EXPECT_EQ(std::vector<uint8_t>(entry, entry + 7), std::vector<uint8_t>(Written, Written + 7));
    EXPECT_EQ(single[0], 0x00);
    EXPECT_EQ(image()->PartNumber()->Value(), 73916119u);
}

}  // namespace
