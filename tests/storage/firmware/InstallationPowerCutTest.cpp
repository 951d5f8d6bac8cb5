// A power cut at any point of an installation: a child process installs a bank and
// dies at its N-th file-server call, before that call does anything; a second
// child starts as the next power-up does (image check, folder repairs) and must
// find a verified image and an application folder, with no rescue package to fall
// back on. NAND and flash contents live on disk and outlive each child.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "storage/firmware/FileBank2Handler.h"
#include "storage/firmware/FileBankManager.h"
#include "tests/storage/firmware/FirmwareFixture.h"

namespace {

class InstallationPowerCutTest : public FirmwareFixture {
protected:
    // Installs the bank, cut at file-server call number cut (never for 0); writes the
    // number of calls made to the count file.
    void installCutAt(int cut, const std::string& bank)
    {
        int calls = 0;
        rtos::fs::SetFaultHook([&](rtos::fs::Call, const char*) {
            if (++calls == cut) std::_Exit(0);
            return 0;
        });
        inTask([&] {
            FileBankManager manager;
            manager.Init();
            manager.InstallBank(bank);
        }, 600);
        rtos::fs::SetFaultHook(nullptr);
        firmware_files::WriteFile(countFile(), Bytes(reinterpret_cast<uint8_t*>(&calls),
                                                     reinterpret_cast<uint8_t*>(&calls) + sizeof calls));
    }
    // The next start; 0 when it leaves firmware to run.
    int powerUp()
    {
        int32_t slot1 = -1;
        int32_t slot2 = -1;
        inTask([&] {
            auto handler = std::make_unique<FileBank2Handler>();
            handler->CheckImagesAndRescue();
            FileBankManager manager;
            manager.Init();
            slot1 = manager.CheckImage(FileBankManager::Slot1);
            slot2 = manager.CheckImage(FileBankManager::Slot2);
        }, 600);
        const bool firmware = slot1 == 0 || slot2 == 0;
        const bool folders = exists("data/app/ProjectDescriptorFile.xml") && !exists("data/newapp") &&
                             !exists("data/oldapp");
        std::fprintf(stderr, "slot1 %d slot2 %d token %d app %d\n", slot1, slot2, exists("data/app/rescue_token.txt"),
                     folders);
        return firmware && folders ? 0 : 1;
    }
    std::string countFile() const { return stateFolder() + "/calls"; }
};

TEST_F(InstallationPowerCutTest, EveryCutLeavesAVerifiedImage)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    putBank("first.bank", firmware_files::BuildBank(GoodItems("first")));
    putBank("next.bank", firmware_files::BuildBank(GoodItems("next", "5812_WASH_AP", 121)));
    ASSERT_TRUE(inTask([] {
        FileBankManager manager;
        manager.Init();
        ASSERT_EQ(manager.InstallBank("first.bank"), 0);
    }, 600));

    EXPECT_EXIT((installCutAt(0, "next.bank"), std::_Exit(0)), ::testing::ExitedWithCode(0), "");
    Bytes count;
    ASSERT_TRUE(firmware_files::ReadFile(countFile(), count));
    int total = 0;
    std::memcpy(&total, count.data(), sizeof total);
    ASSERT_GT(total, 100);

    // Every call near the start and the end (folder swap, image store), a sample of
    // the unpacking between; each cut starts from what the previous one left.
    const int stride = std::max(1, total / 120);
    for (int cut = 1; cut <= total; cut += (cut < 60 || total - cut < 150) ? 1 : stride) {
        SCOPED_TRACE("cut at call " + std::to_string(cut) + " of " + std::to_string(total));
        const std::string bank = (cut & 1) != 0 ? "first.bank" : "next.bank";
        EXPECT_EXIT((installCutAt(cut, bank), std::_Exit(0)), ::testing::ExitedWithCode(0), "");
        EXPECT_EXIT(std::_Exit(powerUp()), ::testing::ExitedWithCode(0), "");
        if (HasFailure()) break;
    }
}

}  // namespace
