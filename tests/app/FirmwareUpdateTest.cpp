// A firmware update from a USB stick through the whole start-up: the stick is
// mounted and its usable banks listed by the running tasks, the chosen bank is
// copied, installed and the controller reset.
#include <filesystem>

#include "platform/Emulation.h"
#include "sim/usb/UsbSticks.h"
#include "storage/firmware/AutomountTask.h"
#include "storage/firmware/FirmwareReceiveControl.h"
#include "storage/firmware/FirmwareUtil.h"
#include "tests/app/ApplicationFixture.h"
#include "tools/firmware/FirmwareFiles.h"

namespace {

using firmware_files::Bytes;

class FirmwareUpdateTest : public ApplicationFixture {
protected:
    static Bytes Bank(const std::string& project, uint32_t revision, const std::string& tag)
    {
        const std::string descriptor = firmware_files::Descriptor(project, "2.0.A", "PUBLIC", revision);
        Bytes elf(4000, 0x5A);
        const std::string head = "\x7f" "ELF" + tag;
        std::copy(head.begin(), head.end(), elf.begin());
        return firmware_files::BuildBank({{"./ProjectDescriptorFile.xml", Bytes(descriptor.begin(), descriptor.end())},
                                          {"./bin/", {}},
                                          {"./bin/" + project + ".bin", firmware_files::BuildImage(elf)},
                                          {"./release.txt", Bytes(tag.begin(), tag.end())}});
    }
    void putOnStick(const std::string& name, const Bytes& bank)
    {
        const std::string folder = stateDirectory_ + "/usb/stick/0";
        std::filesystem::create_directories(folder);
        firmware_files::WriteFile(folder + "/" + name, bank);
    }
    std::vector<std::string> listedBanks()
    {
        std::vector<BankVersionRecord> records;
        bool done = false;
        spawn("display", 127, [&] {
            AutomountTask::GetInstance()->GetBankFiles(records);
            done = true;
        });
        runUntil([&] { return done; }, now() + 5);
        std::vector<std::string> paths;
        for (const BankVersionRecord& record : records) paths.push_back(record.path);
        std::sort(paths.begin(), paths.end());
        return paths;
    }
};

TEST_F(FirmwareUpdateTest, AStickBankIsListedInstalledAndTheControllerResets)
{
    sim::UsbSticks::Watch();
    bootApplication();
    runUntil(70.0);
    putOnStick("good.bank", Bank("5812_WASH_AP", 140, "good"));
    putOnStick("foreign.bank", Bank("5806_PROFILE_AP", 700, "foreign"));
    putOnStick("old.bank", Bank("5812_WASH_AP", 90, "old"));
    runFor(3);
    EXPECT_EQ(listedBanks(), (std::vector<std::string>{"/usb/1/0/0/foreign.bank", "/usb/1/0/0/good.bank"}));
    EXPECT_FALSE(FirmwareReceiveControl::IsEnabled());

    spawn("display", 127, [] { FirmwareUtil::StartUpdate("/usb/1/0/0/good.bank", true); });
    runUntil([] { return rtos::emulation::ResetRequested(); }, now() + 120);
    ASSERT_TRUE(rtos::emulation::ResetRequested());
    Bytes release;
    ASSERT_TRUE(firmware_files::ReadFile(stateDirectory_ + "/flash/vol0/data/app/release.txt", release));
    EXPECT_EQ(std::string(release.begin(), release.end()), "good");
    EXPECT_NE(console().find("FileBankManager::StoreApplicatinBinaryInNandflash()"), std::string::npos);
}

}  // namespace
