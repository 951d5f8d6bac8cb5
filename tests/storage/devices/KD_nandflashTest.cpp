/*
 * Exercises the NAND wrapper against the simulated chip: addressed transfers that step over bad
 * blocks, erasing, single page commands and loading a whole file. A transfer sets its position
 * with BeginAccess, which also sets a limit, or with SetAddress, then reads or writes, and closes
 * with EndAccess. Results are checked behind the wrapper's back by reading the chip's pages
 * directly and counting its programs and erases. Text sent to the CAN channel is caught by a sink
 * that the fixture installs before each test and removes afterwards.
 */
#include "storage/devices/KD_nandflash.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "framework/util/CanTextChannel.h"
#include "platform/FileServer.h"

#include "tests/storage/DeviceWrapperFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
// One erase block: 64 pages of 2048 bytes, so an address shifted right by 17 gives the block
// number.
constexpr uint32_t Block = 0x20000;

Bytes Pattern(size_t length, uint8_t seed)
{
    Bytes bytes(length);
    // i * 31 repeats every 256 bytes and would make all pages alike. Adding i / 2048 shifts the
    // values from page to page, so a page that is swapped, repeated or skipped shows up in the
    // comparison.
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + seed + i / 2048);
    return bytes;
}

// It lives outside the fixture because the sink is a plain function with no object to write to. It
// therefore outlasts a test, and SetUp has to clear it.
std::string canText;

// The lines meant for the CAN text channel, as the bus service would take them.
int32_t RecordCanText(const char* text)
{
    canText += text;
    canText += '\n';
    return 0;
}

class KD_nandflashTest : public DeviceWrapperFixture {
protected:
    void SetUp() override
    {
        DeviceWrapperFixture::SetUp();
        canText.clear();
        SetCanTextSink(RecordCanText);
    }

    void TearDown() override
    {
        SetCanTextSink(nullptr);
        DeviceWrapperFixture::TearDown();
    }

    Bytes chip(uint32_t address, uint32_t length)
    {
        Bytes bytes;
        Bytes page(2048);
        // Whole pages are read and the result is cut to length, so the address must be the start
        // of a page; the offset within a page is not taken into account. Bad blocks are read like
        // the others, which lets a test look at what they hold.
        for (uint32_t at = address; at < address + length; at += 2048) {
            EXPECT_TRUE(board().Nand().Read(at >> 17, (at >> 11) & 63, 0, 2048, page.data()));
            bytes.insert(bytes.end(), page.begin(), page.end());
        }
        bytes.resize(length);
        return bytes;
    }
};

TEST_F(KD_nandflashTest, SplitAddress)
{
    uint32_t block, page, offset;
    // 0x1023456 is block 0x81 (0x1020000) with 0x3456 left over, which is page 6 (0x3000) and
    // offset 0x456.
    KD_nandflash::SplitAddress(0x1023456, &block, &page, &offset);
    EXPECT_EQ(block, 0x81u);
    EXPECT_EQ(page, 6u);
    EXPECT_EQ(offset, 0x456u);
}

TEST_F(KD_nandflashTest, LongWriteSkipsABadBlockAndReadsBackEqual)
{
    const uint32_t start = 0x800000;  // block 64
    board().Nand().MarkBad(65);
    const Bytes data = Pattern(300 * 1024, 3);
    Bytes back(data.size());
    ASSERT_TRUE(inTask([&] {
        KD_nandflash nand("KD_nandflash");
        // The end address is exclusive and the range includes bad block 65, which the erase must
        // pass over with its mark intact.
        ASSERT_EQ(nand.Erase(start, start + 8 * Block), 0);
        nand.BeginAccess(start, start + 8 * Block, static_cast<uint32_t>(data.size()));
        EXPECT_EQ(nand.Write(data.data(), static_cast<uint32_t>(data.size())), 0);
        // The 150 pages fill block 64, skip 65, fill 66 and end 22 pages into 67. The current
        // address therefore runs one block further than the number of bytes written.
        EXPECT_EQ(nand.CurrentAddress(), start + Block + data.size());
        nand.EndAccess();
        nand.SetAddress(start);
        EXPECT_EQ(nand.Read(back.data(), static_cast<uint32_t>(back.size())), 0);
        nand.EndAccess();
    }));
    EXPECT_EQ(back, data);
    EXPECT_EQ(chip(start, Block), Bytes(data.begin(), data.begin() + Block));
    EXPECT_EQ(chip(start + 2 * Block, 4096), Bytes(data.begin() + Block, data.begin() + Block + 4096));
    EXPECT_TRUE(board().Nand().IsBad(65));
}

