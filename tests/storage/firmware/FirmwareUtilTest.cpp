/*
 * Drives a firmware update from the request to the restart and checks what it leaves behind. The
 * fixture starts the copy task and the update task, logs their status messages as short text
 * lines, and plants a settings file and an old application as markers. A test supplies a bank on a
 * simulated stick or in the bank folder, calls update(), and then looks at the reset request, the
 * message log, the flash files, the console and the error list. Successful and failed updates
 * differ in which markers and bank files survive.
 */
#include "storage/firmware/FirmwareUtil.h"

#include <gtest/gtest.h>

#include "framework/errors/ErrorList.h"
#include "messages/StatMsgs.h"
#include "platform/Emulation.h"
#include "storage/files/KDFile.h"
#include "storage/firmware/CopyFileManagerTask.h"
#include "tests/storage/firmware/FirmwareFixture.h"

namespace {

class FirmwareUtilTest : public FirmwareFixture {
protected:
    void SetUp() override
    {
        FirmwareFixture::SetUp();
        // The watches are set before the tasks start, so that messages sent during their start are
        // logged too.
        log_.watch<UsbStatMsg>([](const UsbStatMsg& msg) { return "usb " + std::to_string(msg.m_event); });
        log_.watch<UiInfoCtrlMsg>([](const UiInfoCtrlMsg& msg) { return "uploading " + std::to_string(msg.m_FwUploading); });
        put("data/out/confmsgs.txt", std::string("settings"));
        put("data/app/old.txt", std::string("old app"));
        ASSERT_TRUE(inTask([] {
            CopyFileManagerTask::GetInstance()->start(127, 4096);
            FirmwareUtil::GetInstance()->start(126, 4096);
        }));
        // Lets both tasks get going before a test sends its request.
        runFor(0.1);
    }
    // A stick with one partition, mounted where the automounter would mount it.
    void plugStick(const Bytes& bank)
    {
        // The host folder behind "stick:0". Once mounted, the file written here appears as
        // /usb/1/0/0/update.bank.
        const std::string folder = stateFolder() + "/usb/stick/0";
        std::filesystem::create_directories(folder);
        firmware_files::WriteFile(folder + "/update.bank", bank);
        ASSERT_TRUE(inTask([] {
            // Parents come first, since each call adds one level and the mount point must exist
            // before mounting.
            for (const char* path : {"/usb", "/usb/1", "/usb/1/0", "/usb/1/0/0"}) KDFile::MakeFolder(path);
            ASSERT_EQ(rtos::fs::Mount("msdos", "/usb/1/0/0", 0, "-l", "stick:0"), 0);
        }));
    }
    std::vector<std::string> usbEvents() const
    {
        std::vector<std::string> events;
        for (const std::string& line : log_.lines) {
            // Leaves out the "uploading" lines, so tests can compare the stick events and their
            // order exactly.
            if (line.rfind("usb", 0) == 0) events.push_back(line);
        }
        return events;
    }
    void update(const char* path, bool matches)
    {
        ASSERT_TRUE(inTask([&] { FirmwareUtil::StartUpdate(path, matches); }));
        // Waits at most 120 seconds of emulated time for the restart. Running into that limit is
        // no failure here, because some tests expect no restart; each test checks ResetRequested()
        // itself.
        runUntil([] { return rtos::emulation::ResetRequested(); }, now() + 120);
    }
    PostLog log_;
};

TEST_F(FirmwareUtilTest, ABankFromAStickIsCopiedInstalledAndTheControllerRestarts)
{
    plugStick(firmware_files::BuildBank(GoodItems("stick")));
    const double start = now();
    update("/usb/1/0/0/update.bank", true);
    EXPECT_TRUE(rtos::emulation::ResetRequested());
    // The restart must not come at once: at least 3 seconds pass after the request.
    EXPECT_GE(now() - start, 3.0);
    EXPECT_EQ(usbEvents(), (std::vector<std::string>{"usb 4", "usb 5"}));
    EXPECT_FALSE(exists("data/banks/update.bank"));
    // GoodItems ends data.txt with the tag's first letter, so "data-s" proves that the files came
    // from the "stick" bank.
    EXPECT_EQ(text("data/app/data.txt"), "data-s");
    EXPECT_EQ(text("data/out/confmsgs.txt"), "settings");
    EXPECT_EQ(log_.lines.back(), "uploading 0");
    EXPECT_TRUE(signatureAt(FileBankManager::Slot1));
}

TEST_F(FirmwareUtilTest, ABankOfAnotherFixtureDropsTheConfiguration)
{
    plugStick(firmware_files::BuildBank(GoodItems("other", "5806_PROFILE_AP", 700)));
    // Passing false for the match is what makes the settings file go; the first test passes true
    // and keeps it.
    update("/usb/1/0/0/update.bank", false);
    EXPECT_TRUE(rtos::emulation::ResetRequested());
    EXPECT_FALSE(exists("data/out/confmsgs.txt"));
    EXPECT_EQ(text("data/app/data.txt"), "data-o");
}

TEST_F(FirmwareUtilTest, ABankInTheBankFolderIsRemovedOnceInstalled)
{
    putBank("ready.bank", firmware_files::BuildBank(GoodItems("ready")));
    // A bare name refers to the bank folder, so no stick is needed.
    update("ready.bank", true);
    EXPECT_TRUE(rtos::emulation::ResetRequested());
    EXPECT_EQ(text("data/app/data.txt"), "data-r");
    EXPECT_FALSE(exists("data/banks/ready.bank"));
}

TEST_F(FirmwareUtilTest, ABadBankInTheBankFolderRaises13AndDoesNotRestart)
{
    Bytes bank = firmware_files::BuildBank(GoodItems());
    bank.erase(bank.end() - 16, bank.end());  // no checksum record
    putBank("bad.bank", bank);
    update("bad.bank", true);
    runFor(5);
    EXPECT_FALSE(rtos::emulation::ResetRequested());
    EXPECT_TRUE(ErrorList::IsErrorActive(13));
    // A successful update logs "usb 4" and then "usb 5"; here the second event must be missing.
    EXPECT_EQ(usbEvents(), (std::vector<std::string>{"usb 4"}));
    EXPECT_EQ(log_.lines.back(), "uploading 0");
    EXPECT_EQ(text("data/app/old.txt"), "old app");
    // Unlike an installed bank, a rejected one stays in the folder.
    EXPECT_TRUE(exists("data/banks/bad.bank"));
    EXPECT_NE(console().find("Update: bad.bank matches fixture ? 1"), std::string::npos);
}

TEST_F(FirmwareUtilTest, AMissingStickFileEndsTheRequest)
{
    // No stick is mounted in this test, so the copy fails before any installation and the old
    // application must remain.
    update("/usb/1/0/0/none.bank", true);
    runFor(5);
    EXPECT_FALSE(rtos::emulation::ResetRequested());
    EXPECT_NE(console().find("An error occured copying the bank file to i:/vol0/data/banks"), std::string::npos);
    EXPECT_EQ(log_.lines.back(), "uploading 0");
    EXPECT_EQ(text("data/app/old.txt"), "old app");
}

}  // namespace
