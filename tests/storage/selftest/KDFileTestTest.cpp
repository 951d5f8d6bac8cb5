/*
 * Runs the product's file self-test on the emulated file systems and compares its console report,
 * its verdict and what it leaves on disk. The fixture starts the address space first; each test
 * then runs the self-test in a task and looks at the host folders behind the volumes.
 */
#include "storage/selftest/KDFileTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pjfs_server/PJFSInit.h"
#include "tests/storage/DeviceWrapperFixture.h"

namespace {

class KDFileTestTest : public DeviceWrapperFixture {
protected:
    void SetUp() override
    {
        DeviceWrapperFixture::SetUp();
        // Must succeed before a test body runs, since the self-test waits for the file systems to
        // be initialised.
        ASSERT_EQ(rtos::Success, PJFSInit_StartAddressSpace());
    }
    bool test(bool pjfs, bool ivfs)
    {
        // Starts false, so a self-test that does not return within the limit of 120 counts as
        // failed.
        bool passed = false;
        EXPECT_TRUE(inTask([&] { passed = KDFileTest(pjfs, ivfs).Test(); }, 120));
        return passed;
    }
};

// In the order in which the self-test prints them; the expected text is built from this list, so a
// new, renamed or moved check has to be changed here too.
const char* const Checks[] = {"create", "presence", "write", "read", "buffered read", "seek", "buffered seek",
                              "size", "read line", "buffered read line", "resize", "static resize", "rename",
                              "delete", "make folder", "remove folder", "delete tree"};

TEST_F(KDFileTestTest, EveryCheckPassesOnBothFileSystemsAndLeavesNothingBehind)
{
    EXPECT_TRUE(test(true, true));
    std::string expected = "KDFileTest started...test PJFS, test IVFS, skip USB\n";
    // The report need not be the first console output: its start is searched for, and everything
    // after that must match without gaps.
    const size_t start = console().find(expected);
    ASSERT_NE(std::string::npos, start);
    expected += "KDFile: WaitForFileSystemInit Completed\n";
    for (const char* root : {"i:/vol0/", "/"}) {
        for (const char* check : Checks) {
            expected += std::string(root) + " " + check + " OK\n";
        }
    }
    expected += "KDFileTest succeeded\n";
    EXPECT_EQ(expected, console().substr(start, expected.size()));
    // The i:/vol0/ root lies in flash/vol0 of the state folder, and the / root in ramdisk.
    for (const char* left : {"flash/vol0/ramdisk_test.txt", "flash/vol0/resizetest.txt", "flash/vol0/test",
                             "ramdisk/ramdisk_test.txt", "ramdisk/test"}) {
        EXPECT_FALSE(std::filesystem::exists(stateFolder() + "/" + left)) << left;
    }
}

TEST_F(KDFileTestTest, AFolderInThePlaceOfTheTestFileFailsTheChecksOnIt)
{
    // A folder already holding the test file's name makes creating the file fail, without any
    // injected fault.
    std::filesystem::create_directories(stateFolder() + "/flash/vol0/ramdisk_test.txt");
    EXPECT_FALSE(test(true, false));
    EXPECT_NE(std::string::npos, console().find("KDFileTest started...test PJFS, skip USB\n"));
    EXPECT_NE(std::string::npos, console().find("i:/vol0/ create ERROR\n"));
    EXPECT_NE(std::string::npos, console().find("KDFileTest failed\n"));
}

}  // namespace
