/*
 * Tests the file wrapper from its lookup tables and path helpers, which need no file server, up to
 * whole-folder copies. The fixture maps two places to host folders: paths under i:/vol0 go to the
 * flash folder and paths starting with a plain slash go to the RAM disk, so a test can prepare or
 * inspect a file from outside. File calls run in a task and answer with small result codes, where
 * 0 is success, 17 means no open file and 25 means the end of the file was met.
 */
#include "storage/files/KDFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/storage/StorageFixture.h"

namespace {

TEST(KDFileTables, OpenModesGiveTheServersFlags)
{
    // The flags are built from the three bits of the mode on top of 0x202: bit 0 adds 0x400, bit 1
    // adds 0x8 and bit 2 adds 0x800. Mode 5 is thus 0x202 + 0x400 + 0x800 = 0xE02. Mode 8 has no
    // entry and gives -1.
    const int32_t expected[] = {0x202, 0x602, 0x20A, 0x60A, 0xA02, 0xE02, 0xA0A, 0xE0A};
    for (int32_t mode = 0; mode < 8; ++mode) {
        EXPECT_EQ(expected[mode], KDFile::FlagsOfMode(mode)) << mode;
    }
    EXPECT_EQ(-1, KDFile::FlagsOfMode(8));
}

TEST(KDFileTables, ErrorNumbersGiveResultCodes)
{
    // Different error numbers can share a code, and 6 also serves as the general one, so a caller
    // can't tell from 6 what went wrong.
    const struct {
        int32_t errorNumber;
        int32_t code;
    } cases[] = {{1, 18}, {13, 18}, {6, 19}, {12, 20}, {27, 20}, {14, 9}, {16, 2},
                 {17, 21}, {2, 6},  {28, 6},  {66, 6},  {5, 6}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.code, KDFile::ErrorFromErrno(c.errorNumber)) << c.errorNumber;
    }
}

TEST(KDFileTables, PjfsStateNames)
{
    // The reply must match a name exactly. One with a trailing space or an empty one gives 4, the
    // same as PJFS_FormattingMedia, so 4 doesn't prove that formatting is under way.
    const struct {
        const char* reply;
        int32_t state;
    } cases[] = {{"PJFS_Uninitialized", 0}, {"PJFS_Initializing", 1}, {"PJFS_Ready", 2},
                 {"PJFS_Error", 3},         {"PJFS_FormattingMedia", 4}, {"PJFS_Ready ", 4}, {"", 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.state, KDFile::PjfsStateFromName(c.reply)) << c.reply;
    }
}

TEST(KDFileTables, SmallPathHelpers)
{
    EXPECT_STREQ("a.bank", KDFile::FileNamePart("i:/vol0/data/a.bank"));
    // A colon ends the folder part just as both kinds of slash do, and a path that ends in a
    // separator has an empty name.
    EXPECT_STREQ("a.bank", KDFile::FileNamePart("c:a.bank"));
    EXPECT_STREQ("a.bank", KDFile::FileNamePart("dir\\a.bank"));
    EXPECT_STREQ("", KDFile::FileNamePart("dir/"));
    std::string path = "./ProjectDescriptorFile.xml";
    KDFile::StripDotSlash(path);
    EXPECT_EQ("ProjectDescriptorFile.xml", path);
    path = ".\\x";
    KDFile::StripDotSlash(path);
    EXPECT_EQ("x", path);
    EXPECT_TRUE(KDFile::IsDotEntry(".."));
    EXPECT_FALSE(KDFile::IsDotEntry("..."));
    // The length decides how much of the text counts, so the name need not be terminated: two
    // characters of "..x" are a dot entry, while a length of 3 for ".." is not.
    EXPECT_TRUE(KDFile::IsDotEntryName("..x", 2));
    EXPECT_FALSE(KDFile::IsDotEntryName("..", 3));
}

class KDFileTest : public StorageFixture {};