TEST_F(KD_nandflashTest, WriteOneByteOverTheLimitIsRefusedUntouched)
{
    const uint32_t start = 0x100000;
    const Bytes data = Pattern(4097, 1);
    ASSERT_TRUE(inTask([&] {
        KD_nandflash nand("KD_nandflash");
        // BeginAccess takes a length that doesn't fit its limit without complaint here; the
        // refusal comes from Write.
        nand.BeginAccess(start, start + 4096, 4097);
        EXPECT_EQ(nand.Write(data.data(), 4097), 1);
        nand.EndAccess();
        nand.BeginAccess(start, start + 4096, 4096);
        EXPECT_EQ(nand.Write(data.data(), 4096), 0);
        nand.EndAccess();
    }));
    // Two programs are just the two pages of the second write, so the refused one did not program
    // even the part that would have fitted.
    EXPECT_EQ(board().Nand().Programs(), 2);
    EXPECT_EQ(chip(start, 4096), Bytes(data.begin(), data.begin() + 4096));
}

TEST_F(KD_nandflashTest, SkippedBadBlockCannotCarryAWritePastTheLimit)
{
    const uint32_t start = 0x1000000;  // block 128; 129 is bad
    board().Nand().MarkBad(129);
    const Bytes data = Pattern(2 * Block, 7);
    ASSERT_TRUE(inTask([&] {
        KD_nandflash nand("KD_nandflash");
        nand.BeginAccess(start, start + 2 * Block, 2 * Block);
        // The length alone fits the two-block area. With 129 skipped, the second half would land
        // in block 130, beyond the limit, so the limit has to be checked against the real address
        // and not against the byte count.
        EXPECT_EQ(nand.Write(data.data(), 2 * Block), 1);
        nand.EndAccess();
    }));
    EXPECT_EQ(chip(start + 2 * Block, 2048), Bytes(2048, 0xFF));
}

TEST_F(KD_nandflashTest, PagesPersistAcrossARestart)
{
    const Bytes data = Pattern(5000, 9);
    ASSERT_TRUE(inTask([&] {
        KD_nandflash nand("KD_nandflash");
        // 5000 bytes are two full pages and 904 bytes of a third, so the restart is also tested
        // with a page that is only partly used.
        nand.BeginAccess(0x100000, 0x120000, 5000);
        EXPECT_EQ(nand.Write(data.data(), 5000), 0);
        nand.EndAccess();
    }));
    restartBoard();
    Bytes back(5000);
    ASSERT_TRUE(inTask([&] {
        KD_nandflash nand("KD_nandflash");
        nand.SetAddress(0x100000);
        EXPECT_EQ(nand.Read(back.data(), 5000), 0);
        nand.EndAccess();
    }));
    EXPECT_EQ(back, data);
}

TEST_F(KD_nandflashTest, EraseNeedsAlignedEndsAndSkipsBadBlocks)
{
    const uint8_t zero[1] = {0};
    for (uint32_t block : {200u, 201u, 202u}) ASSERT_TRUE(board().Nand().Program(block, 3, 0, 1, zero));
    board().Nand().MarkBad(201);
    ASSERT_TRUE(inTask([&] {
        KD_nandflash nand("KD_nandflash");
        // An end that is not on a block boundary also gives 0 although nothing is erased, so the
        // erase count is what tells the two calls apart.
        EXPECT_EQ(nand.Erase(200 * Block, 203 * Block - 1), 0);
        EXPECT_EQ(board().Nand().Erases(), 0);
        EXPECT_EQ(nand.Erase(200 * Block, 203 * Block), 0);
    }));
    EXPECT_EQ(board().Nand().Erases(), 2);
    EXPECT_EQ(chip(200 * Block + 3 * 2048, 1), Bytes{0xFF});
    // The bad block still holds the zero programmed above, which proves it was skipped and not
    // merely left out of the count.
    EXPECT_EQ(chip(201 * Block + 3 * 2048, 1), Bytes{0x00});
    EXPECT_NE(canText.find("KD_nandflash::Erase: address=0x01900000\n"), std::string::npos);
}

