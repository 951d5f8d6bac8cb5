// A power cut at every file-server call of an installation: a child process installs
// a bank and dies at its N-th call, before that call does anything; a second child
// powers up as the controller does (the application's own start-up) and must find
// "app" whole as the old or the new folder, and exactly one verified image, the one
// that folder carries. There is no rescue package to fall back on. NAND and flash
// contents live on disk and outlive each child.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/FileServer.h"
#include "sim/Board.h"
#include "storage/files/KDFile.h"
#include "storage/firmware/FileBankManager.h"
#include "tests/app/ApplicationFixture.h"
#include "tools/firmware/FirmwareFiles.h"

namespace {

using firmware_files::Bytes;
using Folder = std::map<std::string, std::string>;  // relative path -> content ("" for folders)

class InstallationPowerCutTest : public ApplicationFixture {
protected:
    static std::vector<firmware_files::BankItem> Items(const std::string& tag, uint32_t revision)
    {
        const std::string descriptor = firmware_files::Descriptor("5812_WASH_AP", "1.4.B", "PUBLIC", revision);
        Bytes elf(3000);
        for (size_t i = 0; i < elf.size(); ++i) elf[i] = static_cast<uint8_t>(i * 7 + tag.size());
        const std::string head = "\x7f" "ELF" + tag;
        std::copy(head.begin(), head.end(), elf.begin());
        return {{"./ProjectDescriptorFile.xml", Bytes(descriptor.begin(), descriptor.end())},
                {"./bin/", {}},
                {"./bin/5812_WASH_AP.bin", firmware_files::BuildImage(elf)},
                {"./data.txt", Bytes(tag.begin(), tag.end())}};
    }
    static Folder FolderOf(const std::vector<firmware_files::BankItem>& items)
    {
        Folder folder;
        for (const auto& item : items) {
            std::string path = item.entry.substr(2);
            if (path.back() == '/') path.pop_back();
            folder[path] = std::string(item.data.begin(), item.data.end());
        }
        return folder;
    }
    std::string flash(const std::string& relative) const { return stateDirectory_ + "/flash/vol0/" + relative; }
    Folder app() const
    {
        Folder folder;
        const std::filesystem::path root = flash("data/app");
        if (!std::filesystem::is_directory(root)) return folder;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            Bytes bytes;
            if (entry.is_regular_file()) firmware_files::ReadFile(entry.path().string(), bytes);
            folder[std::filesystem::relative(entry.path(), root).string()] = std::string(bytes.begin(), bytes.end());
        }
        return folder;
    }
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
    Bytes chip(uint32_t address, uint32_t length)
    {
        Bytes bytes(length);
        for (uint32_t done = 0; done < length;) {
            const uint32_t at = address + done;
            const uint32_t piece = std::min(length - done, 2048 - (at & 2047));
            sim::TheBoard().Nand().Read(at >> 17, (at >> 11) & 63, at & 2047, piece, bytes.data() + done);
            done += piece;
        }
        return bytes;
    }
    // The next start; 0 when it finds one of the two folders and only its image.
    int powerUp(const Folder& before, const Folder& installed)
    {
        bootApplication();
        runUntil([&] { return console().find("FileBank2Handler::Startup() - ") != std::string::npos; }, now() + 60);
        int32_t verified[2] = {-1, -1};
        inTask([&] {
            verified[0] = FileBankManager().CheckImage(FileBankManager::Slot1);
            verified[1] = FileBankManager().CheckImage(FileBankManager::Slot2);
        });
        const Folder now = app();
        const bool whole = now == before || now == installed;
        const bool folders = !std::filesystem::exists(flash("data/newapp")) &&
                             !std::filesystem::exists(flash("data/oldapp"));
        const std::string image = now.count("bin/5812_WASH_AP.bin") ? now.at("bin/5812_WASH_AP.bin") : "";
        const uint32_t slot = verified[0] == 0 ? FileBankManager::Slot1 : FileBankManager::Slot2;
        const bool one = (verified[0] == 0) != (verified[1] == 0);
        const Bytes stored = chip(slot, static_cast<uint32_t>(image.size()));
        const bool matches = !image.empty() && std::string(stored.begin(), stored.end()) == image;
        if (whole && folders && one && matches) return 0;
        std::fprintf(stderr, "app %s, newapp/oldapp left %d, slots verified %d %d, image of app stored %d\n",
                     whole ? "whole" : "mixed or missing", !folders, verified[0], verified[1], matches);
        return 1;
    }
    std::string countFile() const { return stateDirectory_ + "/calls"; }
    // The flash volume online and the bank installed, as a running controller left it.
    void installed(const std::vector<firmware_files::BankItem>& items)
    {
        ASSERT_TRUE(inTask([] { KDFile::WaitForFileSystemInit(); }));
        std::filesystem::create_directories(flash("data/banks"));
        firmware_files::WriteFile(flash("data/banks/installed.bank"), firmware_files::BuildBank(items));
        ASSERT_TRUE(inTask([] {
            FileBankManager manager;
            manager.Init();
            ASSERT_EQ(manager.InstallBank("installed.bank"), 0);
        })) << console();
    }
};

// Power lost between the two renames: "app" is gone, "oldapp" and a whole "newapp"
// are left. The start puts "app" back before it checks the images.
TEST_F(InstallationPowerCutTest, AStartAfterACutBetweenTheRenamesHasItsApplicationFolder)
{
    const auto items = Items("kept", 120);
    installed(items);
    std::filesystem::copy(flash("data/app"), flash("data/newapp"), std::filesystem::copy_options::recursive);
    std::filesystem::rename(flash("data/app"), flash("data/oldapp"));
    clearConsole();

    bootApplication();
    runUntil([&] { return console().find("FileBank2Handler::Startup() - ") != std::string::npos; }, now() + 60);
    EXPECT_NE(console().find("FileBank2Handler::Startup() - application image 1 is valid"), std::string::npos)
        << console();
    EXPECT_EQ(app(), FolderOf(items));
    EXPECT_FALSE(std::filesystem::exists(flash("data/oldapp")));
    EXPECT_FALSE(std::filesystem::exists(flash("data/newapp")));
}

TEST_F(InstallationPowerCutTest, EveryCutLeavesOneFolderAndItsImage)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    const auto first = Items("first", 120);
    const auto next = Items("next", 121);
    installed(first);
    firmware_files::WriteFile(flash("data/banks/first.bank"), firmware_files::BuildBank(first));
    firmware_files::WriteFile(flash("data/banks/next.bank"), firmware_files::BuildBank(next));

    EXPECT_EXIT((installCutAt(0, "next.bank"), std::_Exit(0)), ::testing::ExitedWithCode(0), "");
    Bytes count;
    ASSERT_TRUE(firmware_files::ReadFile(countFile(), count));
    int total = 0;
    std::memcpy(&total, count.data(), sizeof total);
    ASSERT_GT(total, 50);

    // Each cut starts from what the previous power-up left.
    for (int cut = 1; cut <= total; ++cut) {
        SCOPED_TRACE("cut at call " + std::to_string(cut) + " of " + std::to_string(total));
        const bool odd = (cut & 1) != 0;
        const Folder before = app();
        EXPECT_EXIT((installCutAt(cut, odd ? "first.bank" : "next.bank"), std::_Exit(0)),
                    ::testing::ExitedWithCode(0), "");
        EXPECT_EXIT(std::_Exit(powerUp(before, FolderOf(odd ? first : next))), ::testing::ExitedWithCode(0),
                    "");
        if (HasFailure()) break;
    }
}

}  // namespace