TEST_F(KDFileTest, OpenRefusesBadCallsAndModeZeroKeepsContent)
{
    put(flash("kept.txt"), "abcdef");
    inTask([&] {
        KDFile file;
        EXPECT_EQ(0, file.Open("i:/vol0/kept.txt", 0));
        // A second Open is refused without touching the first file, which the read below still
        // finds open and at its start.
        EXPECT_EQ(16, file.Open("i:/vol0/other.txt", 0));
        EXPECT_TRUE(file.IsOpen());
        // ReadAll adds no terminator; the seventh, zeroed byte provides it.
        char text[7] = {};
        EXPECT_EQ(0, file.ReadAll(text, 6));
        EXPECT_STREQ("abcdef", text);
        EXPECT_EQ(0, file.Close());
        EXPECT_EQ(17, file.Close());

        // Code 9 is for a bad mode, 19 for an empty path or an unknown volume, and 18 for a path
        // that climbs with two dots. None of them may leave the object open.
        EXPECT_EQ(9, file.Open("i:/vol0/kept.txt", 8));
        EXPECT_EQ(19, file.Open("", 0));
        EXPECT_EQ(19, file.Open("c:/x", 0));
        EXPECT_EQ(18, file.Open("i:/vol0/../x", 0));
        EXPECT_FALSE(file.IsOpen());

        EXPECT_EQ(0, file.Open("i:/vol0/new.txt", 0));  // every mode creates
        // Starts at 99 so that the 0 below must have been written by GetSize.
        uint32_t size = 99;
        EXPECT_EQ(0, file.GetSize(&size));
        EXPECT_EQ(0u, size);
        EXPECT_EQ(0, file.Close());

        // Mode 0 kept the six bytes, while mode 1 empties the file on opening; without that the
        // result would be "xycdef".
        EXPECT_EQ(0, file.Open("i:/vol0/kept.txt", 1));  // writers truncate
        EXPECT_EQ(0, file.WriteAll("xy", 2));
        EXPECT_EQ(0, file.Close());
    });
    EXPECT_EQ("xy", content(flash("kept.txt")));
}

TEST_F(KDFileTest, ObjectWithoutFileAnswersNotOpen)
{
    inTask([] {
        KDFile file(true);
        char byte = 0;
        int32_t length = 1;
        uint32_t value = 0;
        EXPECT_EQ(17, file.Read(&byte, &length));
        EXPECT_EQ(17, file.Write(&byte, &length));
        EXPECT_EQ(17, file.Seek(0));
        EXPECT_EQ(17, file.SeekFromCurrent(0));
        EXPECT_EQ(17, file.Tell(&value));
        EXPECT_EQ(17, file.GetSize(&value));
        EXPECT_EQ(17, file.Truncate(0));
    });
}

TEST_F(KDFileTest, BufferedReadsMeetTheEndOfFile)
{
    put(flash("seventy"), std::string(70, 'x'));
    inTask([] {
        KDFile file(true);
        ASSERT_EQ(0, file.Open("i:/vol0/seventy", 0));
        char buffer[10];
        // Seven reads of 10 use up the 70 bytes exactly. The seventh still gives 0, because
        // reaching the end is not an error; only the next read, which gets nothing, gives 25.
        for (int call = 1; call <= 7; ++call) {
            int32_t length = 10;
            EXPECT_EQ(0, file.Read(buffer, &length)) << call;
            EXPECT_EQ(10, length) << call;
        }
        int32_t length = 10;
        EXPECT_EQ(25, file.Read(buffer, &length));
        EXPECT_EQ(0, length);
    });
}

TEST_F(KDFileTest, UnbufferedReadShortOfTheEndAndBadLengths)
{
    put(flash("five"), "12345");
    inTask([] {
        KDFile file;
        ASSERT_EQ(0, file.Open("i:/vol0/five", 0));
        char buffer[8];
        int32_t length = 0;
        EXPECT_EQ(9, file.Read(buffer, &length));
        EXPECT_EQ(9, file.Read(nullptr, &length));
        // A read that gets fewer bytes than asked gives 25 but still delivers them, so the caller
        // must look at length and not discard the data.
        length = 8;
        EXPECT_EQ(25, file.Read(buffer, &length));
        EXPECT_EQ(5, length);
        // Goes back to leave four bytes, fewer than the eight that ReadAll wants, so it too ends
        // with 25.
        EXPECT_EQ(0, file.Seek(1));
        EXPECT_EQ(25, file.ReadAll(buffer, 8));  // the end of the file comes first
    });
}

