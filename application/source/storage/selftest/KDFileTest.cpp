/*
 * Runs a fixed table of file operations against one or two file system roots and prints a line for
 * each. Test picks the roots, TestRoot builds the paths below a root and walks the table, and each
 * entry reports only true or false. The entries share files on the volume, so their order matters:
 * a file is created, filled, read in several ways, renamed and finally deleted. A failed entry
 * does not stop the ones after it, though it may make them fail as well.
 */
#include "storage/selftest/KDFileTest.h"

#include <cstring>

#include "platform/Console.h"
#include "storage/files/KDFile.h"

namespace {

const char Content[] = "first line\nsecond line\n";
// 23 bytes: the terminating zero is not counted, so it is neither written to the file nor expected
// in its size.
constexpr int32_t ContentLength = sizeof Content - 1;

// The paths of one file system's checks.
struct Paths {
    // The root must end in a slash, because the names are appended directly: "/" gives
    // "/ramdisk_test.txt".
    explicit Paths(const std::string& root)
        : file(root + "ramdisk_test.txt"), renamed(root + "ramdisk_test2.txt"), resize(root + "resizetest.txt"),
          folder(root + "test"), tree(root + "test/1/1")
    {
    }
    std::string file, renamed, resize, folder, tree;
};

bool WriteContent(const std::string& path)
{
    KDFile file;
    return file.Open(path.c_str(), KDFile::ModeWrite) == KDFile::Ok && file.WriteAll(Content, ContentLength) == KDFile::Ok;
}

bool ReadContent(const Paths& p, bool buffered)
{
    KDFile file(buffered);
    // Has no room for a terminating zero, hence the comparison with memcmp and not as a string.
    char text[ContentLength] = {};
    return file.Open(p.file.c_str(), KDFile::ModeRead) == KDFile::Ok &&
           file.ReadAll(text, ContentLength) == KDFile::Ok && std::memcmp(text, Content, ContentLength) == 0;
}

bool SeekTo(const Paths& p, bool buffered)
{
    KDFile file(buffered);
    char text[6] = {};
    // Offset 11 is the 's' of "second": "first line" takes bytes 0 to 9 and its line feed is byte
    // 10.
    return file.Open(p.file.c_str(), KDFile::ModeRead) == KDFile::Ok && file.Seek(11) == KDFile::Ok &&
           file.ReadAll(text, 6) == KDFile::Ok && std::memcmp(text, "second", 6) == 0;
}

bool ReadLines(const Paths& p, bool buffered)
{
    KDFile file(buffered);
    std::string first;
    std::string second;
    // The lines are expected without their line feeds.
    return file.Open(p.file.c_str(), KDFile::ModeRead) == KDFile::Ok && file.ReadLine(first) == KDFile::Ok &&
           file.ReadLine(second) == KDFile::Ok && first == "first line" && second == "second line";
}

bool HasSize(const std::string& path, uint32_t expected)
{
    uint32_t size = 0;
    return KDFile::GetFileSize(path.c_str(), &size) == KDFile::Ok && size == expected;
}

bool MakeTree(const Paths& p)
{
    const std::string tree = p.tree;
    // Starts at the slash right after the folder, so the root's own slashes are passed over. For
    // "/test/1/1" the loop makes "/test" and "/test/1"; the last level is left to the return
    // statement.
    for (size_t slash = p.folder.size(); slash != std::string::npos; slash = tree.find('/', slash + 1)) {
        // The result is not looked at here; a parent that could not be made shows up when the last
        // level fails.
        KDFile::MakeFolder(tree.substr(0, slash).c_str());
    }
    // The last folder must be newly made with Ok. The leaf file gives the deletion a file to
    // remove as well as nested folders.
    return KDFile::MakeFolder(tree.c_str()) == KDFile::Ok && WriteContent(tree + "/leaf.txt");
}

// The checks in their order; each may rely on the ones before it.
const struct {
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture anything and get their paths
    // as the argument.
    bool (*check)(const Paths& p);
} Checks[] = {
    {"create", [](const Paths& p) {
         KDFile file;
         return file.Open(p.file.c_str(), KDFile::ModeWrite) == KDFile::Ok && file.Close() == KDFile::Ok;
     }},
    {"presence", [](const Paths& p) { return KDFile::IsFile(p.file.c_str()) && !KDFile::IsFolder(p.file.c_str()); }},
    {"write", [](const Paths& p) { return WriteContent(p.file); }},
    {"read", [](const Paths& p) { return ReadContent(p, false); }},
    {"buffered read", [](const Paths& p) { return ReadContent(p, true); }},
    {"seek", [](const Paths& p) { return SeekTo(p, false); }},
    {"buffered seek", [](const Paths& p) { return SeekTo(p, true); }},
    {"size", [](const Paths& p) { return HasSize(p.file, ContentLength); }},
    {"read line", [](const Paths& p) { return ReadLines(p, false); }},
    {"buffered read line", [](const Paths& p) { return ReadLines(p, true); }},
    {"resize", [](const Paths& p) {
         KDFile file;
         // Cuts the 23 bytes to 5, and closes the file before its size is asked for by path.
         return WriteContent(p.resize) && file.Open(p.resize.c_str(), KDFile::ModePlain) == KDFile::Ok &&
                file.Truncate(5) == KDFile::Ok && file.Close() == KDFile::Ok && HasSize(p.resize, 5);
     }},
    {"static resize", [](const Paths& p) {
         // Works on the 5-byte file left by the check before, grows it to 4096 bytes and removes
         // it.
         return KDFile::ResizeFile(p.resize.c_str(), 4096) == KDFile::Ok && HasSize(p.resize, 4096) &&
                KDFile::RemoveFile(p.resize.c_str()) == KDFile::Ok;
     }},
    {"rename", [](const Paths& p) {
         // Renames there and back, since the delete check expects the file under its first name.
         return KDFile::Rename(p.file.c_str(), p.renamed.c_str()) == KDFile::Ok && !KDFile::IsFile(p.file.c_str()) &&
                KDFile::Rename(p.renamed.c_str(), p.file.c_str()) == KDFile::Ok;
     }},
    {"delete", [](const Paths& p) {
         return KDFile::RemoveFile(p.file.c_str()) == KDFile::Ok && !KDFile::IsFile(p.file.c_str());
     }},
    {"make folder", [](const Paths& p) {
         return KDFile::MakeFolder(p.folder.c_str()) == KDFile::Ok && KDFile::IsFolder(p.folder.c_str());
     }},
    {"remove folder", [](const Paths& p) {
         return KDFile::RemovePath(p.folder.c_str()) == KDFile::Ok && !KDFile::IsFolder(p.folder.c_str());
     }},
    {"delete tree", [](const Paths& p) {
         return MakeTree(p) && KDFile::DeleteFolder(p.folder.c_str()) == KDFile::Ok &&
                !KDFile::IsFolder(p.folder.c_str());
     }},
};

}  // namespace

