/*
 * Builds small folder trees through the file server and checks what the two listing functions of
 * KDUtil return for them. The helpers create one folder or one empty file per call, so a test has
 * to make a parent before its children. The listings are recursive, match on the file name ending,
 * and report success apart from the names they collect.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/FileServer.h"
#include "storage/files/KDUtilFiles.h"
#include "tests/storage/StorageFixture.h"

namespace {

// Files and folders made through the file server on a fresh state folder.
class KDUtilListingTest : public StorageFixture {
protected:
    void TearDown() override
    {
        // The last test leaves a fault hook installed, and a failed assertion would leave one too.
        // It goes before the base teardown, so that neither the teardown nor the next test meets
        // injected errors.
        rtos::fs::SetFaultHook(nullptr);
        StorageFixture::TearDown();
    }

    static void folder(const std::string& path) { ASSERT_EQ(0, rtos::fs::MakeDirectory(path.c_str(), 0777)); }
    static void file(const std::string& path)
    {
        const int32_t fd =
            rtos::fs::Open(path.c_str(), rtos::fs::OpenReadWrite | rtos::fs::OpenCreate, 0777);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(0, rtos::fs::Close(fd));
    }
    // Folders "<top>/l1/l2/.../l<levels>", each holding "b<level>.bank".
    static void chain(const std::string& top, int levels)
    {
        std::string path = top;
        for (int level = 1; level <= levels; ++level) {
            path += "/l" + std::to_string(level);
            folder(path);
            file(path + "/b" + std::to_string(level) + ".bank");
        }
    }
    static std::vector<std::string> sorted(std::vector<std::string> names)
    {
        // The tests compare sorted lists, so they don't depend on the order in which folders are
        // read.
        std::sort(names.begin(), names.end());
        return names;
    }

};

TEST_F(KDUtilListingTest, ListsMatchingFilesOfEveryLevel)
{
    folder("i:/vol0/data");
    folder("i:/vol0/data/banks");
    file("i:/vol0/data/banks/a.bank");
    file("i:/vol0/data/banks/a.bank.bank");
    file("i:/vol0/data/banks/notes.txt");
    // A folder whose own name ends in ".bank" must be entered and not listed itself: c.bank is
    // expected, sub.bank is not.
    folder("i:/vol0/data/banks/sub.bank");
    file("i:/vol0/data/banks/sub.bank/c.bank");
    chain("i:/vol0/data/banks", 3);

    // The listing appends to the vector, so an entry that was there before has to stay in front.
    std::vector<std::string> files{"kept"};
    EXPECT_TRUE(KDUtil::ListFiles("i:/vol0/data/banks", files, ".bank"));
    ASSERT_FALSE(files.empty());
    EXPECT_EQ("kept", files.front());
    files.erase(files.begin());
    EXPECT_EQ((std::vector<std::string>{"i:/vol0/data/banks/a.bank", "i:/vol0/data/banks/l1/b1.bank",
                                        "i:/vol0/data/banks/l1/l2/b2.bank", "i:/vol0/data/banks/l1/l2/l3/b3.bank",
                                        "i:/vol0/data/banks/sub.bank/c.bank"}),
              sorted(files));
}

TEST_F(KDUtilListingTest, DepthBoundStopsAtTheMaximumLevel)
{
    folder("/usb");
    chain("/usb", 7);
    std::vector<std::string> files;
    // There are seven levels and the bound is 6, so b1 to b6 are found and l7/b7.bank is left out.
    EXPECT_TRUE(KDUtil::ListFilesToDepth("/usb", files, ".bank", 0, 6));
    ASSERT_EQ(6u, files.size());
    EXPECT_EQ("/usb/l1/l2/l3/l4/l5/l6/b6.bank", sorted(files).back());

    files.clear();
    // With a bound of 0 just the files directly in /usb count, and it holds only the folder l1.
    EXPECT_TRUE(KDUtil::ListFilesToDepth("/usb", files, ".bank", 0, 0));
    EXPECT_TRUE(files.empty());
}

TEST_F(KDUtilListingTest, AFolderThatCannotBeOpenedFailsTheListing)
{
    std::vector<std::string> files;
    EXPECT_FALSE(KDUtil::ListFiles("i:/vol0/missing", files, ".bank"));
    EXPECT_FALSE(KDUtil::ListFilesToDepth("i:/vol0/missing", files, ".bank", 0, 6));
    EXPECT_TRUE(files.empty());

    folder("i:/vol0/top");
    chain("i:/vol0/top", 2);
    // Only opening l2 fails; returning 0 lets the other calls go on as usual.
    rtos::fs::SetFaultHook([](rtos::fs::Call call, const char* path) {
        return call == rtos::fs::Call::OpenDirectory && std::string(path) == "i:/vol0/top/l1/l2" ? rtos::fs::ErrIO
                                                                                                   : 0;
    });
    EXPECT_FALSE(KDUtil::ListFiles("i:/vol0/top", files, ".bank"));
    // A folder below the depth bound is never opened, so it cannot fail the listing.
    files.clear();
    EXPECT_TRUE(KDUtil::ListFilesToDepth("i:/vol0/top", files, ".bank", 0, 1));
    EXPECT_EQ(std::vector<std::string>{"i:/vol0/top/l1/b1.bank"}, files);
}

}  // namespace