TEST_F(KDFileTest, SeekFromCurrentCountsFromTheLastByteHandedOut)
{
    put(flash("digits"), "0123456789");
    inTask([] {
        KDFile file(true);
        ASSERT_EQ(0, file.Open("i:/vol0/digits", 0));
        char buffer[3];
        ASSERT_EQ(0, file.ReadAll(buffer, 3));
        // A buffered object may have fetched more than the three bytes handed out. Moving by 0
        // must therefore stay at position 3, and not jump to where the underlying file has been
        // read to.
        EXPECT_EQ(0, file.SeekFromCurrent(0));
        uint32_t position = 0;
        EXPECT_EQ(0, file.Tell(&position));
        EXPECT_EQ(3u, position);
        char next = 0;
        ASSERT_EQ(0, file.ReadAll(&next, 1));
        EXPECT_EQ('3', next);
        // Two bytes before the end of ten is index 8.
        EXPECT_EQ(0, file.SeekFromEnd(-2));
        ASSERT_EQ(0, file.ReadAll(&next, 1));
        EXPECT_EQ('8', next);
    });
}

TEST_F(KDFileTest, LinesAndTexts)
{
    put(flash("lines"), "first\nsecond line\nlast");
    inTask([] {
        KDFile file(true);
        ASSERT_EQ(0, file.Open("i:/vol0/lines", 0));
        std::string line;
        EXPECT_EQ(0, file.ReadLine(line));
        EXPECT_EQ("first", line);
        char text[6];
        EXPECT_EQ(0, file.ReadText(text, 6));  // a full line leaves no terminator
        // The buffer is filled to its last byte, so the string is built with an explicit length.
        // The rest of the line stays in the file for the next call.
        EXPECT_EQ("second", std::string(text, 6));
        EXPECT_EQ(0, file.ReadLine(line));
        EXPECT_EQ(" line", line);
        // The last line has no newline, so its text arrives together with 25. A loop that stops at
        // the first non-zero result without using the text would lose that line.
        EXPECT_EQ(25, file.ReadLine(line));
        EXPECT_EQ("last", line);
    });
}

TEST_F(KDFileTest, FoldersAndPaths)
{
    inTask([&] {
        EXPECT_EQ(0, KDFile::MakeFolder("i:/vol0/data"));
        EXPECT_EQ(21, KDFile::MakeFolder("i:/vol0/data"));
        // Only one level is made at a time: a missing parent is an error and is not created.
        EXPECT_EQ(6, KDFile::MakeFolder("i:/vol0/missing/sub"));
        EXPECT_EQ(9, KDFile::MakeFolder(""));
        EXPECT_TRUE(KDFile::IsFolder("i:/vol0/data"));
        EXPECT_FALSE(KDFile::IsFile("i:/vol0/data"));
        // ResizeFile creates the file if it isn't there, which the later tests use to make files
        // of a given size.
        EXPECT_EQ(0, KDFile::ResizeFile("i:/vol0/data/f", 100));
        EXPECT_TRUE(KDFile::IsFile("i:/vol0/data/f"));
        uint32_t size = 0;
        EXPECT_EQ(0, KDFile::GetFileSize("i:/vol0/data/f", &size));
        EXPECT_EQ(100u, size);
        EXPECT_EQ(0, KDFile::Rename("i:/vol0/data/f", "i:/vol0/data/g"));
        // RemovePath takes both files and folders, and gives 6 alike for a path that no longer
        // exists and for a folder that still has entries. The file must go before its folder.
        EXPECT_EQ(6, KDFile::RemovePath("i:/vol0/data/f"));
        EXPECT_EQ(6, KDFile::RemovePath("i:/vol0/data"));  // not empty
        EXPECT_EQ(0, KDFile::RemovePath("i:/vol0/data/g"));
        EXPECT_EQ(0, KDFile::RemovePath("i:/vol0/data"));
        EXPECT_EQ(9, KDFile::RemoveFile(nullptr));
        EXPECT_EQ(9, KDFile::Rename("i:/vol0/x", ""));
    });
}

TEST_F(KDFileTest, DeleteFolderEmptiesTheRootButKeepsIt)
{
    inTask([&] {
        ASSERT_EQ(0, KDFile::MakeFolder("/a"));
        ASSERT_EQ(0, KDFile::MakeFolder("/a/b"));
        ASSERT_EQ(0, KDFile::ResizeFile("/a/b/f", 3));
        ASSERT_EQ(0, KDFile::ResizeFile("/a/g", 3));
        ASSERT_EQ(0, KDFile::ResizeFile("/h", 3));
        // The dot entry is refused before anything is deleted, which the surviving /h shows.
        EXPECT_EQ(1, KDFile::DeleteFolder("."));
        EXPECT_TRUE(KDFile::IsFile("/h"));
        // Deletion goes down through /a and /a/b and also takes the files. The root itself has to
        // remain, as it stands for the volume and not for an ordinary folder.
        EXPECT_EQ(0, KDFile::DeleteFolder("/"));
        EXPECT_TRUE(KDFile::IsFolder("/"));
        EXPECT_FALSE(KDFile::IsFolder("/a"));
        EXPECT_FALSE(KDFile::IsFile("/h"));
        EXPECT_EQ(1, KDFile::DeleteFolder("/missing"));
    });
    EXPECT_NE(std::string::npos, console().find("Unable to open folder: /missing\n"));
}