KDFileTest::KDFileTest(bool testPjfs, bool testIvfs) : GeneralTask("KDFileTest"), m_testPjfs(testPjfs), m_testIvfs(testIvfs)
{
}

void KDFileTest::run()
{
    Test();
}

bool KDFileTest::Test()
{
    rtos::ConsolePrintf("KDFileTest started...%s%sskip USB\n", m_testPjfs ? "test PJFS, " : "",
                        m_testIvfs ? "test IVFS, " : "");
    bool passed = true;
    if (m_testPjfs) {
        KDFile::WaitForFileSystemInit();
        // TestRoot stands before the && so that it runs whatever the earlier result was; swapped,
        // a failure on one file system would skip the next.
        passed = TestRoot("i:/vol0/") && passed;
    }
    if (m_testIvfs) {
        passed = TestRoot("/") && passed;
    }
    rtos::ConsolePuts(passed ? "KDFileTest succeeded\n" : "KDFileTest failed\n");
    return passed;
}

bool KDFileTest::TestRoot(const std::string& root)
{
    const Paths paths(root);
    bool passed = true;
    for (const auto& check : Checks) {
        const bool ok = check.check(paths);
        rtos::ConsolePrintf("%s %s %s\n", root.c_str(), check.name, ok ? "OK" : "ERROR");
        passed = passed && ok;
    }
    return passed;
}
