/*
 * Follows the production data from a text block in NAND to its three outlets: the hardware ID
 * message, the printed summary and the stored RDM UID. Each test programs the block directly into
 * the simulated chip, or leaves it blank or bad, then runs Init in a task and reads the database
 * and the console. The UID is seeded only from a usable line and only while no initialised one is
 * stored, so the order of Init calls within a test matters.
 */
#include "storage/devices/NandFlashParams.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/bus/MsgDatabase.h"
#include "messages/StatMsgs.h"
#include "messages/StorMsgs.h"
#include "tests/storage/DeviceWrapperFixture.h"

namespace {

class NandFlashParamsTest : public DeviceWrapperFixture {
protected:
    void SetUp() override
    {
        DeviceWrapperFixture::SetUp();
        TheDatabase.enableStore(true);
    }

    // Production writes the block at 0x100000: block 8, page 0.
    void writeBlock(const std::string& text)
    {
        std::string block = text;
        // The text is padded with zeros to a full page, so what follows the last line is not the
        // 0xFF of erased flash.
        block.resize(2048, '\0');
        ASSERT_TRUE(board().Nand().Program(8, 0, 0, 2048, reinterpret_cast<const uint8_t*>(block.data())));
    }

    int32_t init()
    {
        int32_t result = -1;
        // A new object is used for each call, so what a second Init knows of the first comes from
        // the database and the chip.
        EXPECT_TRUE(inTask([&] { result = NandFlashParams().Init(); }));
        return result;
    }

    static RdmUidStorMsg latestUid()
    {
        RdmUidStorMsg uid;
        // The return value is ignored on purpose of the callers: with nothing seeded they check
        // the default UID that the message holds.
        TheDatabase.getLatest(uid);
        return uid;
    }
};

TEST_F(NandFlashParamsTest, ProductionBlockIsPublishedPrintedAndSeedsTheUid)
{
    writeBlock("1234567890\nB\n6B51ABCD0001\n0123456789\n2025-03-04 05:06:07\n");
    EXPECT_EQ(0, init());
    HardwareIdStatMsg id;
    ASSERT_EQ(0, TheDatabase.getLatest(id));
    EXPECT_EQ(0x6B51, id.m_rdmManufacturerUid);
    // The twelve digits are split after the fourth: 6B51 is the manufacturer and ABCD0001 the
    // device.
    EXPECT_EQ(0xABCD0001u, id.m_rdmDeviceUid);
    EXPECT_STREQ("0123456789", id.m_pcbSerial);
    EXPECT_STREQ("1234567890", id.m_partNumber);
    EXPECT_EQ('B', id.m_partRevision);
    EXPECT_STREQ("2025-03-04 05:06:07", id.m_productionDatetime);
    const std::string stars(58, '*');
    // The summary says the UID is not initialized even though this same Init seeds it, because the
    // text is printed from the state before seeding. The second Init no longer prints that line.
    EXPECT_NE(std::string::npos, console().find(stars + "\n"
                                                "RDM MANUFACTURER UID: 6B51\n"
                                                "RDM DEVICE UID      : ABCD0001\n"
                                                "PCB SERIAL          : 0123456789\n"
                                                "PART NUMBER         : 1234567890\n"
                                                "PART REVISION       : B\n"
                                                "PRODUCTION DATE/TIME: 2025-03-04 05:06:07\n" +
                                                stars + "\n"
                                                "RDM UID: Not initialized!!!\n"));
    RdmUidStorMsg uid = latestUid();
    EXPECT_TRUE(uid.isInitialized());
    EXPECT_STREQ("6B51ABCD0001", uid.RdmUid);

    // Seeded once: a stored, initialised UID is never overwritten from the block.
    board().Nand().Erase(8);
    writeBlock("P\nB\n6B5100000002\n0123456789\n2025-03-04 05:06:07\n");
    clearConsole();
    EXPECT_EQ(0, init());
    EXPECT_STREQ("6B51ABCD0001", latestUid().RdmUid);
    EXPECT_EQ(std::string::npos, console().find("Not initialized"));
}

TEST_F(NandFlashParamsTest, BadUidLineKeepsTheFieldsAndSeedsNothing)
{
    // The UID line has 13 digits, one too many. The lines after it are still read and Init still
    // gives 0, while a block with no usable line at all gives 1.
    writeBlock("P\nB\n6B51ABCD00011\n0123456789\n2025-03-04 05:06:07\n");
    EXPECT_EQ(0, init());
    HardwareIdStatMsg id;
    ASSERT_EQ(0, TheDatabase.getLatest(id));
    EXPECT_EQ(0x6B51, id.m_rdmManufacturerUid);  // the defaults stay
    EXPECT_EQ(0x1000u, id.m_rdmDeviceUid);
    EXPECT_STREQ("P", id.m_partNumber);
    EXPECT_NE(std::string::npos, console().find("Failed to get rdm uid from nandflash pcb info\n"));
    EXPECT_FALSE(latestUid().isInitialized());
    // The stored default and the message's default are separate values: this one ends in 00010000,
    // while the message has 0x1000 as its device UID.
    EXPECT_STREQ("6B5100010000", latestUid().RdmUid);
}

TEST_F(NandFlashParamsTest, BlankNandIsNotValidAndStoresNoUid)
{
    EXPECT_EQ(1, init());
    for (const char* line : {"part number", "part revision", "rdm uid", "pcb serial", "date/time"}) {
        EXPECT_NE(std::string::npos, console().find(std::string("Failed to get ") + line + " from nandflash pcb info\n"));
    }
    HardwareIdStatMsg id;
    EXPECT_EQ(0, TheDatabase.getLatest(id));  // posted anyway, with the values it had
    EXPECT_FALSE(latestUid().isInitialized());
}

// Every block from the production block to the end of the raw area reads bad: the
// read stops at the end of the area and reports it, and the caller goes on.
TEST_F(NandFlashParamsTest, RawAreaOfBadBlocksFailsTheLoad)
{
    for (uint32_t block = 8; block <= 511; ++block) board().Nand().MarkBad(block);
    EXPECT_NE(0, init());
    EXPECT_NE(std::string::npos, console().find("NandFlashParams::Load() failed to read from nand flash\n"));
    EXPECT_FALSE(latestUid().isInitialized());
}

TEST_F(NandFlashParamsTest, UidOfAllZerosOrAllOnesIsNotSeeded)
{
    // These lines are well-formed hex and Init succeeds, so the refusal depends on the value.
    // Lower-case digits must count as all ones too.
    for (const char* line : {"000000000000", "FFFFFFFFFFFF", "ffffffffffff"}) {
        SCOPED_TRACE(line);
        board().Nand().Erase(8);
        writeBlock(std::string("P\nB\n") + line + "\n0123456789\n2025-03-04 05:06:07\n");
        EXPECT_EQ(0, init());
        EXPECT_FALSE(latestUid().isInitialized());
        EXPECT_STREQ("6B5100010000", latestUid().RdmUid);
    }
}

}  // namespace
