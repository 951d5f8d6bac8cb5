/*
 * Checks when and what the "Database" task saves, and that a later start of the firmware loads it
 * again. Messages are posted from a short-lived task, emulated time is advanced, and a hook on the
 * file server notes the time of each save; the saved text is then read from the host's disk. The
 * fixture covers a single start within the test process. Restarts use one child process per start
 * over a shared state folder, because the database and the task objects live as long as their
 * process.
 */
#include "storage/settings/DatabaseTask.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "framework/bus/GeneralMsgs.h"
#include "framework/tasks/GeneralTimingTask.h"
#include "framework/bus/MsgDatabase.h"
#include "messages/ConfMsgs.h"
#include "messages/StatMsgs.h"
#include "messages/StorMsgs.h"
#include "pjfs_server/PJFSInit.h"
#include "platform/FileServer.h"
#include "tests/storage/StorageFixture.h"
#include "tests/storage/DeviceWrapperFixture.h"

namespace {

// The temporary files a save opens before the final name holds the new text. One open of such a
// name is counted as one save.
constexpr const char* ConfTemporary = "i:/vol0/data/out/confmsgs.txt.new";
constexpr const char* StorTemporary = "i:/vol0/data/out/stormsgs.txt.new";

// The board, the file servers and the flash server started as the host program
// starts them, the timing task, and the "Database" task.
class DatabaseTaskTest : public DeviceWrapperFixture {
protected:
    void SetUp() override
    {
        DeviceWrapperFixture::SetUp();
        if (badRawArea) {
            // Marked before the address space starts, so the raw area is bad from the first access
            // on.
            for (uint32_t block = 8; block <= 511; ++block) board().Nand().MarkBad(block);
        }
        rtos::fs::StartFileServers(false);
        // Sees the file-server calls and records emulated time, which is what lets the tests check
        // delays to a hundredth of a second. It is installed before the address space and the task
        // start, so the saves of the start are seen too.
        rtos::fs::SetFaultHook([this](rtos::fs::Call call, const char* path) {
            if (call == rtos::fs::Call::Open && std::string(path) == ConfTemporary) {
                confWrites.push_back(now());
            }
            if (call == rtos::fs::Call::Open && std::string(path) == StorTemporary) {
                storWrites.push_back(now());
            }
            // An error code makes the call fail and 0 lets it go on; only the making of folders is
            // ever refused.
            return call == rtos::fs::Call::MakeDirectory && refuseFolders ? rtos::fs::ErrIO : 0;
        });
        ASSERT_EQ(rtos::Success, PJFSInit_StartAddressSpace());
        TheDatabase.enableStore(true);
        // The timing task is started first, then the database task, both from within a task of the
        // emulation as on the device.
        spawn("boot", 140, [this] {
            GeneralTimingTask::getInstance()->start(128, 4096);
            database.start(DatabaseTask::Priority, DatabaseTask::StackBytes);
        });
        // Done (1) or failed (3); busy (2) comes first.
        runUntil([this] { return database.moduleState() == 1 && database.status() != 2 && database.status() != 0; }, 60);
        // With folders refused the right outcome is 3, so the failure case passes through this
        // same set-up.
        ASSERT_EQ(refuseFolders ? 3 : 1, database.status()) << console();
        // What common initialisation repaired is saved half a second later; the
        // tests start after it.
        runFor(1.0);
        // Moves the saves of the start aside and leaves the lists empty, so each test counts from
        // zero.
        startupConfWrites = std::exchange(confWrites, {});
        startupStorWrites = std::exchange(storWrites, {});
    }

    // Running for no time lets the body begin at the current moment; a body that sleeps goes on
    // during the caller's next runFor.
    void postInTask(std::function<void()> body)
    {
        spawn("poster", 127, std::move(body));
        runFor(0);
    }

    static void setDimmerCurve(int32_t curve)
    {
        DimmerCurveConfMsg msg;
        msg.m_dimmercurve = curve;
        msg.post();
    }

    std::string file(const char* name) const { return StorageFixture::content(stateFolder() + "/flash/vol0/data/out/" + name); }

