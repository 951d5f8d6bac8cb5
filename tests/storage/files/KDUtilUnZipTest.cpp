/*
 * Packs data with zlib, puts the ten-character header in front and checks what KDUtil::UnZip
 * writes, returns and prints. The header starts with the original size as eight hexadecimal
 * digits, and the zlib stream begins at byte 10. A result of 0 means the destination was written.
 * A result of 1 goes with a destination that is still as it was before, whether it held old
 * content or did not exist.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>

#include "platform/FileServer.h"
#include "storage/files/KDUtilFiles.h"
#include "tests/storage/StorageFixture.h"

namespace {

// UnZip runs in a task, as it takes the file mutex.
class KDUtilUnZipTest : public StorageFixture {
protected:
    void TearDown() override
    {
        // -1 lifts the quota again, so a limit set by a test does not reach the next one.
        rtos::fs::SetWriteQuota("i:/vol0", -1);
        StorageFixture::TearDown();
    }

    static std::string deflated(const std::string& bytes)
    {
        // compressBound gives the largest size the packed data can have. compress then stores the
        // real length in the same variable, and the buffer is cut to it, since leftover zero bytes
        // would follow the stream.
        uLongf length = compressBound(bytes.size());
        std::string out(length, '\0');
        EXPECT_EQ(Z_OK, compress(reinterpret_cast<Bytef*>(out.data()), &length,
                                 reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
        out.resize(length);
        return out;
    }
    int32_t unzip(const char* source, const char* destination)
    {
        // -1 is neither of the results the tests expect, so a task that did not run can't pass for
        // one.
        int32_t result = -1;
        inTask([&] { result = KDUtil::UnZip(source, destination); });
        return result;
    }

    static std::string payload()
    {
        std::string bytes;
        for (int i = 0; i < 256; ++i) {
            // The char keeps the low eight bits: i = 37 gives 259, stored as 3. As 7 is odd, the
            // 256 steps produce each byte value once, zero included.
            bytes += static_cast<char>(i * 7);
        }
        return bytes;
    }

};

TEST_F(KDUtilUnZipTest, InflatesIntoTheDestination)
{
    const std::string packed = deflated(payload());
    put(flash("fw.z"), "00000100  " + packed);

    EXPECT_EQ(0, unzip("i:/vol0/fw.z", "i:/vol0/fw.bin"));
    EXPECT_EQ(payload(), content(flash("fw.bin")));

    char zipped[64];
    // The printed zipped size is that of the whole file, so the ten header bytes are added to the
    // stream.
    std::snprintf(zipped, sizeof zipped, "KDUtil::UnZip : zipped size 0x%zx\n", packed.size() + 10);
    EXPECT_EQ(std::string("KDUtil::UnZip : original size 0x100\n") + zipped, console());
}

TEST_F(KDUtilUnZipTest, RefusesABadFileAndWritesNothing)
{
    const std::string packed = deflated(payload());
    struct Case {
        const char* what;
        std::string file;
        int64_t quota;
    };
    // The quota case allows 200 bytes for an output of 256. The two wrong sizes, 0x101 and 0xFF,
    // miss the true 0x100 by one on either side.
    const Case cases[] = {
        {"truncated stream", "00000100  " + packed.substr(0, packed.size() - 6), -1},
        {"header only", "00000100  ", -1},
        {"short header", "000001", -1},
        {"empty file", "", -1},
        {"size above the stream's", "00000101  " + packed, -1},
        {"size below the stream's", "000000FF  " + packed, -1},
        {"size beyond any file", "FFFFFFFFFF" + packed, -1},
        {"size beyond the free space", "00000100  " + packed, 200},
        {"no zlib stream", "00000100  " + std::string(40, 'x'), -1},
        // Larger than a bank, the largest file there is: not allocated, however much
        // room the volume reports.
        {"size above the largest file", "00989681  " + deflated(std::string(10000001, '\0')), -1},
        {"two gigabytes for a few bytes", "7FFFFFFF  " + packed, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(flash("fw.z"), c.file);
        // The old content is written anew for each case, so a destination changed by one case
        // can't hide in the next.
        put(flash("fw.bin"), "old");
        rtos::fs::SetWriteQuota("i:/vol0", c.quota);
        EXPECT_EQ(1, unzip("i:/vol0/fw.z", "i:/vol0/fw.bin"));
        EXPECT_EQ("old", content(flash("fw.bin")));
        rtos::fs::SetWriteQuota("i:/vol0", -1);
    }
}

TEST_F(KDUtilUnZipTest, LargestFileIsInflated)
{
    const std::string bank(10000000, 'b');
    // 0x00989680 is 10000000, one byte less than the size refused above.
    put(flash("bank.z"), "00989680  " + deflated(bank));
    EXPECT_EQ(0, unzip("i:/vol0/bank.z", "i:/vol0/bank.bin"));
    EXPECT_EQ(bank, content(flash("bank.bin")));
}

// A write that fails leaves the old destination as it was, and no temporary file.
TEST_F(KDUtilUnZipTest, FailedWriteKeepsTheOldDestination)
{
    put(flash("fw.z"), "00000100  " + deflated(payload()));
    put(flash("fw.bin"), "old");
    rtos::fs::SetFaultHook([](rtos::fs::Call call, const char*) { return call == rtos::fs::Call::Write ? rtos::fs::ErrIO : 0; });
    EXPECT_EQ(1, unzip("i:/vol0/fw.z", "i:/vol0/fw.bin"));
    rtos::fs::SetFaultHook(nullptr);
    EXPECT_EQ("old", content(flash("fw.bin")));
    EXPECT_FALSE(std::filesystem::exists(flash("fw.bin.new")));
}

TEST_F(KDUtilUnZipTest, AMissingSourceIsNotCreated)
{
    EXPECT_EQ(1, unzip("i:/vol0/none.z", "i:/vol0/none.bin"));
    EXPECT_FALSE(std::filesystem::exists(flash("none.z")));
    EXPECT_FALSE(std::filesystem::exists(flash("none.bin")));
}

}  // namespace
