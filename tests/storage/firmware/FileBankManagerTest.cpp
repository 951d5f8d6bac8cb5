/*
 * Installs firmware banks on a simulated flash chip and checks that a bank which can't be used
 * leaves the running application and its image alone. A good installation checks the bank, unpacks
 * it beside the application folder, stores its image in the slot not in use and swaps the folders.
 * The tests follow this path by the files below data, the signatures in the two slots, error 13
 * and the console. They also cover the repairs Init makes after an interrupted installation. A
 * manager must run Init before it installs, checks or removes banks.
 */
#include "storage/firmware/FileBankManager.h"

#include <gtest/gtest.h>

#include "framework/errors/ErrorList.h"
#include "storage/firmware/FileBank2Handler.h"
#include "tests/storage/firmware/FirmwareFixture.h"

namespace {

using firmware_files::BankItem;
using firmware_files::BuildBank;

class FileBankManagerTest : public FirmwareFixture {
protected:
    void SetUp() override
    {
        FirmwareFixture::SetUp();
        // This file is in no bank the tests build, so it is still there exactly when the
        // application folder was not replaced.
        put("data/app/old.txt", std::string("old app"));
        std::filesystem::create_directories(flash("data/banks"));
    }
    int32_t install(const std::string& name)
    {
        int32_t result = -1;
        EXPECT_TRUE(inTask([&] {
            // Each call has its own manager, so the choice of slot can't rest on what an earlier
            // object remembered; it has to come from the chip and the files.
            FileBankManager manager;
            manager.Init();
            result = manager.InstallBank(name);
        }, 600));
        return result;
    }
    int32_t check(const std::string& name)
    {
        int32_t result = -1;
        EXPECT_TRUE(inTask([&] {
            FileBankManager manager;
            manager.Init();
            // A null destination makes FileBanker read and check the bank without unpacking it.
            result = manager.FileBanker(name, nullptr);
        }, 600));
        return result;
    }
    // Replaces the bytes of text in a bank (the same length keeps the sizes right).
    static Bytes Replaced(Bytes bank, const std::string& from, const std::string& to)
    {
        std::string s(bank.begin(), bank.end());
        // Only the first match is replaced, and from has to occur in the bank: replace throws when
        // find returns npos. The checksum is not made again.
        s.replace(s.find(from), from.size(), to);
        return Bytes(s.begin(), s.end());
    }
};

TEST_F(FileBankManagerTest, MalformedBanksLeaveTheApplicationAndRaiseError13)
{
    Items good = GoodItems();
    Bytes goodBank = BuildBank(good);
    // The extra entry comes after the good ones, and BuildBank makes a checksum that fits, so the
    // entry itself is the only reason to refuse the bank.
    auto withEntry = [&](const std::string& entry, Bytes data = Bytes{'x'}) {
        Items items = GoodItems();
        items.push_back({entry, std::move(data)});
        return BuildBank(items);
    };
    Bytes offByOne = goodBank;
    // The bank ends in the checksum digits and a line feed, so this is the last digit. It stays a
    // digit but always changes: '0' becomes '1', and anything else becomes '0'.
    offByOne[offByOne.size() - 2] = static_cast<uint8_t>(offByOne[offByOne.size() - 2] == '0' ? '1' : '0');
    std::string sumText(goodBank.end() - 9, goodBank.end() - 1);
    Bytes noChecksum(goodBank.begin(), goodBank.end() - 16);
    Bytes noFinalLineFeed(goodBank.begin(), goodBank.end() - 1);
    // "-0000001" is eight characters long like the digits it replaces, so nothing behind it moves.
    // A parser that accepts a sign would read it as -1. The checksum no longer fits either, yet
    // the expected reason is the digits, so they are judged first.
    Bytes minusOne = Replaced(goodBank, "\n00000006\n", "\n-0000001\n");
    // Each case names its reason in the one line that says the bank was not installed.
    struct Case {
        const char* name;
        Bytes bank;
        int32_t result;
        const char* reason;
    };
    // The length cases lie one past what is allowed: a name of 32 characters where 31 pass, and a
    // folder part of "./", 509 letters and "/", which makes 512 where 511 pass. The path cases try
    // to leave the destination by "..", a backslash or a colon. The tab in the last path but one
    // is printed as "_".
    const Case cases[] = {
        {"checksum off by one", offByOne, 1, "checksum mismatch"},
        {"a file name of 32 characters", withEntry("./" + std::string(32, 'n')), 1, "is too long"},
        {"a folder part of 512 characters", withEntry("./" + std::string(509, 'f') + "/x"), 1, "is too long"},
        {"a file of 10,000,001 bytes", withEntry("./big.bin", Bytes(10000001, 1)), 1,
         "the file ./big.bin is too big (10000001 > 10000000 bytes)"},
        {"no checksum record", noChecksum, 6, "no checksum record"},
        {"no line feed after the checksum", noFinalLineFeed, 25, "no line feed after the checksum record"},
        {"the bank ends inside a file", Bytes(goodBank.begin(), goodBank.begin() + 200), 25,
         "the bank ends inside the data of ./ProjectDescriptorFile.xml"},
        {"size digits not hexadecimal", Replaced(goodBank, "\n00000006\n", "\n0000 006\n"), 1,
         "the digits of the size line of ./data.txt are not 8 hexadecimal digits (0000 006)"},
        {"size digits -0000001", minusOne, 1, "are not 8 hexadecimal digits (-0000001)"},
        {"size FFFFFFFF", Replaced(goodBank, "\n00000006\n", "\nFFFFFFFF\n"), 1, "is too big"},
        {"parent of the destination", withEntry("../out/confmsgs.txt"), 1, "refused entry path ../out/confmsgs.txt"},
        {"parent behind a folder", withEntry("./bin/../../out/confmsgs.txt"), 1, "refused entry path"},
        {"parent at the end", withEntry("./bin/.."), 1, "refused entry path ./bin/.."},
        {"parent folder entry", withEntry("./../out/", {}), 1, "refused entry path"},
        {"backslash", withEntry(".\\..\\out\\confmsgs.txt"), 1, "refused entry path .\\..\\out\\confmsgs.txt"},
        {"colon", withEntry("./i:/vol0/data/out/confmsgs.txt"), 1, "refused entry path"},
        {"control character", withEntry("./a\tb"), 1, "refused entry path ./a_b"},
        {"an entry of 600 characters", withEntry(std::string(600, 'p')), 1, "an entry line is longer than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putBank("bad.bank", c.bank);
        // The console is emptied so that the search below finds only what this bank printed.
        clearConsole();
        EXPECT_EQ(install("bad.bank"), c.result);
        EXPECT_EQ(text("data/app/old.txt"), "old app");
        EXPECT_FALSE(exists("data/out/confmsgs.txt"));
        EXPECT_TRUE(ErrorList::IsErrorActive(13));
        // Nothing has been stored yet in this test, so a signature in slot 1 would mean that a
        // refused bank got as far as the chip.
        EXPECT_FALSE(signatureAt(FileBankManager::Slot1));
        const std::string line = "FileBankManager: bank bad.bank not installed: ";
        const size_t at = console().find(line);
        // The test must stop here if the line is missing, as substr would throw for npos.
        ASSERT_NE(at, std::string::npos) << console();
        // The reason is searched only up to the end of that line, so the same words elsewhere in
        // the output don't count.
        EXPECT_NE(console().substr(at, console().find('\n', at) - at).find(c.reason), std::string::npos) << console();
        // Searching again from one character further shows that the line was printed once.
        EXPECT_EQ(console().find(line, at + 1), std::string::npos);
    }
    EXPECT_NE(console().find("FileBanker:"), std::string::npos);
}

// What the unpacked folder holds is checked before it replaces "app": a bank that
// passes the check pass but would fail later leaves the application and its image.
TEST_F(FileBankManagerTest, ABankWhoseImageWouldFailLeavesTheApplicationAndItsImage)
{
    putBank("good.bank", BuildBank(GoodItems("good")));
    ASSERT_EQ(install("good.bank"), 0);
    // The good installation replaced the application folder, so the marker file has to be put
    // there again.
    put("data/app/old.txt", std::string("old app"));
    const Bytes goodImage = firmware_files::BuildImage(Elf("good"));

    auto withImage = [&](Bytes image) {
        Items items = GoodItems("bad");
        // Item 2 of the good bank is its application image.
        items[2].data = std::move(image);
        return BuildBank(items);
    };
    Items noImage = GoodItems("bad");
    noImage.erase(noImage.begin() + 2);
    // BuildImage makes check values that fit the 3000 filler bytes, which leaves the missing "ELF"
    // as the only defect.
    Bytes noElf = firmware_files::BuildImage(Bytes(3000, 0x33));
    Bytes badSums = firmware_files::BuildImage(Elf("bad"));
    // One bit changes behind the header, so the stored check values no longer match.
    badSums[2000] ^= 1;
    Bytes noSignature = firmware_files::BuildImage(Elf("bad"));
    // The signature starts at byte 0 of the image.
    noSignature[0] ^= 1;
    const Bytes whole = firmware_files::BuildImage(Elf("bad"));
    // The header still gives the full length of 3032 bytes, while the file has only 3022.
    const Bytes longerThanFile(whole.begin(), whole.end() - 10);
    // Listed by its first descriptor as this fixture's bank, unpacked with its last.
    Items second = GoodItems("bad");
    const std::string profile = firmware_files::Descriptor("5806_PROFILE_AP", "1.4.B", "PUBLIC", 700);
    second.push_back({"./ProjectDescriptorFile.xml", Bytes(profile.begin(), profile.end())});
    Items twice = GoodItems("bad");
    // The doubled slash names the same file as the entry already there, so paths have to be
    // compared by where they lead and not by their spelling. The new item is complete, with its
    // own copy of the data, before push_back may move the vector's storage.
    twice.push_back({"bin//5812_WASH_AP.bin", twice[2].data});
    struct Case {
        const char* name;
        Bytes bank;
        const char* reason;
    };
    const Case cases[] = {
        {"no image named", BuildBank(noImage), "its descriptor names no application image"},
        {"an image without ELF", withImage(noElf), "the image 5812_WASH_AP.bin has no \"ELF\" in its first 1024 bytes"},
        {"an image over the slot", withImage(firmware_files::BuildImage(Elf("huge", FileBankManager::SlotBytes + 10))),
         "a slot takes 32 to 7340032"},
        {"an image shorter than a header", withImage(Bytes(20, 'x')), "has 20 bytes"},
        {"an image whose sums fail", withImage(badSums), "fails its check values"},
        {"an image without the signature", withImage(noSignature), "carries no signature"},
        {"an image shorter than its header says", withImage(longerThanFile), "gives a length of 3032 bytes in its header, outside 32 to 3022"},
        {"a second project descriptor", BuildBank(second), "the entry path ./ProjectDescriptorFile.xml appears twice"},
        {"one path in two spellings", BuildBank(twice), "the entry path bin//5812_WASH_AP.bin appears twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putBank("bad.bank", c.bank);
        clearConsole();
        // The cases fail at different steps, so only a result other than 0 is asked for and the
        // reason is checked in the console.
        EXPECT_NE(install("bad.bank"), 0);
        EXPECT_EQ(text("data/app/old.txt"), "old app");
        // The good bank wrote "data-g", from the first letter of its tag. "data-b" would mean that
        // files of the refused bank had come in.
        EXPECT_EQ(text("data/app/data.txt"), "data-g");
        EXPECT_TRUE(ErrorList::IsErrorActive(13));
        // The good image went to slot 1, so slot 2 was next in turn. Slot 1 has to be intact byte
        // for byte, and slot 2 must not carry a signature.
        EXPECT_EQ(chip(FileBankManager::Slot1, static_cast<uint32_t>(goodImage.size())), goodImage);
        EXPECT_FALSE(signatureAt(FileBankManager::Slot2));
        EXPECT_NE(console().find("FileBankManager: bank bad.bank not installed: "), std::string::npos) << console();
        EXPECT_NE(console().find(c.reason), std::string::npos) << console();
        EXPECT_EQ(console().find("NandflashTest"), std::string::npos);
    }
}

// A power loss after the new image was verified and before the old one was
// invalidated leaves two verified slots; the repairs keep the application folder's.
TEST_F(FileBankManagerTest, InitKeepsTheImageOfTheApplicationFolder)
{
    putBank("good.bank", BuildBank(GoodItems("good")));
    ASSERT_EQ(install("good.bank"), 0);
    const Bytes other = firmware_files::BuildImage(Elf("other"));
    // Now both slots hold a complete image, and only the application folder can tell which of them
    // belongs to it.
    program(FileBankManager::Slot2, other);
    ASSERT_TRUE(inTask([] { FileBankManager().Init(); }));
    EXPECT_TRUE(signatureAt(FileBankManager::Slot1));
    EXPECT_FALSE(signatureAt(FileBankManager::Slot2));

    // The other way round: the folder carries the image of slot 2.
    Items items = GoodItems("other");
    items[2].data = other;
    putBank("other.bank", BuildBank(items));
    // Slot 1 holds the valid image at this point, so this installation goes to slot 2. Slot 1 is
    // then programmed by hand to have two valid slots again.
    ASSERT_EQ(install("other.bank"), 0);
    program(FileBankManager::Slot1, firmware_files::BuildImage(Elf("good")));
    ASSERT_TRUE(inTask([] { FileBankManager().Init(); }));
    EXPECT_FALSE(signatureAt(FileBankManager::Slot1));
    EXPECT_EQ(chip(FileBankManager::Slot2, static_cast<uint32_t>(other.size())), other);
}

TEST_F(FileBankManagerTest, ABankChangedBetweenCheckAndUnpackIsNotSwappedIn)
{
    const Bytes good = BuildBank(GoodItems());
    putBank("changing.bank", good);
    Bytes changed = good;
    // The checksum record at the end stays as it was, so the changed bank no longer fits it.
    changed[changed.size() - 18] ^= 1;  // the last data byte of the last file
    int opens = 0;
    const std::string bankHost = flash("data/banks/changing.bank");
    rtos::fs::SetFaultHook([&](rtos::fs::Call call, const char* path) {
        // The first open is the check pass and the second the unpacking. The counter stands last
        // in the condition, so only opens of this bank raise it. The new content is in place
        // before the open goes on, and the unpacking therefore reads other bytes than were
        // checked.
        if (call == rtos::fs::Call::Open && std::string(path) == "i:/vol0/data/banks/changing.bank" && ++opens == 2) {
            firmware_files::WriteFile(bankHost, changed);
        }
        return 0;
    });
    // Passing the check is not enough: the checksum is compared again while unpacking, before the
    // folders are swapped.
    EXPECT_EQ(install("changing.bank"), 1);
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(text("data/app/old.txt"), "old app");
    EXPECT_TRUE(ErrorList::IsErrorActive(13));
    EXPECT_NE(console().find("FileBanker: Error in CHKSUM"), std::string::npos);
}

TEST_F(FileBankManagerTest, LimitsThatPassTheCheck)
{
    struct Case {
        const char* name;
        BankItem extra;
    };
    // These are the longest and largest values that pass, each one below a refused case in the
    // malformed banks: "./", 508 letters and "/" make a folder part of 511 characters.
    const Case cases[] = {
        {"a file name of 31 characters", {"./" + std::string(31, 'n'), Bytes{'x'}}},
        {"a file of exactly 10,000,000 bytes", {"./big.bin", Bytes(10000000, 0xA5)}},
        {"an entry without the leading dot", {"plain.txt", Bytes{'p'}}},
        {"a folder part of 511 characters", {"./" + std::string(508, 'f') + "/x", Bytes{'x'}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Items items = GoodItems();
        items.push_back(c.extra);
        putBank("limit.bank", BuildBank(items));
        // Only the check runs here, so neither the application folder nor the chip is involved.
        EXPECT_EQ(check("limit.bank"), 0);
    }
}

TEST_F(FileBankManagerTest, ASlashEntryIsAFileEntryThatCannotBeUnpacked)
{
    Items items = GoodItems();
    items.push_back({"/", Bytes{'s'}});
    putBank("slash.bank", BuildBank(items));
    // The check accepts this entry because it is formed like a file. It fails only when a file has
    // to be created for it, and by then the application must still be in place.
    EXPECT_EQ(check("slash.bank"), 0);
    EXPECT_NE(install("slash.bank"), 0);
    EXPECT_EQ(text("data/app/old.txt"), "old app");
    EXPECT_TRUE(ErrorList::IsErrorActive(13));
}

TEST_F(FileBankManagerTest, InitRepairsEveryFolderState)
{
    struct Case {
        const char* name;
        std::vector<std::string> before;  // files to create below data/
        bool dataFolder;
        std::vector<std::string> after;   // files expected below data/
        std::vector<std::string> gone;
    };
    // An installation moves app to oldapp and then newapp to app. If only oldapp is left, the
    // power went between the two moves and Init brings it back as app. If app exists as well, the
    // new one is complete, so it stays and oldapp is deleted. A newapp beside app was not finished
    // and is deleted.
    const Case cases[] = {
        {"no data folder", {}, false, {"app", "banks"}, {}},
        {"a half-unpacked newapp", {"app/a.txt", "newapp/half.txt"}, true, {"app/a.txt", "banks"}, {"newapp"}},
        {"power lost between the renames", {"oldapp/a.txt"}, true, {"app/a.txt", "banks"}, {"oldapp"}},
        {"oldapp next to a new app", {"oldapp/a.txt", "app/b.txt"}, true, {"app/b.txt", "banks"}, {"oldapp", "app/a.txt"}},
        {"banks already there", {"app/a.txt", "banks/x.bank"}, true, {"app/a.txt", "banks/x.bank"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture has already made data/app and data/banks, so the folder is removed to give
        // each case exactly its own files.
        std::filesystem::remove_all(flash("data"));
        if (c.dataFolder) std::filesystem::create_directories(flash("data"));
        // put makes the folders on the way, so naming a file is enough to have its folder exist.
        for (const std::string& file : c.before) put("data/" + file, file);
        int32_t result = -1;
        ASSERT_TRUE(inTask([&] { result = FileBankManager().Init(); }));
        EXPECT_EQ(result, 0);
        for (const std::string& path : c.after) EXPECT_TRUE(exists("data/" + path)) << path;
        for (const std::string& path : c.gone) EXPECT_FALSE(exists("data/" + path)) << path;
    }
}

TEST_F(FileBankManagerTest, NothingButInitWorksUninitialised)
{
    putBank("good.bank", BuildBank(GoodItems()));
    int32_t results[3] = {};
    ASSERT_TRUE(inTask([&] {
        FileBankManager manager;
        // Init is left out on purpose: each of the three calls must return 11 and do nothing.
        results[0] = manager.InstallBank("good.bank");
        results[1] = manager.FileBanker("good.bank", nullptr);
        results[2] = manager.RemoveBankFile("good.bank");
    }));
    EXPECT_EQ(results[0], 11);
    EXPECT_EQ(results[1], 11);
    EXPECT_EQ(results[2], 11);
    // The refused removal must have left the bank where it was.
    EXPECT_TRUE(exists("data/banks/good.bank"));
}

TEST_F(FileBankManagerTest, InstallationsAlternateTheSlotsWithTheirTexts)
{
    PostLog log;
    std::vector<int32_t> texts;
    log.watch<UiInfoCtrlMsg>([&](const UiInfoCtrlMsg& msg) {
        // Repeats in a row are recorded once, so many progress messages with one text count as a
        // single step: 794, 794, 793 becomes 794, 793.
        if (texts.empty() || texts.back() != msg.m_textIndex) texts.push_back(msg.m_textIndex);
        return std::string();
    });
    // With both slots empty the first image goes to slot 1. After that, each installation takes
    // the slot that does not hold the valid image.
    const uint32_t expected[] = {FileBankManager::Slot1, FileBankManager::Slot2, FileBankManager::Slot1};
    const char* tags[] = {"first", "second", "third"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(tags[i]);
        // The recorder runs through the three rounds, so the texts of the round before have to go.
        texts.clear();
        putBank("good.bank", BuildBank(GoodItems(tags[i])));
        ASSERT_EQ(install("good.bank"), 0);
        EXPECT_EQ(texts, (std::vector<int32_t>{794, 793, 795, 796}));
        const uint32_t target = expected[i];
        const uint32_t other = target == FileBankManager::Slot1 ? FileBankManager::Slot2 : FileBankManager::Slot1;
        EXPECT_TRUE(signatureAt(target));
        // Once the new image is stored the old one loses its signature, so one valid slot is left
        // after each installation.
        EXPECT_FALSE(signatureAt(other));
        const Bytes image = firmware_files::BuildImage(Elf(tags[i]));
        EXPECT_EQ(chip(target, static_cast<uint32_t>(image.size())), image);
        EXPECT_EQ(text("data/app/data.txt"), std::string("data-") + tags[i][0]);
        // The folder is replaced as a whole and not merged, so a file that is missing from the new
        // bank disappears.
        EXPECT_FALSE(exists("data/app/old.txt"));
        EXPECT_FALSE(exists("data/newapp"));
        EXPECT_FALSE(exists("data/oldapp"));
        EXPECT_TRUE(exists("data/banks/good.bank"));
        EXPECT_FALSE(ErrorList::IsErrorActive(13));
    }
}

TEST_F(FileBankManagerTest, AFailedStoreNeverErasesTheOnlyGoodImage)
{
    putBank("good.bank", BuildBank(GoodItems("good")));
    ASSERT_EQ(install("good.bank"), 0);
    const Bytes goodImage = firmware_files::BuildImage(Elf("good"));
    // This makes sure of the starting point, as the comparisons after the failed attempts mean
    // nothing without a good image in slot 1.
    ASSERT_EQ(chip(FileBankManager::Slot1, static_cast<uint32_t>(goodImage.size())), goodImage);

    // An image larger than its slot stops at the limit: twice in a row.
    Items items = GoodItems("huge");
    items[2].data = firmware_files::BuildImage(Elf("huge", FileBankManager::SlotBytes + 10));
    putBank("huge.bank", BuildBank(items));
    // The second attempt shows that a failure does not turn the choice of slot round: it must aim
    // at slot 2 again and not at the only good image.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_NE(install("huge.bank"), 0);
        EXPECT_TRUE(ErrorList::IsErrorActive(13));
        EXPECT_EQ(chip(FileBankManager::Slot1, static_cast<uint32_t>(goodImage.size())), goodImage);
        EXPECT_FALSE(signatureAt(FileBankManager::Slot2));
    }
}

TEST_F(FileBankManagerTest, VerifyImageChecksLengthElfAndSums)
{
    const Bytes image = firmware_files::BuildImage(Elf("v"));
    auto withLength = [&](uint32_t length) {
        Bytes bytes = image;
        // The length is stored at byte 20 of the image header, low byte first. The check values
        // stay as they were.
        for (int i = 0; i < 4; ++i) bytes[20 + i] = static_cast<uint8_t>(length >> (8 * i));
        return bytes;
    };
    // An image without content is just its 32-byte header, so the sums run over nothing. The "ELF"
    // that is also required is put at byte 100, behind the given length, where it doesn't enter
    // the sums.
    Bytes header32 = firmware_files::BuildImage({});
    header32.resize(1024, 0);
    std::memcpy(header32.data() + 100, "ELF", 3);
    Bytes elfAt1021(1100, 0x11);
    // The header takes 32 bytes, so this lands at byte 1021 of the image. The three letters fill
    // bytes 1021 to 1023, the last that fit in the first 1024. One byte further, the F falls
    // outside.
    std::memcpy(elfAt1021.data() + 1021 - 32, "ELF", 3);
    Bytes elfAt1022(1100, 0x11);
    std::memcpy(elfAt1022.data() + 1022 - 32, "ELF", 3);
    Bytes flipped = image;
    flipped[2000] ^= 1;
    struct Case {
        const char* name;
        Bytes slot;
        int32_t result;
    };
    const Case cases[] = {
        {"good", image, 0},
        {"length 0", withLength(0), 1},
        {"length 31", withLength(31), 1},
        {"length beyond the slot", withLength(FileBankManager::SlotBytes + 1), 1},
        {"length 32: sums equal the seeds", header32, 0},
        {"ELF at 1021", firmware_files::BuildImage(elfAt1021), 0},
        {"ELF at 1022", firmware_files::BuildImage(elfAt1022), 1},
        {"one bit flipped", flipped, 1},
        {"erased slot", Bytes(64, 0xFF), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        program(FileBankManager::Slot2, c.slot);
        int32_t result = -1;
        // VerifyImage is called on a new manager without Init, and judges only what the slot
        // holds.
        ASSERT_TRUE(inTask([&] { result = FileBankManager().VerifyImage(FileBankManager::Slot2); }));
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(FileBankManagerTest, TwoInstallationsAtOnceTheSecondIsBusy)
{
    putBank("good.bank", BuildBank(GoodItems()));
    int32_t first = -1;
    int32_t second = -1;
    bool done = false;
    spawn("first", 100, [&] {
        FileBankManager manager;
        manager.Init();
        first = manager.InstallBank("good.bank");
    });
    spawn("second", 100, [&] {
        // The pause lets the first task get into its installation before the second one begins.
        rtos::usleep(10000);
        FileBankManager manager;
        manager.Init();
        // The managers are separate objects, so the busy state must be shared between them. The
        // second call gives up with 2 and doesn't wait.
        second = manager.InstallBank("good.bank");
        done = true;
    });
    // done covers only the second task, which gives up early, so the first result is waited for as
    // well. Both tasks write to variables of this test, which have to live until then.
    runUntil([&] { return done && first >= 0; }, now() + 600);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 2);
}

}  // namespace
