/*
 * Checks how messages travel between the database and the text files of ConfMsgManager and
 * StorMsgManager. A test typically puts values into TheDatabase or a prepared file on the volume,
 * saves or loads inside a task of the emulation, and then compares the database, the file as the
 * host sees it and the console text. Small message classes with known defaults make the expected
 * bytes predictable. The later tests disturb a save with a write quota, a fault hook on the
 * file-server calls or the death of a forked child process, and the stepwise ones accept only the
 * complete old or the complete new file.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "framework/bus/MessageDefinition.h"
#include "framework/bus/MessageFamilies.h"
#include "framework/bus/MsgDatabase.h"
#include "storage/settings/ConfMsgManager.h"
#include "storage/files/KDFile.h"
#include "storage/settings/StorMsgManager.h"
#include "tests/storage/StorageFixture.h"

// Two settings and one stored record of the tests' own.
class AlphaTestConfMsg : public Message<AlphaTestConfMsg, ConfMsg> {
public:
    uint32_t level;
    float gain;
    // The last argument of a FIELD is its default, and the fields are saved in this order.
    // DefaultAlpha repeats both, so a change here must be made there too.
    MESSAGE_FIELDS(AlphaTestConfMsg,
        FIELD(level, UnsignedInt, 7),
        FIELD(gain, Float, 0.5))
};
REGISTER_MESSAGE(AlphaTestConfMsg)

class BetaTestConfMsg : public Message<BetaTestConfMsg, ConfMsg> {
public:
    int32_t mode;
    MESSAGE_FIELDS(BetaTestConfMsg,
        FIELD(mode, SignedInt, -3))
};
REGISTER_MESSAGE(BetaTestConfMsg)

class GammaTestStorMsg : public Message<GammaTestStorMsg, StorMsg> {
public:
    // The StorMsg base decides the file: the first test finds this class in stormsgs.txt and not
    // in confmsgs.txt.
    uint32_t count;
    MESSAGE_FIELDS(GammaTestStorMsg,
        FIELD(count, UnsignedInt, 0))
};
REGISTER_MESSAGE(GammaTestStorMsg)

class DeltaTestConfMsg : public Message<DeltaTestConfMsg, ConfMsg> {
public:
    // Room for 23 characters and the closing zero; the longest text copied into it below has 14.
    char label[24];
    MESSAGE_FIELDS(DeltaTestConfMsg,
        FIELD(label, Chars, "none"))
};
REGISTER_MESSAGE(DeltaTestConfMsg)

namespace {

// The path as the emulated file system knows it; confFile() names the same file as a host path.
constexpr const char* ConfFile = "i:/vol0/data/out/confmsgs.txt";

// The exact bytes of one saved block, closing empty line included, so blocks can be joined with +
// into a whole file.
const std::string DefaultAlpha =
    "<message name=\"AlphaTestConfMsg\">\n"
    "<entity type=\"unsigned int\" name=\"level\">7</entity>\n"
    "<entity type=\"float\" name=\"gain\">0.5</entity>\n"
    "</message>\n"
    "\n";
const std::string DefaultBeta =
    "<message name=\"BetaTestConfMsg\">\n"
    "<entity type=\"signed int\" name=\"mode\">-3</entity>\n"
    "</message>\n"
    "\n";

// Leaves gain at its default of 0.5, which the long-line case below relies on. Callers run this
// within a task.
void storeSettings(uint32_t level, int32_t mode)
{
    AlphaTestConfMsg alpha;
    alpha.level = level;
    TheDatabase.store(alpha);
    BetaTestConfMsg beta;
    beta.mode = mode;
    TheDatabase.store(beta);
}

// An ASSERT that fails here leaves only this helper; the calling test goes on with its next line.
void expectLoaded(uint32_t level, float gain, int32_t mode)
{
    AlphaTestConfMsg alpha;
    BetaTestConfMsg beta;
    ASSERT_EQ(0, TheDatabase.getLatest(alpha));
    ASSERT_EQ(0, TheDatabase.getLatest(beta));
    EXPECT_EQ(level, alpha.level);
    EXPECT_FLOAT_EQ(gain, alpha.gain);
    EXPECT_EQ(mode, beta.mode);
}

class MsgFileManagerTest : public StorageFixture {
protected:
    void SetUp() override
    {
        StorageFixture::SetUp();
        // storeAll returns 1 when the folder is missing, so it has to exist before a test saves.
        std::filesystem::create_directories(flash("data/out"));
    }
    std::string confFile() const { return flash("data/out/confmsgs.txt"); }
};

TEST_F(MsgFileManagerTest, WritesOneFormatTwoBlockPerMessageWithAnEmptyLineAfterEach)
{
    int32_t confResult = -1;
    int32_t storResult = -1;
    inTask([&] {
        confResult = ConfMsgManager::storeAll(ConfFile);
        storResult = StorMsgManager::storeAll("i:/vol0/data/out/stormsgs.txt");
    });
    EXPECT_EQ(0, confResult);
    EXPECT_EQ(0, storResult);
    // Other classes of the build are in the files too; each block is one message.
    const std::string conf = content(confFile());
    EXPECT_NE(std::string::npos, conf.find(DefaultAlpha));
    EXPECT_NE(std::string::npos, conf.find(DefaultBeta));
    EXPECT_EQ(std::string::npos, conf.find("GammaTestStorMsg"));
    const std::string stor = content(flash("data/out/stormsgs.txt"));
    EXPECT_NE(std::string::npos, stor.find("<message name=\"GammaTestStorMsg\">\n"
                                           "<entity type=\"unsigned int\" name=\"count\">0</entity>\n"
                                           "</message>\n"
                                           "\n"));
    EXPECT_EQ(std::string::npos, stor.find("AlphaTestConfMsg"));
    for (const std::string& file : {conf, stor}) {
        // Each pass takes the text up to the closing tag as one block and moves on by 12, the 10
        // characters of the tag and two line feeds. Leftover text without that ending fails the
        // ASSERT.
        for (size_t start = 0; start < file.size();) {
            size_t end = file.find("</message>\n\n", start);
            ASSERT_NE(std::string::npos, end);
            std::string block = file.substr(start, end - start);
            EXPECT_EQ(0u, block.find("<message name=\""));
            EXPECT_EQ(std::string::npos, block.find("\n\n"));
            // The block ends with the line feed of its last entity line, where line + 1 equals
            // block.size() and the loop stops.
            for (size_t line = block.find('\n'); line + 1 < block.size(); line = block.find('\n', line + 1)) {
                EXPECT_EQ(0u, block.compare(line + 1, 8, "<entity ")) << block;
            }
            start = end + 12;
        }
    }
    // The exact list also shows that the two saves left no further file behind. A directory
    // iterator promises no order, hence the sort.
    EXPECT_EQ((std::vector<std::string>{"confmsgs.txt", "stormsgs.txt"}), [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(flash("data/out"))) {
            names.push_back(entry.path().filename());
        }
        std::sort(names.begin(), names.end());
        return names;
    }());
}

TEST_F(MsgFileManagerTest, UnknownMessageBetweenTwoKnownOnesIsSkipped)
{
    put(confFile(),
        "<message name=\"AlphaTestConfMsg\">\n"
        "<entity type=\"unsigned int\" name=\"level\">11</entity>\n"
        "<entity type=\"float\" name=\"gain\">2.5</entity>\n"
        "</message>\n"
        "\n"
        "\n"
        "<message name=\"RetiredConfMsg\">\n"
        "<entity type=\"bool\" name=\"m_on\">1</entity>\n"
        "</message>\n"
        "\n"
        "<message name=\"BetaTestConfMsg\">\n"
        "<entity type=\"signed int\" name=\"mode\">4</entity>\n"
        "</message>\n"
        "\n");
    // An unknown class is no error for the caller: loadAll prints one line, goes on to Beta and
    // returns 0. The doubled empty line in the file adds no console line of its own.
    inTask([] { EXPECT_EQ(0, ConfMsgManager::loadAll(ConfFile)); });
    expectLoaded(11, 2.5f, 4);
    EXPECT_EQ("TheDatabase.setAsFormat failed!\n", console());
}

// The file ends with Beta's closing tag, so Beta is not stored and getLatest answers 10, as it
// does for a class with nothing stored. loadAll still returns 0; only the console tells of the
// loss.
TEST_F(MsgFileManagerTest, LastMessageWithoutEmptyLineIsLost)
{
    put(confFile(), DefaultAlpha +
                        "<message name=\"BetaTestConfMsg\">\n"
                        "<entity type=\"signed int\" name=\"mode\">4</entity>\n"
                        "</message>\n");
    inTask([] { EXPECT_EQ(0, ConfMsgManager::loadAll(ConfFile)); });
    AlphaTestConfMsg alpha;
    BetaTestConfMsg beta;
    EXPECT_EQ(0, TheDatabase.getLatest(alpha));
    EXPECT_EQ(10, TheDatabase.getLatest(beta));
    EXPECT_EQ("ConfMsgManager::loadAll(i:/vol0/data/out/confmsgs.txt) message BetaTestConfMsg dropped: no empty line "
              "after it\n",
              console());
}

// Files edited by hand: every message that is not loaded is named on the console.
TEST_F(MsgFileManagerTest, HandEditedFilesLoadOrNameWhatIsDropped)
{
    auto withCrLf = [](std::string text) {
        // After the insertion the line feed stands at at + 1, so the search resumes at at + 2;
        // from at + 1 it would find the same one without end.
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
        return text;
    };
    const std::string alpha11 =
        "<message name=\"AlphaTestConfMsg\">\n"
        "<entity type=\"unsigned int\" name=\"level\">11</entity>\n"
        "<entity type=\"float\" name=\"gain\">2.5</entity>\n"
        "</message>\n";
    const std::string beta4 =
        "<message name=\"BetaTestConfMsg\">\n"
        "<entity type=\"signed int\" name=\"mode\">4</entity>\n"
        "</message>\n";
    // The 5000 digits alone exceed the 4096 bytes named in the console text.
    const std::string longLine = "<entity type=\"float\" name=\"gain\">" + std::string(5000, '7') + "</entity>\n";
    struct Case {
        const char* name;
        std::string file;
        float gain;  // of the loaded AlphaTestConfMsg
        std::string console;
    };
    // The second case loads both messages although Alpha's closing tag is followed directly by
    // Beta, so an empty line is needed after the last message but not between two. In the third
    // case only the long line is lost: level still becomes 11 while gain stays 0.5.
    const Case cases[] = {
        {"carriage returns before the line feeds", withCrLf(alpha11 + "\n" + beta4 + "\n"), 2.5f, ""},
        {"no empty line between two messages", alpha11 + beta4 + "\n", 2.5f, ""},
        {"a line longer than any message line", alpha11.substr(0, alpha11.find("<entity type=\"float")) + longLine +
                                                    "</message>\n\n" + beta4 + "\n",
         0.5f,
         "ConfMsgManager::loadAll(i:/vol0/data/out/confmsgs.txt) line of more than 4096 bytes skipped in message "
         "AlphaTestConfMsg\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearConsole();
        // Replaces the 11 and 4 of the previous case, so a load that did nothing could not pass on
        // old results.
        inTask([] { storeSettings(7, -3); });
        put(confFile(), c.file);
        inTask([] { EXPECT_EQ(0, ConfMsgManager::loadAll(ConfFile)); });
        expectLoaded(11, c.gain, 4);
        EXPECT_EQ(c.console, console());
    }
}

// Values reach chars fields from outside (module EEPROMs, RDM, the display); a
// control character among them is saved as a blank, so the message reads back.
TEST_F(MsgFileManagerTest, ControlCharactersOfAValueAreSavedAsBlanks)
{
    inTask([] {
        DeltaTestConfMsg delta;
        // The line feed turns into one blank, the carriage return and tab into two, so the text
        // keeps its length of 14.
        std::strcpy(delta.label, "two\nlines\r\tend");
        TheDatabase.store(delta);
        EXPECT_EQ(0, ConfMsgManager::storeAll(ConfFile));
        // Overwrites the stored label, so the value read at the end must have come from the file.
        std::strcpy(delta.label, "other");
        TheDatabase.store(delta);
        EXPECT_EQ(0, ConfMsgManager::loadAll(ConfFile));
    });
    DeltaTestConfMsg delta;
    ASSERT_EQ(0, TheDatabase.getLatest(delta));
    EXPECT_STREQ("two lines  end", delta.label);
    EXPECT_EQ("", console());
}

// For loadAll a missing file is no error: it returns 0, creates the file and stores nothing, so
// getLatest gives 10. A missing folder gives 1 for load and save alike.
TEST_F(MsgFileManagerTest, MissingFileIsCreatedEmptyAndMissingFolderFails)
{
    inTask([] {
        EXPECT_EQ(0, ConfMsgManager::loadAll(ConfFile));
        EXPECT_EQ(1, ConfMsgManager::loadAll("i:/vol0/none/confmsgs.txt"));
        EXPECT_EQ(1, ConfMsgManager::storeAll("i:/vol0/none/confmsgs.txt"));
    });
    EXPECT_EQ("", content(confFile()));
    AlphaTestConfMsg alpha;
    EXPECT_EQ(10, TheDatabase.getLatest(alpha));
}

// The disabled save still returns 0, so a caller learns of it only from the console.
TEST_F(MsgFileManagerTest, DisabledStoreLeavesTheFileUntouched)
{
    put(confFile(), "old");
    inTask([] {
        ConfMsgManager::disableStoreAll(true);
        EXPECT_EQ(0, ConfMsgManager::storeAll(ConfFile));
    });
    EXPECT_EQ("ConfMsgManager::storeAll has been disabled\n", console());
    EXPECT_EQ("old", content(confFile()));
}

TEST_F(MsgFileManagerTest, FullVolumeFailsTheSaveAndKeepsTheOldFile)
{
    put(confFile(), DefaultAlpha + DefaultBeta);
    int32_t result = 0;
    inTask([&] {
        storeSettings(8, 9);
        // A single Alpha block already takes 144 bytes, more than this quota allows.
        rtos::fs::SetWriteQuota("i:/vol0", 100);
        result = ConfMsgManager::storeAll(ConfFile);
    });
    EXPECT_EQ(24, result);
    EXPECT_EQ(DefaultAlpha + DefaultBeta, content(confFile()));
    EXPECT_FALSE(std::filesystem::exists(confFile() + ".new"));
}

TEST_F(MsgFileManagerTest, FailedTruncationNamesTheSavedFile)
{
    int32_t result = 0;
    inTask([&] {
        // A non-zero return from the hook makes that file-server call fail with the given error; 0
        // lets it proceed.
        rtos::fs::SetFaultHook([](rtos::fs::Call call, const char*) {
            return call == rtos::fs::Call::FileTruncate ? rtos::fs::ErrIO : 0;
        });
        result = ConfMsgManager::storeAll(ConfFile);
        rtos::fs::SetFaultHook(nullptr);
    });
    EXPECT_NE(0, result);
    EXPECT_EQ("ConfMsgManager::storeAll(i:/vol0/data/out/confmsgs.txt) Resize Failed!\n", console());
}

// The file-server calls of one clean save of new settings.
int CountSaveCalls()
{
    int calls = 0;
    rtos::fs::SetFaultHook([&](rtos::fs::Call, const char*) {
        ++calls;
        return 0;
    });
    EXPECT_EQ(0, ConfMsgManager::storeAll(ConfFile));
    // The hook refers to the local counter, so it must be removed before the function returns.
    rtos::fs::SetFaultHook(nullptr);
    return calls;
}

TEST_F(MsgFileManagerTest, SaveFailingAtAnyStepKeepsTheOldOrTheNewFile)
{
    const std::string old = DefaultAlpha + DefaultBeta;
    std::string fresh;
    int steps = 0;
    inTask([&] {
        storeSettings(12, 13);
        // The clean save gives both the number of calls to break and the reference text. The
        // database keeps 12 and 13, so later saves in this test produce the same bytes.
        steps = CountSaveCalls();
    });
    fresh = content(confFile());
    ASSERT_NE(old, fresh);
    ASSERT_GT(steps, 5);
    for (int failing = 1; failing <= steps; ++failing) {
        SCOPED_TRACE(failing);
        put(confFile(), old);
        int32_t result = 0;
        inTask([&] {
            int call = 0;
            // Fails one call only: with failing = 3, calls 1 and 2 proceed, the third returns
            // ErrIO and the following ones proceed again.
            rtos::fs::SetFaultHook([&](rtos::fs::Call, const char*) { return ++call == failing ? rtos::fs::ErrIO : 0; });
            result = ConfMsgManager::storeAll(ConfFile);
            rtos::fs::SetFaultHook(nullptr);
        });
        EXPECT_NE(0, result);
        std::string now = content(confFile());
        EXPECT_TRUE(now == old || now == fresh) << now;
        EXPECT_FALSE(std::filesystem::exists(confFile() + ".new"));
        // Whatever failed, the next save works.
        inTask([&] { result = ConfMsgManager::storeAll(ConfFile); });
        EXPECT_EQ(0, result);
        EXPECT_EQ(fresh, content(confFile()));
    }
}

// The host process killed before each file-server call of a save: a child process
// saves new settings over the old file and dies at that call; the next start finds
// the old or the new settings.
TEST(MsgFileManagerKill, ProcessKilledAtAnyStepLeavesTheOldOrTheNewSettings)
{
    // mkdtemp writes the chosen name over the six X in place, so this has to be a writable array.
    char pattern[] = "/tmp/storage-kill-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    const std::string state = pattern;
    const std::string file = state + "/flash/vol0/data/out/confmsgs.txt";
    // Runs one save in a fresh child process; its exit status.
    auto saveInChild = [&](uint32_t level, int32_t mode, int dieAt) {
        // Each child boots its own emulation over the shared state folder, so only files carry
        // over from one save to the next.
        pid_t child = ::fork();
        if (child == 0) {
            rtos::host::SetStateDirectory(state);
            rtos::emulation::Boot();
            rtos::fs::StartFileServers(true);
            int status = 0;
            rtos::emulation::Spawn("saver", 100, [&] {
                std::filesystem::create_directories(state + "/flash/vol0/data/out");
                storeSettings(level, mode);
                int call = 0;
                rtos::fs::SetFaultHook([&](rtos::fs::Call, const char*) {
                    // Counting starts at 1, so dieAt = 0 never matches and the save runs to its
                    // end. _exit runs no destructors, so nothing is tidied up on the way out.
                    if (++call == dieAt) {
                        ::_exit(100);
                    }
                    return 0;
                });
                ConfMsgManager::storeAll(ConfFile);
                status = call;
            });
            // If the saver does not finish within this run, status stays 0 and the check on steps
            // fails. An exit status holds 8 bits, so the call count must stay below 256.
            rtos::emulation::RunFor(10);
            ::_exit(status);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const int steps = saveInChild(12, 13, 0);
    const std::string fresh = StorageFixture::content(file);
    saveInChild(1, 2, 0);
    const std::string old = StorageFixture::content(file);
    ASSERT_GT(steps, 5);
    ASSERT_NE(old, fresh);
    for (int dieAt = 1; dieAt <= steps; ++dieAt) {
        SCOPED_TRACE(dieAt);
        StorageFixture::put(file, old);
        // The status 100 proves that the child really reached call number dieAt instead of
        // finishing its save.
        EXPECT_EQ(100, saveInChild(12, 13, dieAt));
        std::string now = StorageFixture::content(file);
        EXPECT_TRUE(now == old || now == fresh) << now;
    }
    std::filesystem::remove_all(state);
}

}  // namespace