    // Both switches are read during SetUp, so a derived fixture has to set them before calling the
    // base version.
    bool refuseFolders = false;
    bool badRawArea = false;
    DatabaseTask database;
    std::vector<double> confWrites;
    std::vector<double> storWrites;
    std::vector<double> startupConfWrites;
    std::vector<double> startupStorWrites;
};

TEST_F(DatabaseTaskTest, CommonInitialisationMakesTheFoldersAndLoads)
{
    EXPECT_TRUE(std::filesystem::is_directory(stateFolder() + "/flash/vol0/data/out"));
    EXPECT_TRUE(std::filesystem::exists(stateFolder() + "/flash/vol0/data/out/confmsgs.txt"));
    EXPECT_NE(std::string::npos, console().find("KDFile: WaitForFileSystemInit Completed\n"));
    EXPECT_NE(std::string::npos, console().find("No valid NANDFLASH-params for production info\n"));
    // The blank state's serial number was repaired and is saved; no UID was seeded.
    EXPECT_EQ(1u, startupConfWrites.size());
    EXPECT_TRUE(startupStorWrites.empty());
    EXPECT_NE(std::string::npos, file("confmsgs.txt").find("(00)0000000000"));
}

TEST_F(DatabaseTaskTest, OneChangeGivesOneWriteHalfASecondLater)
{
    const double changed = now();
    postInTask([] { setDimmerCurve(3); });
    runFor(3.0);
    ASSERT_EQ(1u, confWrites.size());
    // The save follows the change by half a second, not at once, so that further changes can join
    // it.
    EXPECT_NEAR(changed + 0.5, confWrites[0], 0.01);
    EXPECT_NE(std::string::npos, file("confmsgs.txt").find("<entity type=\"enum\" name=\"m_dimmercurve\">3</entity>\n"));
    EXPECT_NE(std::string::npos, console().find("Its time to save all Conf messages\n"));
    EXPECT_TRUE(storWrites.empty());
    CurrentPersonalityStatMsg personality;
    TheDatabase.getLatest(personality);  // unchanged from its default 0: nothing posted
    EXPECT_EQ(0, personality.m_isFactoryDefault);
}

TEST_F(DatabaseTaskTest, SettingsBackAtTheirDefaultsAreReportedAsFactoryDefault)
{
    postInTask([] { setDimmerCurve(3); });
    runFor(1.0);
    // 1 is the default curve, as the factory reset test confirms. The step to 3 before it matters:
    // the report is expected on the way back to the defaults.
    postInTask([] { setDimmerCurve(1); });
    runFor(1.0);
    CurrentPersonalityStatMsg personality;
    ASSERT_EQ(0, TheDatabase.getLatest(personality));
    EXPECT_EQ(1, personality.m_isFactoryDefault);
}

TEST_F(DatabaseTaskTest, MalformedFixtureSerialNumberIsRepairedAfterLoading)
{
    FixtureSerialNrConfMsg serial;
    ASSERT_EQ(0, TheDatabase.getLatest(serial));
    EXPECT_STREQ("(00)0000000000", serial.serialNr.nr);
}

TEST_F(DatabaseTaskTest, TenChangesWithinAFifthOfASecondGiveOneWrite)
{
    postInTask([] {
        // The changes are 20 ms apart, so the tenth comes 0.18 s after the first, well inside the
        // half second, and the single file written must hold the last value, 9.
        for (int32_t curve = 0; curve < 10; ++curve) {
            setDimmerCurve(curve);
            rtos::usleep(20000);
        }
    });
    runFor(3.0);
    EXPECT_EQ(1u, confWrites.size());
    EXPECT_NE(std::string::npos, file("confmsgs.txt").find("name=\"m_dimmercurve\">9</entity>"));
}

TEST_F(DatabaseTaskTest, StoredRecordChangeWritesTheStorageFile)
{
    postInTask([] {
        LampOnCounterStorMsg counter;
        counter.m_totalCounter = 4321;
        counter.post();
    });
    runFor(3.0);
    EXPECT_EQ(1u, storWrites.size());
    // The two files are saved independently: a stored record must not cause a write of the
    // configuration, just as a configuration change leaves the storage file alone.
    EXPECT_TRUE(confWrites.empty());
    EXPECT_NE(std::string::npos, file("stormsgs.txt").find("name=\"m_totalCounter\">4321</entity>"));
}

TEST_F(DatabaseTaskTest, FactoryResetWritesBothFilesThenTheConfigurationAgain)
{
    postInTask([] { setDimmerCurve(3); });
    // Long enough for the save of curve 3 to finish; its entry is then cleared so that only the
    // writes of the reset are counted.
    runFor(3.0);
    confWrites.clear();
    const double reset = now();
    postInTask([] { SetDefaultMsg().post(); });
    runFor(3.0);
    // The reset writes the configuration at once and again half a second later, while the storage
    // file is written once, at once.
    ASSERT_EQ(2u, confWrites.size());
    EXPECT_NEAR(reset, confWrites[0], 0.01);
    EXPECT_NEAR(reset + 0.5, confWrites[1], 0.01);
    ASSERT_EQ(1u, storWrites.size());
    EXPECT_NEAR(reset, storWrites[0], 0.01);
    DimmerCurveConfMsg curve;
    ASSERT_EQ(0, TheDatabase.getLatest(curve));
    EXPECT_EQ(1, curve.m_dimmercurve);
    EXPECT_NE(std::string::npos, file("confmsgs.txt").find("name=\"m_dimmercurve\">1</entity>"));
}

class DatabaseTaskWithoutFoldersTest : public DatabaseTaskTest {
protected:
    void SetUp() override
    {
        // Set before the base SetUp, which starts the task that makes the folders.
        refuseFolders = true;
        DatabaseTaskTest::SetUp();
    }
};

TEST_F(DatabaseTaskWithoutFoldersTest, FolderThatCannotBeMadeFailsCommonInitialisation)
{
    EXPECT_NE(std::string::npos, console().find("DatabaseTask unable to create dir : i:/vol0/data\n"));
}

// A NAND whose raw area reads bad throughout: the production data cannot be read,
// and common initialisation still ends with its timers attached.
class DatabaseTaskOnBadNandTest : public DatabaseTaskTest {
protected:
    void SetUp() override
    {
        // Set before the base SetUp, which marks the blocks only once, ahead of the start.
        badRawArea = true;
        DatabaseTaskTest::SetUp();
    }
};

TEST_F(DatabaseTaskOnBadNandTest, ProductionDataThatCannotBeReadLeavesTheTaskRunning)
{
    EXPECT_NE(std::string::npos, console().find("NandFlashParams::Load() failed to read from nand flash\n"));
    EXPECT_NE(std::string::npos, console().find("No valid NANDFLASH-params for production info\n"));
    // An ordinary change that still gets saved proves that the timers work after the failed read.
    postInTask([] { setDimmerCurve(3); });
    runFor(3.0);
    EXPECT_EQ(1u, confWrites.size());
}

// Starts of the firmware over one state folder, each in a process of its own as the
// host program runs: a later start reads back what an earlier one saved. A start
// runs beforeStart on the started board, lets the "Database" task finish common
// initialisation, runs afterLoading in a task and exits with its result (2 when the
// task did not finish; 3 when its console held the line it must not hold).
class FirmwareStarts {
public:
    FirmwareStarts()
    {
        // A writable array, since mkdtemp replaces the X characters in place with the name it
        // made.
        char pattern[] = "/tmp/database-restart-XXXXXX";
        EXPECT_NE(nullptr, ::mkdtemp(pattern));
        state_ = pattern;
    }
    ~FirmwareStarts() { std::filesystem::remove_all(state_); }

