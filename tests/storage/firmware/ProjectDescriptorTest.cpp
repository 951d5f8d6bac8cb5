// FwFileCopy reading the project descriptor of a bank: acceptance, versions, the
// application path.
#include "storage/firmware/FwFileCopy.h"

#include <gtest/gtest.h>

#include "storage/firmware/FileBankManager.h"
#include "tests/storage/firmware/FirmwareFixture.h"

namespace {

// Each helper call goes through the real path: a bank file is written to the flash folder and read
// back by its device path, inside a task of the emulation. The tests are tables of cases, each row
// named through SCOPED_TRACE, so that a failure names its row.
class ProjectDescriptorTest : public FirmwareFixture {
protected:
    int32_t readInfo(const std::string& bankName, const Bytes& bank, BankVersionRecord& record)
    {
        putBank(bankName, bank);
        // Starts at -1, which no case expects, so a task that ends before storing a result cannot
        // pass for an accepted bank.
        int32_t result = -1;
        // EXPECT rather than ASSERT: the ASSERT macros return without a value and do not compile
        // in a function that returns one.
        EXPECT_TRUE(inTask([&] { result = FwFileCopy().ReadBankInfo("i:/vol0/data/banks/" + bankName, record); }));
        return result;
    }
    static Items WithDescriptor(const std::string& descriptor)
    {
        Items items = GoodItems();
        // Relies on GoodItems() placing the descriptor first; the other items stay good, so the
        // descriptor alone decides the result.
        items[0].data.assign(descriptor.begin(), descriptor.end());
        return items;
    }
};

TEST_F(ProjectDescriptorTest, DescriptorsAreAcceptedOrRefused)
{
    using firmware_files::Descriptor;
    struct Case {
        const char* name;
        std::string descriptor;
        int32_t result;
        uint8_t projectIndex;
    };
    // Result 0 is accepted and 1 refused. The pairs of rows pin each limit from both sides: 94 is
    // refused and 95 accepted for 5812_WASH_AP, 627 refused and 628 accepted for project 0. The
    // name with _V2 appended still yields index 3, so a listed name matches as the start of a
    // longer one.
    const Case cases[] = {
        {"own project", Descriptor("5812_WASH_AP", "1.4.B", "PUBLIC", 95), 0, 1},
        {"own project below its minimum revision", Descriptor("5812_WASH_AP", "1.4.B", "PUBLIC", 94), 1, 0},
        {"project 0 at revision 627", Descriptor("5806_PROFILE_AP", "1.0.A", "PUBLIC", 627), 1, 0},
        {"project 0 at revision 628", Descriptor("5806_PROFILE_AP", "1.0.A", "PUBLIC", 628), 0, 0},
        {"listed name followed by more", Descriptor("5827_SHOWCRAFTER_AP_V2", "1.0.A", "PUBLIC", 25), 0, 3},
        {"unlisted project", Descriptor("5900_OTHER_AP", "1.0.A", "PUBLIC", 900), 1, 0},
        {"a single dot in the version", Descriptor("5812_WASH_AP", "1.4", "PUBLIC", 120), 1, 0},
        {"no BuildType", "<Root><MainApplication><BaseFileName>5812_WASH_AP</BaseFileName><Version>1.2.3</Version>"
                         "</MainApplication><SVN><Revision>120</Revision><Modified>no</Modified>"
                         "<RevisionRange>120</RevisionRange></SVN></Root>", 1, 0},
        {"not XML", "just text", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BankVersionRecord record;
        EXPECT_EQ(readInfo("b.bank", firmware_files::BuildBank(WithDescriptor(c.descriptor)), record), c.result);
        // Index and path are compared for accepted banks only; the 0 in the index column of a
        // refused row is a filler.
        if (c.result == 0) {
            EXPECT_EQ(record.projectIndex, c.projectIndex);
            EXPECT_EQ(record.path, "i:/vol0/data/banks/b.bank");
        }
    }
}

TEST_F(ProjectDescriptorTest, VersionFieldsOfPublicAndInternalBuilds)
{
    using firmware_files::Descriptor;
    struct Case {
        const char* name;
        std::string descriptor;
        uint8_t major, minor;
        char build;
        uint8_t internal;
        uint32_t revision;
        uint8_t modified;
    };
    // A PUBLIC build keeps its build letter and reports revision 0, although its descriptor
    // carries 120. The DEBUG build does the reverse: revision 4321 is reported, and the letter x
    // becomes 0. Either a revision range such as 90:95 or a Modified value of yes sets modified to
    // 1, as the last two rows show separately.
    const Case cases[] = {
        {"public", Descriptor("5812_WASH_AP", "3.2.A", "PUBLIC", 120), 3, 2, 'A', 0, 0, 0},
        {"internal", Descriptor("5812_WASH_AP", "12.34.x", "DEBUG", 4321), 12, 34, 0, 1, 4321, 0},
        {"range of revisions", Descriptor("5812_WASH_AP", "1.0.A", "PUBLIC", 95, "90:95", "no"), 1, 0, 'A', 0, 0, 1},
        {"modified sources", Descriptor("5812_WASH_AP", "1.0.A", "PUBLIC", 95, "95", "yes"), 1, 0, 'A', 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BankVersionRecord record;
        // ASSERT here, because the fields of a refused bank have no expected values to compare.
        ASSERT_EQ(readInfo("v.bank", firmware_files::BuildBank(WithDescriptor(c.descriptor)), record), 0);
        EXPECT_EQ(record.major, c.major);
        EXPECT_EQ(record.minor, c.minor);
        EXPECT_EQ(record.buildCharacter, c.build);
        EXPECT_EQ(record.internalBuild, c.internal);
        EXPECT_EQ(record.revision, c.revision);
        EXPECT_EQ(record.modified, c.modified);
    }
}

TEST_F(ProjectDescriptorTest, MalformedBankHeadsAreRefused)
{
    const Bytes good = firmware_files::BuildBank(GoodItems());
    const Bytes descriptorBytes = GoodItems()[0].data;
    const std::string descriptor(descriptorBytes.begin(), descriptorBytes.end());
    // Builds a bank from raw text, for heads that BuildBank would not produce: a name line, a line
    // of eight hexadecimal size digits, then the content.
    auto bankOf = [](const std::string& head) { return Bytes(head.begin(), head.end()); };
    struct Case {
        const char* name;
        Bytes bank;
        int32_t result;
    };
    // 00010001 is 65537, one byte over 64 KB, and 00001000 announces 4096 bytes where only the six
    // of <Root> follow. The good row at the end shows that the same reader accepts an intact bank
    // after all the refusals.
    const Case cases[] = {
        {"a folder entry first", firmware_files::BuildBank({{"./bin/", {}}, GoodItems()[0]}), 1},
        {"size digits FFFFFFFF", bankOf("./ProjectDescriptorFile.xml\nFFFFFFFF\n" + descriptor), 1},
        {"a descriptor over 64 KB", bankOf("./ProjectDescriptorFile.xml\n00010001\n" + descriptor), 1},
        {"size not hexadecimal", bankOf("./ProjectDescriptorFile.xml\n0000G100\n" + descriptor), 1},
        {"descriptor shorter than its size", bankOf("./ProjectDescriptorFile.xml\n00001000\n<Root>"), 1},
        {"a first line of 600 bytes", bankOf(std::string(600, 'x') + "\n"), 1},
        {"empty file", Bytes(), 1},
        {"good", good, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BankVersionRecord record;
        EXPECT_EQ(readInfo("m.bank", c.bank, record), c.result);
    }
    BankVersionRecord record;
    // Starts at 0, so the 6 expected below must come from the call.
    int32_t result = 0;
    ASSERT_TRUE(inTask([&] { result = FwFileCopy().ReadBankInfo("i:/vol0/data/banks/none.bank", record); }));
    // A bank that does not exist gives 6, distinct from the 1 of a malformed one, and the attempt
    // to read it must not create the file.
    EXPECT_EQ(result, 6);
    EXPECT_FALSE(exists("data/banks/none.bank"));
}

TEST_F(ProjectDescriptorTest, ApplicationBinaryPathFromTheFolderDescriptor)
{
    using firmware_files::Descriptor;
    struct Case {
        const char* name;
        std::string descriptor;  // empty: none
        bool image;
        int32_t result;
        std::string path;
    };
    // An accepted path is the folder, then /bin/, then the base name with its extension: App gives
    // i:/vol0/data/app/bin/App.bin. A folder without a descriptor gives 6; a descriptor that
    // cannot be used, or one whose image is missing, gives 1.
    const Case cases[] = {
        {"App.bin present", Descriptor("App", "1.0.A", "PUBLIC", 1), true, 0, "i:/vol0/data/app/bin/App.bin"},
        {"App.bin missing", Descriptor("App", "1.0.A", "PUBLIC", 1), false, 1, ""},
        {"extension exe", Descriptor("App", "1.0.A", "PUBLIC", 1, "", "no", "exe"), true, 1, ""},
        {"no descriptor", "", true, 6, ""},
        {"no extension element", "<Root><MainApplication><BaseFileName>App</BaseFileName></MainApplication></Root>",
         true, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one folder, so it is emptied first; a descriptor or image left by the row
        // before would change the result of the next.
        std::filesystem::remove_all(flash("data/app"));
        std::filesystem::create_directories(flash("data/app/bin"));
        if (!c.descriptor.empty()) put("data/app/ProjectDescriptorFile.xml", c.descriptor);
        if (c.image) {
            put("data/app/bin/App.bin", std::string("image"));
            // App.exe exists as well, so the exe row is refused for its extension and not for want
            // of a file.
            put("data/app/bin/App.exe", std::string("image"));
        }
        // Filled beforehand to show that a failing call empties the path instead of leaving the
        // caller's old value.
        std::string path = "stale";
        int32_t result = -1;
        ASSERT_TRUE(inTask([&] { result = FileBankManager().GetApplicationBinaryPath("i:/vol0/data/app", path); }));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(path, c.path);
    }
}

}  // namespace
