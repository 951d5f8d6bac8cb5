/*
 * Programs the two image slots and the rescue area of the simulated flash chip, runs
 * FileBank2Handler::Startup and looks at the files, the console and error 35. One valid slot is
 * enough to leave the rescue package alone. Without one, error 35 is raised and a sound package is
 * unpacked into the data folder, after which a token file stops later startups from unpacking it
 * again. An unsound package is refused as a whole, while a single bad entry is skipped.
 */
#include "storage/firmware/FileBank2Handler.h"

#include <gtest/gtest.h>

#include "framework/errors/ErrorList.h"
#include "storage/firmware/FileBankManager.h"
#include "tests/storage/firmware/FirmwareFixture.h"

namespace {

using firmware_files::BuildRescuePackage;
using firmware_files::RescueItem;

class FileBank2HandlerTest : public FirmwareFixture {
protected:
    void startup()
    {
        ASSERT_TRUE(inTask([&] {
            // Each startup uses a new handler, so only the chip, the files and the error list
            // carry over from one to the next.
            auto handler = std::make_unique<FileBank2Handler>();
            handler->Startup();
        }, 600));
    }
    static std::vector<RescueItem> RescueFiles()
    {
        return {
            {"i:/vol0/data/app/ProjectDescriptorFile.xml", Bytes{'<', 'R', '>'}},
            {"i:/vol0/data/app/bin/5812_WASH_AP.bin", firmware_files::BuildImage(Elf("rescue"))},
        };
    }
    static void PutLe32(Bytes& bytes, size_t at, uint32_t value)
    {
        // The low byte goes first: 0x01020304 is stored as 04 03 02 01.
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
};

TEST_F(FileBank2HandlerTest, AValidSlotNeedsNoRescue)
{
    for (const uint32_t slot : {FileBankManager::Slot1, FileBankManager::Slot2}) {
        SCOPED_TRACE(slot);
        // Both slots are blanked first. Otherwise the image put in slot 1 in the first round would
        // still be valid when slot 2 is tested.
        program(FileBankManager::Slot1, Bytes(64, 0xFF));
        program(FileBankManager::Slot2, Bytes(64, 0xFF));
        program(slot, firmware_files::BuildImage(Elf("x")));
        // A sound package is on offer, so the missing file below shows that it was not used.
        program(FileBank2Handler::RescueAddress, BuildRescuePackage(RescueFiles()));
        clearConsole();
        startup();
        EXPECT_NE(console().find(slot == FileBankManager::Slot1 ? "application image 1 is valid"
                                                                 : "application image 2 is valid"),
                  std::string::npos);
        EXPECT_FALSE(exists("data/app/bin/5812_WASH_AP.bin"));
        EXPECT_FALSE(ErrorList::IsErrorActive(35));
    }
}

TEST_F(FileBank2HandlerTest, EmptySlotsUnpackTheRescuePackageOnce)
{
    program(FileBank2Handler::RescueAddress, BuildRescuePackage(RescueFiles()));
    startup();
    EXPECT_NE(console().find("no valid application images found -> rescue image running"), std::string::npos);
    EXPECT_TRUE(ErrorList::IsErrorActive(35));
    EXPECT_EQ(text("data/app/ProjectDescriptorFile.xml"), "<R>");
    Bytes image;
    ASSERT_TRUE(firmware_files::ReadFile(flash("data/app/bin/5812_WASH_AP.bin"), image));
    EXPECT_EQ(image, firmware_files::BuildImage(Elf("rescue")));
    EXPECT_TRUE(exists("data/app/rescue_token.txt"));
    EXPECT_FALSE(exists("tempbankfile.bin"));

    // With the token present nothing is unpacked again.
    std::filesystem::remove(flash("data/app/ProjectDescriptorFile.xml"));
    clearConsole();
    startup();
    EXPECT_NE(console().find("Filebank2Handler::RescueTokenExists() returned true"), std::string::npos);
    EXPECT_FALSE(exists("data/app/ProjectDescriptorFile.xml"));
    EXPECT_TRUE(ErrorList::IsErrorActive(35));
}

TEST_F(FileBank2HandlerTest, ASignatureOverAPartialImageIsNoValidImage)
{
    Bytes partial = firmware_files::BuildImage(Elf("cut", 300000));
    // The cut keeps the signature at the start of the image but loses the data behind it, so a
    // check of the signature alone would accept it.
    partial.resize(140000);
    program(FileBankManager::Slot1, partial);
    program(FileBank2Handler::RescueAddress, BuildRescuePackage(RescueFiles()));
    startup();
    EXPECT_TRUE(ErrorList::IsErrorActive(35));
    EXPECT_TRUE(exists("data/app/rescue_token.txt"));
}

TEST_F(FileBank2HandlerTest, UnsoundPackagesAndEntriesAreNotUnpacked)
{
    const Bytes good = BuildRescuePackage(RescueFiles());
    Bytes erased(4096, 0xFF);
    Bytes badSum = good;
    // The last payload byte changes while the stored sum stays.
    badSum[good.size() - 1] ^= 0x40;
    Bytes hugeLength = good;
    // The 42-byte header holds the entry count at 32, the payload length at 34 and the payload sum
    // at 38.
    PutLe32(hugeLength, 34, 0xF0000000u);
    Bytes pastRawArea = good;
    // The two constants leave 0x2800000 bytes. With the 42 header bytes this length comes to
    // 0x2800001, one too many.
    PutLe32(pastRawArea, 34, 0x4000000u - 0x1800000u - 41u);
    Bytes tooManyEntries = good;
    // Low byte first this is 0x7FFF, or 32767 entries; at 264 bytes each they would need over 8
    // million bytes.
    tooManyEntries[32] = 0xFF;
    tooManyEntries[33] = 0x7F;
    struct Case {
        const char* name;
        Bytes package;
        bool token;
    };
    const Case cases[] = {
        {"erased", erased, false},
        {"payload sum off", badSum, false},
        {"payload past the chip", hugeLength, false},
        {"payload one byte past the raw area", pastRawArea, false},
        {"more entries than the payload holds", tooManyEntries, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This clears the data folder, so that a token or file of an earlier case can't decide
        // this one.
        std::filesystem::remove_all(flash("data"));
        program(FileBank2Handler::RescueAddress, c.package);
        startup();
        EXPECT_TRUE(ErrorList::IsErrorActive(35));
        EXPECT_EQ(exists("data/app/rescue_token.txt"), c.token);
        EXPECT_FALSE(exists("data/app/bin/5812_WASH_AP.bin"));
    }
}

TEST_F(FileBank2HandlerTest, EntriesOutsideTheDataFolderOrThePackageAreSkipped)
{
    std::vector<RescueItem> items = RescueFiles();
    items.push_back({"i:/vol0/data/../escaped.txt", Bytes{'e'}});
    items.push_back({"i:/vol0/other/outside.txt", Bytes{'o'}});
    items.push_back({"i:/vol0/data/out/confmsgs.txt", Bytes{'c'}});
    items.push_back({"i:/vol0/data/app/offsets.txt", Bytes{'f'}});
    Bytes package = BuildRescuePackage(items);
    // The last entry points past the payload; the sum is made again over the change.
    const size_t last = 42 + 264 * 5;
    PutLe32(package, last + 4, static_cast<uint32_t>(package.size() + 10));
    // With a matching sum the package as a whole is accepted, and only the entry's own offset is
    // wrong.
    uint32_t sum = 0;
    for (size_t i = 42; i < package.size(); ++i) sum += package[i];
    PutLe32(package, 38, sum);
    program(FileBank2Handler::RescueAddress, package);
    startup();
    EXPECT_EQ(text("data/app/ProjectDescriptorFile.xml"), "<R>");
    EXPECT_EQ(text("data/out/confmsgs.txt"), "c");
    EXPECT_FALSE(exists("escaped.txt"));
    EXPECT_FALSE(exists("other/outside.txt"));
    EXPECT_FALSE(exists("data/app/offsets.txt"));
    // Skipped entries don't keep the token from being written.
    EXPECT_TRUE(exists("data/app/rescue_token.txt"));
}

}  // namespace