TEST_F(KD_nandflashTest, BusyDeviceIsWaitedForNotTakenAsBad)
{
    bool bad = true;
    ASSERT_TRUE(inTask([&] {
        KD_nandflash nand("KD_nandflash");
        // A command the test leaves running keeps the device busy for 50 ms.
        board().Nand().SetStuckBusy(true);
        uint8_t byte = 0;
        EXPECT_EQ(nand.ReadPage(10, 0, 0, 1, &byte), 2);  // stays busy: given up after a second
        // The release has to come from a scheduled event, because this task is itself held inside
        // IsBlockBad while the device is busy.
        rtos::emulation::ScheduleEvent(rtos::emulation::TimeFromSeconds(rtos::emulation::NowSeconds() + 0.05),
                                       [] { sim::TheBoard().Nand().SetStuckBusy(false); });
        // The failed ReadPage shows that a busy device gives an error. IsBlockBad must wait the 50
        // ms out, since treating such an error as a bad mark would drop a good block.
        bad = nand.IsBlockBad(10);
    }));
    EXPECT_FALSE(bad);
}

// The raw area ends with block 511; a transfer that reaches past it, over bad blocks
// or from a start outside it, ends with an error instead of halting the task.
TEST_F(KD_nandflashTest, TransfersStopAtTheEndOfTheRawArea)
{
    const uint32_t lastBlock = 511 * Block;
    const Bytes data = Pattern(Block, 4);
    Bytes back(Block);
    for (uint32_t block = 500; block <= 510; ++block) board().Nand().MarkBad(block);
    // The results start at -1, which none of the calls is expected to give, so a call that was
    // never reached can't pass for a finished one.
    int32_t upToTheEnd = -1, pastTheEnd = -1, overBadBlocks = -1, belowTheArea = -1, erasePast = -1;
    ASSERT_TRUE(inTask([&] {
        KD_nandflash nand("KD_nandflash");
        nand.BeginAccess(lastBlock, 512 * Block, Block);
        EXPECT_EQ(nand.Write(data.data(), Block), 0);
        nand.EndAccess();
        nand.SetAddress(lastBlock);
        upToTheEnd = nand.Read(back.data(), Block);
        nand.EndAccess();
        // Starting one page into the last block, a full block of data needs one page more than the
        // area has.
        nand.SetAddress(lastBlock + 2048);
        pastTheEnd = nand.Read(back.data(), Block);
        nand.EndAccess();
        nand.SetAddress(500 * Block);  // bad up to 510: lands in 511, then passes it
        overBadBlocks = nand.Read(back.data(), 2 * Block);
        nand.EndAccess();
        // Block 7 ends at 0x100000, just below the first address that the other tests use.
        nand.SetAddress(7 * Block);
        belowTheArea = nand.Read(back.data(), 16);
        nand.EndAccess();
        // The range begins inside the area, so block 511 is erased before the error for 512 is
        // given. A failed Erase may therefore have done part of its work.
        erasePast = nand.Erase(511 * Block, 513 * Block);
    }));
    EXPECT_EQ(upToTheEnd, 0);
    EXPECT_EQ(pastTheEnd, 3);
    EXPECT_EQ(overBadBlocks, 3);
    EXPECT_EQ(belowTheArea, 3);
    EXPECT_EQ(erasePast, 3);
    EXPECT_EQ(chip(lastBlock, 16), Bytes(16, 0xFF));  // block 511 itself was erased
}

TEST_F(KD_nandflashTest, PageCommandsOfTheRawArea)
{
    const Bytes data = Pattern(2048, 5);
    Bytes back(100);
    ASSERT_TRUE(inTask([&] {
        KD_nandflash nand("KD_nandflash");
        EXPECT_EQ(nand.WritePage(300, 63, 0, 2048, data.data()), 0);
        // The offset of 1948 plus 100 bytes reaches exactly the end of the 2048-byte page, the
        // furthest a read within one page can go.
        EXPECT_EQ(nand.ReadPage(300, 63, 1948, 100, back.data()), 0);
        EXPECT_FALSE(nand.IsBlockBad(300));
        EXPECT_EQ(nand.EraseBlock(300), 0);
    }));
    EXPECT_EQ(back, Bytes(data.begin() + 1948, data.end()));
    EXPECT_EQ(chip(300 * Block + 63 * 2048, 16), Bytes(16, 0xFF));
}

}  // namespace