TEST_F(KDFileTest, CopyFileCases)
{
    put(flash("src/a.bank"), std::string(100000, 'b'));
    inTask([&] {
        // The destination comes first and the source second. A missing source must be noticed
        // before the destination is created, or an empty /copy would be left.
        EXPECT_EQ(17, KDFile::CopyFile("/copy", "i:/vol0/src/missing"));
        EXPECT_FALSE(KDFile::IsFile("/copy"));

        ASSERT_EQ(0, KDFile::MakeFolder("/into"));
        // When the destination is an existing folder, the source's file name is added to it;
        // otherwise the destination is the new name itself.
        EXPECT_EQ(0, KDFile::CopyFile("/into", "i:/vol0/src/a.bank"));
        EXPECT_EQ(100, KDFile::GetCopyProgress());
        EXPECT_EQ(0, KDFile::CopyFile("/renamed.bank", "i:/vol0/src/a.bank"));

        ASSERT_EQ(0, KDFile::ResizeFile("i:/vol0/src/empty", 0));
        // A file of length 0 has no share to compute, so the copy must set 100 by itself. The 7
        // makes sure the value is not left over from the copy before.
        KDFile::SetCopyProgress(7);
        EXPECT_EQ(0, KDFile::CopyFile("/empty", "i:/vol0/src/empty"));
        EXPECT_EQ(100, KDFile::GetCopyProgress());
        EXPECT_TRUE(KDFile::IsFile("/empty"));

        // The quota is one byte below the file's 100000, so the copy can't be completed, and no
        // partial file may remain under the destination name.
        rtos::fs::SetWriteQuota("/", 99999);
        EXPECT_EQ(24, KDFile::CopyFile("/short.bank", "i:/vol0/src/a.bank"));
        EXPECT_FALSE(KDFile::IsFile("/short.bank"));
    });
    EXPECT_EQ(content(flash("src/a.bank")), content(host("ramdisk/into/a.bank")));
    EXPECT_EQ(content(flash("src/a.bank")), content(host("ramdisk/renamed.bank")));
}

TEST_F(KDFileTest, CopyReportsAFailingWrite)
{
    put(flash("src/a.bank"), std::string(70000, 'b'));
    inTask([&] {
        rtos::fs::SetFaultHook([](rtos::fs::Call call, const char* path) {
            // Only writes to the destination fail, and 0 lets every other call through, so the
            // error can't come from reading the source. The copy reports its own code 23 here, not
            // the general 6.
            return call == rtos::fs::Call::Write && std::string(path) == "/a.bank" ? rtos::fs::ErrIO : 0;
        });
        EXPECT_EQ(23, KDFile::CopyFile("/a.bank", "i:/vol0/src/a.bank"));
    });
    EXPECT_NE(std::string::npos, console().find("KDFile: A write failure occurred during copy.\n"));
}

TEST_F(KDFileTest, CopyAndListFolders)
{
    put(flash("tree/one"), "1");
    put(flash("tree/sub/two"), "22");
    inTask([&] {
        ASSERT_EQ(0, KDFile::MakeFolder("/copy"));
        // The contents of tree go straight into /copy, subfolders included, without a tree folder
        // in between.
        EXPECT_EQ(0, KDFile::CopyFolder("/copy", "i:/vol0/tree"));
        EXPECT_EQ(1, KDFile::CopyFolder("/copy", ".."));
        // Empties the console so that the lines found below come from ListFolder and not from the
        // copy.
        clearConsole();
        EXPECT_EQ(0, KDFile::ListFolder("/copy"));
    });
    EXPECT_EQ("22", content(host("ramdisk/copy/sub/two")));
    EXPECT_EQ("1", content(host("ramdisk/copy/one")));
    EXPECT_NE(std::string::npos, console().find("file:   one\n"));
    EXPECT_NE(std::string::npos, console().find("folder: sub\n"));
}

}  // namespace