    int start(const std::function<int()>& afterLoading, const std::function<void()>& beforeStart = {},
              const char* forbiddenLine = nullptr)
    {
        // The child gets its own copy of all globals, so nothing loaded in one start reaches the
        // next except through the state folder. Test assertions made in the child would not reach
        // the parent, so results travel as exit codes.
        pid_t child = ::fork();
        if (child == 0) {
            // Comes before the boot, so that the emulation works on the shared folder from its
            // first file access.
            rtos::host::SetStateDirectory(state_);
            rtos::emulation::Boot();
            static std::string console;
            rtos::ConsoleCapture(&console);
            sim::ResetBoard();
            BoardStartup();
            // Runs after the board is reset, which comes first so as not to undo it, and before
            // the address space starts, so the firmware finds what it prepared.
            if (beforeStart) beforeStart();
            rtos::fs::StartFileServers(false);
            PJFSInit_StartAddressSpace();
            TheDatabase.enableStore(true);
            static DatabaseTask database;
            // Stays 2 until the check task stores its own result.
            int status = 2;
            rtos::emulation::Spawn("boot", 140, [&] {
                GeneralTimingTask::getInstance()->start(128, 4096);
                database.start(DatabaseTask::Priority, DatabaseTask::StackBytes);
            });
            rtos::emulation::RunUntilCondition([&] { return database.status() == 1; }, rtos::emulation::TimeFromSeconds(60));
            rtos::emulation::Spawn("check", 127, [&] { status = afterLoading(); });
            // Covers the check and also the save half a second after its last change; without this
            // time, values posted by the check would not be on disk for the next start.
            rtos::emulation::RunFor(5);
            // Overrides the result of the check, so a start whose values are right still fails if
            // the line was printed.
            if (forbiddenLine != nullptr && console.find(forbiddenLine) != std::string::npos) status = 3;
            ::_exit(status);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child ended by a signal gives -1, which no check returns, so a crash is not taken for
        // a result.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string file(const char* name) const { return StorageFixture::content(state_ + "/flash/vol0/data/out/" + name); }

private:
    std::string state_;
};

TEST(DatabaseTaskRestart, SecondStartReadsEveryValueBack)
{
    FirmwareStarts starts;
    EXPECT_EQ(0, starts.start([] {
        DimmerCurveConfMsg curve;
        curve.m_dimmercurve = 2;
        curve.post();
        FixtureNameConfMsg name;
        std::strcpy(name.fixtureName.name, "Stage left");
        name.post();
        LampOnCounterStorMsg counter;
        counter.m_totalCounter = 777;
        counter.post();
        return 0;
    }));
    EXPECT_EQ(0, starts.start([] {
        DimmerCurveConfMsg curve;
        FixtureNameConfMsg name;
        LampOnCounterStorMsg counter;
        // Each message must really be in the database; the comparison alone would look at default
        // objects if loading had failed.
        bool loaded = TheDatabase.getLatest(curve) == 0 && TheDatabase.getLatest(name) == 0 &&
                      TheDatabase.getLatest(counter) == 0;
        return loaded && curve.m_dimmercurve == 2 && std::string(name.fixtureName.name) == "Stage left" &&
                       counter.m_totalCounter == 777
                   ? 0
                   : 1;
    }));
}

// What common initialisation posts itself (the UID seeded from the production block,
// the repaired serial number) is saved by the first start, so the second one finds it.
TEST(DatabaseTaskRestart, SeededUidAndRepairedSerialNumberAreSaved)
{
    FirmwareStarts starts;
    auto productionBlock = [] {
        std::string block = "1234567890\nB\n6B51ABCD0001\n0123456789\n2025-03-04 05:06:07\n";
        // Filled with zero bytes to the 2048 that are programmed below, so the write does not read
        // past the end of the string.
        block.resize(2048, '\0');
        // Goes directly to the chip at block 8, since no file server or address space runs yet.
        // The third line of the text is the UID expected back from the storage file.
        sim::TheBoard().Nand().Program(8, 0, 0, 2048, reinterpret_cast<const uint8_t*>(block.data()));
    };
    // The check does nothing here: what gets saved must come from common initialisation alone.
    EXPECT_EQ(0, starts.start([] { return 0; }, productionBlock));
    EXPECT_NE(std::string::npos, starts.file("stormsgs.txt").find("name=\"RdmUid\">6B51ABCD0001</entity>"));
    EXPECT_NE(std::string::npos, starts.file("confmsgs.txt").find("(00)0000000000"));
    // This start must have the UID both in the database and in time: printing that it is not
    // initialised gives 3, even if the value reads back correctly afterwards.
    EXPECT_EQ(0, starts.start(
                     [] {
                         RdmUidStorMsg uid;
                         TheDatabase.getLatest(uid);
                         return uid.isInitialized() && std::string(uid.RdmUid) == "6B51ABCD0001" ? 0 : 1;
                     },
                     {}, "RDM UID: Not initialized!!!"));
}

}  // namespace