namespace {

std::vector<int32_t> progressSeen;
void RecordProgress(int32_t percent)
{
    progressSeen.push_back(percent);
}

class KD_nandflashFileTest : public KD_nandflashTest {
protected:
    void SetUp() override
    {
        KD_nandflashTest::SetUp();
        rtos::fs::StartFileServers(true);
        progressSeen.clear();
    }
    void putFile(const std::string& relative, const Bytes& data)
    {
        std::string host = stateFolder() + "/flash/vol0/" + relative;
        std::filesystem::create_directories(std::filesystem::path(host).parent_path());
        // The stream is a temporary and is closed at the end of this statement, so the data is on
        // the host's disk before a task opens the file.
        std::ofstream(host, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                    static_cast<std::streamsize>(data.size()));
    }
};

TEST_F(KD_nandflashFileTest, WholeFileLandsInFlashWithProgress)
{
    const Bytes data = Pattern(300 * 1024, 11);
    putFile("data/app.img", data);
    int32_t result = -7;
    ASSERT_TRUE(inTask([&] {
        KD_nandflash nand("KD_nandflash");
        result = nand.WriteFileToFlash("i:/vol0/data/app.img", 0x800000, 0xF00000, RecordProgress);
    }));
    EXPECT_EQ(result, 0);
    // Progress is the share written after each block, rounded down: 131072 of 307200 bytes is 42,
    // 262144 is 85, and the short last block brings 100. A closing 100 and then -1 follow, so a
    // receiver must expect 100 twice.
    EXPECT_EQ(progressSeen, (std::vector<int32_t>{0, 42, 85, 100, 100, -1}));
    EXPECT_EQ(chip(0x800000, static_cast<uint32_t>(data.size())), data);
    EXPECT_NE(canText.find("bytes written = 0x00040000\n"), std::string::npos);
    EXPECT_EQ(console().find("bytes written"), std::string::npos);
}

TEST_F(KD_nandflashFileTest, MissingFileWritesNothing)
{
    struct Case {
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {"missing folder", "i:/vol0/nofolder/none.img"},
        {"missing file in an existing folder", "i:/vol0/data/none.img"},
    };
    // Creates the data folder, without which the second case would be the same as the first.
    putFile("data/other.img", Pattern(16, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        progressSeen.clear();
        clearConsole();
        int32_t result = 0;
        ASSERT_TRUE(inTask([&] {
            KD_nandflash nand("KD_nandflash");
            result = nand.WriteFileToFlash(c.path, 0x800000, 0xF00000, RecordProgress);
        }));
        EXPECT_NE(result, 0);
        // A failed open still reports 100 before the closing -1, so progress alone can't be taken
        // as success; the result has to be checked.
        EXPECT_EQ(progressSeen, (std::vector<int32_t>{0, 100, -1}));
        EXPECT_EQ(board().Nand().Programs(), 0);
        EXPECT_NE(console().find("KD_nandflash::WriteFileToFlash() error opening file"), std::string::npos);
        // Opening with a mode that creates files would leave an empty none.img behind, so the load
        // must not do that to its source.
        EXPECT_FALSE(std::filesystem::exists(stateFolder() + "/flash/vol0/data/none.img"));
    }
}

TEST_F(KD_nandflashFileTest, FileLargerThanItsAreaStopsAtTheLimit)
{
    putFile("big.img", Pattern(3 * 0x20000, 2));
    int32_t result = 0;
    ASSERT_TRUE(inTask([&] {
        KD_nandflash nand("KD_nandflash");
        result = nand.WriteFileToFlash("i:/vol0/big.img", 0x800000, 0x840000, RecordProgress);
    }));
    EXPECT_EQ(result, 1);
    // Two of the three blocks fit, giving 33 and 66, and the third is refused. Unlike a missing
    // file, this failure goes to -1 without a 100. The message counts blocks from 0, so block 2 is
    // the third.
    EXPECT_EQ(progressSeen, (std::vector<int32_t>{0, 33, 66, -1}));
    EXPECT_NE(console().find("KD_nandflash::WriteFileToFlash() failed to write block 2"), std::string::npos);
}

}  // namespace
