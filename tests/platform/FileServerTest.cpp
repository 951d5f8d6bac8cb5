/*
 * Checks the file server at two levels: first the translation of a server path into a volume, a
 * host root and a relative path, then the calls themselves on a temporary host folder. The fixture
 * points the server at that folder before starting it with the flash volume online. Tests plant
 * files and links directly on the host, act through the server's calls and compare both the
 * results and what the host folder then holds. The calls return a failure as a negated error
 * number, while the path translation returns it positive.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/FileServer.h"
#include "platform/FileServerPaths.h"
#include "platform/HostSettings.h"

using namespace rtos::fs;
namespace stdfs = std::filesystem;

namespace {

// A refused row is compared by its error alone, so its kind and relative path are mere fillers.
struct MapCase {
    std::string path;
    int32_t error;
    VolumeKind kind;
    std::string relative;
};

TEST(FileServerPaths, MapsEveryPathFormOrRefusesIt)
{
    std::vector<MountEntry> mounts{{"/usb/1/0/0", "/host/stick"}};
    VolumeRoots roots{"/host/flash", "/host/ram", &mounts};
    // Parent steps are refused even where they would stay inside the volume, as in "i:/vol0/a/..",
    // and backslashes count as separators there. The explicit length 15 keeps the zero byte and
    // the steps behind it in the string. Mount points match by whole components after empty ones
    // are dropped: "/usb//1/0/0/a" is on the stick, "/usb/1/0/00/a" on the RAM disk.
    const MapCase cases[] = {
        {"i:/vol0/data/out/confmsgs.txt", 0, VolumeKind::Flash, "data/out/confmsgs.txt"},
        {"i:/vol0", 0, VolumeKind::Flash, ""},
        {"i:/vol0/", 0, VolumeKind::Flash, ""},
        {"i:/vol0/./a//b/", 0, VolumeKind::Flash, "a/b"},
        {"i:/vol0/../x", ErrAccess, VolumeKind::Flash, ""},
        {"i:/vol0/a/../../x", ErrAccess, VolumeKind::Flash, ""},
        {"i:/vol0/a/..", ErrAccess, VolumeKind::Flash, ""},
        {"i:/vol0/a\\..\\..\\x", ErrAccess, VolumeKind::Flash, ""},
        {std::string("i:/vol0/a\0/../x", 15), ErrAccess, VolumeKind::Flash, ""},
        {"c:/x", ErrNxIO, VolumeKind::Flash, ""},
        {"i:/vol1/x", ErrNxIO, VolumeKind::Flash, ""},
        {"i:/vol00/x", ErrNxIO, VolumeKind::Flash, ""},
        {"data/x", ErrAccess, VolumeKind::Flash, ""},
        {"", ErrNoEnt, VolumeKind::Flash, ""},
        {"/", 0, VolumeKind::RamDisk, ""},
        {"/tmp/upload.bank", 0, VolumeKind::RamDisk, "tmp/upload.bank"},
        {"/../etc/passwd", ErrAccess, VolumeKind::RamDisk, ""},
        {"/usb/1/0/0/fw/a.bank", 0, VolumeKind::Usb, "fw/a.bank"},
        {"/usb/1/0/0", 0, VolumeKind::Usb, ""},
        {"/usb//1/0/0/a", 0, VolumeKind::Usb, "a"},
        {"/usb/1/0/00/a", 0, VolumeKind::RamDisk, "usb/1/0/00/a"},
        {"/usb/1/0/0/../../../../x", ErrAccess, VolumeKind::Usb, ""},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.path);
        MappedPath mapped;
        ASSERT_EQ(c.error, MapPath(c.path, roots, &mapped));
        if (c.error == 0) {
            EXPECT_EQ(c.kind, mapped.kind);
            EXPECT_EQ(c.relative, mapped.relative);
            EXPECT_EQ(c.kind == VolumeKind::Flash ? "/host/flash" : c.kind == VolumeKind::Usb ? "/host/stick" : "/host/ram",
                      mapped.root);
        }
    }
}

// A fresh state folder with the flash volume online.
class FileServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/fileserver-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        state_ = pattern;
        rtos::host::SetStateDirectory(state_);
        // The tests write below flash_ without creating it, so this start has to make the folder.
        StartFileServers(true);
        flash_ = state_ + "/flash/vol0";
    }
    void TearDown() override { stdfs::remove_all(state_); }

    // A missing file reads as an empty string, just like an empty one.
    static std::string content(const std::string& hostPath)
    {
        std::ifstream in(hostPath);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next server call. An existing file is replaced.
    static void put(const std::string& hostPath, const std::string& text) { std::ofstream(hostPath) << text; }

    std::string state_;
    std::string flash_;
};

TEST_F(FileServerTest, SymbolicLinksNeverLeadOutOfTheVolume)
{
    std::string outside = state_ + "/outside";
    stdfs::create_directories(outside);
    put(outside + "/secret", "x");
    stdfs::create_directory_symlink(outside, flash_ + "/escape");
    // The target does not exist yet: a create that followed this link would make a new file
    // outside the volume.
    stdfs::create_symlink(outside + "/new", flash_ + "/dangling");
    stdfs::create_directories(flash_ + "/data");
    // The relative target is resolved from the folder that holds the link, so this one stays
    // inside the volume.
    stdfs::create_directory_symlink("data", flash_ + "/inside");

    FileStatus status{};
    // The calls run while the table is being filled, from top to bottom, so all of them are done
    // before the first comparison.
    const struct {
        const char* what;
        int32_t result;
    } refused[] = {
        {"open through a link", Open("i:/vol0/escape/secret", OpenReadWrite, 0)},
        {"create through a link", Open("i:/vol0/escape/made", OpenReadWrite | OpenCreate, 0777)},
        {"create a dangling link's target", Open("i:/vol0/dangling", OpenReadWrite | OpenCreate, 0777)},
        {"stat through a link", Stat("i:/vol0/escape/secret", &status)},
        {"mkdir through a link", MakeDirectory("i:/vol0/escape/dir", 0777)},
        {"unlink through a link", Unlink("i:/vol0/escape/secret")},
        {"rename out through a link", Rename("i:/vol0/data", "i:/vol0/escape/data")},
        {"parent component", Open("i:/vol0/../x", OpenReadWrite | OpenCreate, 0777)},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(-ErrAccess, c.result) << c.what;
    }
    EXPECT_EQ(-ErrNxIO, Open("c:/x", OpenReadWrite | OpenCreate, 0777));
    // The result alone would not reveal a call that did its work and then reported an error, so
    // the host folder is checked too.
    EXPECT_FALSE(stdfs::exists(outside + "/made"));
    EXPECT_FALSE(stdfs::exists(outside + "/new"));
    EXPECT_TRUE(stdfs::exists(outside + "/secret"));

    // A link that stays inside the volume is followed, so the file turns up in the folder it
    // points to.
    int32_t fd = Open("i:/vol0/inside/kept", OpenReadWrite | OpenCreate, 0777);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(0, Close(fd));
    EXPECT_TRUE(stdfs::exists(flash_ + "/data/kept"));
}

TEST_F(FileServerTest, HostErrorsArriveAsTheServersNumbers)
{
    stdfs::create_directories(flash_ + "/full");
    put(flash_ + "/full/f", "x");
    put(flash_ + "/file", "x");
    FileStatus status{};
    // The numbers are the server's own, not always the host's: a folder that is not empty gives 66
    // here but 39 on Linux, so handing on the host's errno would fail that row. Every call in the
    // table fails and changes nothing, so the rows do not disturb one another.
    struct Case {
        const char* what;
        int32_t result;
        int32_t expected;
    } cases[] = {
        {"open missing", Open("i:/vol0/missing", OpenReadWrite, 0), -2},
        {"stat missing", Stat("i:/vol0/missing", &status), -2},
        {"mkdir existing", MakeDirectory("i:/vol0/full", 0777), -17},
        {"mkdir without parent", MakeDirectory("i:/vol0/none/sub", 0777), -2},
        {"exclusive existing", Open("i:/vol0/file", OpenReadWrite | OpenCreate | OpenExclusive, 0777), -17},
        {"rmdir not empty", RemoveDirectory("i:/vol0/full"), -66},
        {"rmdir file", RemoveDirectory("i:/vol0/file"), -20},
        {"rename across volumes", Rename("i:/vol0/file", "/file"), -18},
        {"closed descriptor", Close(63), -9},
        {"other drive", Stat("c:/x", &status), -6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, c.result) << c.what;
    }
}

TEST_F(FileServerTest, OpenFlagsAreTranslatedByMeaning)
{
    struct Case {
        int32_t flags;
        const char* written;
        const char* expected;
    } cases[] = {
        {OpenReadWrite | OpenCreate, "AB", "ABcdef"},                  // 0x202 keeps the content
        {OpenReadWrite | OpenCreate | OpenTruncate, "AB", "AB"},        // 0x602
        {OpenReadWrite | OpenCreate | OpenAppend, "AB", "abcdefAB"},    // 0x20A
        {OpenReadWrite | OpenCreate | OpenTruncate | OpenAppend, "AB", "AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // Each row starts from the same six characters, since the row before has changed the file.
        // Plain writing replaces the first two, appending adds at the end, and truncation comes
        // before either.
        put(flash_ + "/f", "abcdef");
        int32_t fd = Open("i:/vol0/f", c.flags, 0777);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(2, Write(fd, c.written, 2));
        EXPECT_EQ(0, Close(fd));
        EXPECT_EQ(c.expected, content(flash_ + "/f"));
    }
}

TEST_F(FileServerTest, WriteQuotaCutsWritesAndLimitsFreeSpace)
{
    SetWriteQuota("i:/vol0", 10);
    VolumeStatus volume{};
    // No data folder exists at this point: the status describes the volume, not the path's last
    // component.
    ASSERT_EQ(0, VolumeStat("i:/vol0/data", &volume));
    EXPECT_EQ(10u, uint64_t(volume.blockSize) * volume.availableBlocks);
    int32_t fd = Open("i:/vol0/f", OpenReadWrite | OpenCreate, 0777);
    ASSERT_GE(fd, 0);
    // A write that fits in part returns the short count, 10 of 16, without an error. The error
    // comes with the next write, when nothing is left.
    EXPECT_EQ(10, Write(fd, "0123456789abcdef", 16));
    EXPECT_EQ(-ErrNoSpc, Write(fd, "x", 1));
    EXPECT_EQ(0, Close(fd));
    // The RAM disk has no quota.
    fd = Open("/f", OpenReadWrite | OpenCreate, 0777);
    EXPECT_EQ(16, Write(fd, "0123456789abcdef", 16));
    EXPECT_EQ(0, Close(fd));
}

TEST_F(FileServerTest, FaultHookFailsTheNamedCall)
{
    // Zero lets a call through and a positive number makes it fail with that number negated. Write
    // takes a descriptor, yet the hook is given the path it was opened with; opening the same path
    // still succeeds.
    SetFaultHook([](Call call, const char* path) { return call == Call::Write && std::string(path) == "i:/vol0/f" ? ErrIO : 0; });
    int32_t fd = Open("i:/vol0/f", OpenReadWrite | OpenCreate, 0777);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(-ErrIO, Write(fd, "x", 1));
    EXPECT_EQ(0, Close(fd));
}

TEST_F(FileServerTest, StickIsReachableOnlyWhileMounted)
{
    stdfs::create_directories(state_ + "/usb/stick0/0");
    put(state_ + "/usb/stick0/0/a.bank", "bank");
    // Each level is made on its own, because making a folder without its parent fails.
    ASSERT_EQ(0, MakeDirectory("/usb", 0777));
    ASSERT_EQ(0, MakeDirectory("/usb/1", 0777));
    ASSERT_EQ(0, MakeDirectory("/usb/1/0", 0777));
    ASSERT_EQ(0, MakeDirectory("/usb/1/0/0", 0777));
    FileStatus status{};
    // Before the mount the path leads to the empty folder on the RAM disk, so the file is missing
    // rather than the device.
    EXPECT_EQ(-ErrNoEnt, Stat("/usb/1/0/0/a.bank", &status));
    // The part after the colon names a folder below the medium, and there is no folder 1. A medium
    // name with a parent step gets the same error.
    EXPECT_EQ(-ErrNxIO, Mount("msdos", "/usb/1/0/0", 0, "-l", "stick0:1"));
    EXPECT_EQ(-ErrNxIO, Mount("msdos", "/usb/1/0/0", 0, "-l", "../stick0:0"));
    ASSERT_EQ(0, Mount("msdos", "/usb/1/0/0", 0, "-l", "stick0:0"));
    ASSERT_EQ(0, Stat("/usb/1/0/0/a.bank", &status));
    EXPECT_EQ(4u, status.size);
    EXPECT_EQ(ModeFile, status.mode & ModeTypeMask);
    ASSERT_EQ(0, Unmount("/usb/1/0/0", UnmountForce));
    // With the stick gone, the RAM disk's own folder shows again, still empty, which is why it can
    // be removed next.
    EXPECT_EQ(-ErrNoEnt, Stat("/usb/1/0/0/a.bank", &status));
    EXPECT_EQ(0, RemoveDirectory("/usb/1/0/0"));
}

// A medium of the host's USB folder that is a link leading out of it is no medium.
TEST_F(FileServerTest, MediumLinkLeadingOutOfTheUsbFolderIsNotMounted)
{
    const std::string outside = state_ + "/outside";
    stdfs::create_directories(outside + "/0");
    put(outside + "/0/secret", "x");
    stdfs::create_directories(state_ + "/usb");
    stdfs::create_directory_symlink(outside, state_ + "/usb/escape");
    ASSERT_EQ(0, MakeDirectory("/usb", 0777));
    ASSERT_EQ(0, MakeDirectory("/usb/1", 0777));
    // The link's target does hold a folder 0, so the mount would succeed if the link were
    // followed.
    EXPECT_EQ(-ErrNxIO, Mount("msdos", "/usb/1", 0, "-l", "escape:0"));
    FileStatus status{};
    EXPECT_EQ(-ErrNoEnt, Stat("/usb/1/secret", &status));
}

TEST_F(FileServerTest, RamDiskIsEmptyAtEveryStartAndFlashKeepsItsFiles)
{
    int32_t fd = Open("/scratch", OpenReadWrite | OpenCreate, 0777);
    ASSERT_GE(fd, 0);
    Close(fd);
    fd = Open("i:/vol0/kept", OpenReadWrite | OpenCreate, 0777);
    ASSERT_GE(fd, 0);
    Close(fd);
    // Starting again stands for a restart. The offline flash volume answers with a device error,
    // not with a missing file, and the file is back once the volume is online.
    StartFileServers(false);
    FileStatus status{};
    EXPECT_EQ(-ErrNoEnt, Stat("/scratch", &status));
    EXPECT_EQ(-ErrNxIO, Stat("i:/vol0/kept", &status));  // offline until its server runs
    StartFileServers(true);
    EXPECT_EQ(0, Stat("i:/vol0/kept", &status));
}

TEST_F(FileServerTest, ListingNamesEntriesWithTheirTypes)
{
    stdfs::create_directories(flash_ + "/dir/sub");
    put(flash_ + "/dir/file", "x");
    Directory directory = nullptr;
    ASSERT_EQ(0, OpenDirectory("i:/vol0/dir", &directory));
    // The map sorts by name, so the order in which entries are read does not matter.
    std::map<std::string, int> seen;
    DirectoryEntry entry{};
    // One means an entry was read; any other value, the end or an error, stops the loop.
    while (ReadDirectory(directory, &entry) == 1) {
        seen[entry.name] = entry.type;
    }
    EXPECT_EQ(0, CloseDirectory(directory));
    EXPECT_EQ((std::map<std::string, int>{{".", 4}, {"..", 4}, {"file", 8}, {"sub", 4}}), seen);
}

}  // namespace

// A sync flushes what changed on the flash volume (the written files and the folders
// whose entries changed), not the host's whole file system, and nothing twice.
TEST_F(FileServerTest, SyncFlushesWhatChangedOnTheFlashVolume)
{
    ASSERT_EQ(0, MakeDirectory("i:/vol0/data", 0777));
    ASSERT_EQ(0, Sync());
    // The empty name is the volume's root, flushed because it gained an entry; the new folder is
    // flushed itself.
    EXPECT_EQ(LastSynced(), (std::vector<std::string>{"", "data"}));
    // Written directly on the host, past the server, so these two files do not count as changes to
    // flush.
    put(flash_ + "/data/old.txt", "old");
    put(flash_ + "/data/gone.txt", "gone");
    int32_t fd = Open("i:/vol0/data/new.txt", OpenWriteOnly | OpenCreate | OpenTruncate, 0666);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(3, Write(fd, "new", 3));
    EXPECT_EQ(0, Close(fd));
    // The pending flush follows the file to its new name: the list below has old.txt and not
    // new.txt. The removed file is absent too, while the folder is listed once for all its changed
    // entries.
    ASSERT_EQ(0, Rename("i:/vol0/data/new.txt", "i:/vol0/data/old.txt"));
    ASSERT_EQ(0, Unlink("i:/vol0/data/gone.txt"));
    // Left open across the syncs, to show that written data is flushed without waiting for the
    // close.
    int32_t open = Open("i:/vol0/data/open.txt", OpenWriteOnly | OpenCreate, 0666);
    ASSERT_GE(open, 0);
    EXPECT_EQ(1, Write(open, "x", 1));
    // The RAM disk is not flushed.
    int32_t ram = Open("/ram.txt", OpenWriteOnly | OpenCreate, 0666);
    EXPECT_EQ(1, Write(ram, "x", 1));
    EXPECT_EQ(0, Close(ram));
    ASSERT_EQ(0, Sync());
    EXPECT_EQ(LastSynced(), (std::vector<std::string>{"data", "data/old.txt", "data/open.txt"}));
    ASSERT_EQ(0, Sync());
    EXPECT_TRUE(LastSynced().empty());
    // Writing to an existing file changes no folder entry, so the file is flushed without its
    // folder.
    EXPECT_EQ(1, Write(open, "y", 1));
    ASSERT_EQ(0, Sync());
    EXPECT_EQ(LastSynced(), std::vector<std::string>{"data/open.txt"});
    EXPECT_EQ(0, Close(open));
    EXPECT_EQ("new", content(flash_ + "/data/old.txt"));
}
