/*
 * Runs the server's start-up in virtual time and checks the state it reports over its connection,
 * the console text and what is left on the flash. Every test begins with the volume offline and a
 * marker file on it, so a missing marker shows that the old content was wiped. Faults are set up
 * before the server starts, since they concern its first runs. A client task then asks at a chosen
 * instant, early to catch the start in progress, later for the settled state.
 */
#include "pjfs_server/PJFSInit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/FileServer.h"
#include "platform/HostSettings.h"
#include "platform/Resources.h"
#include "platform/Semaphores.h"
#include "tests/support/VirtualTimeFixture.h"

namespace {

// The server's address space on a state folder of its own, and a client of its
// connection in a test task.
class PJFSInitTest : public VirtualTimeFixture {
protected:
    void SetUp() override
    {
        VirtualTimeFixture::SetUp();
        char pattern[] = "/tmp/pjfs-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        state_ = pattern;
        rtos::host::SetStateDirectory(state_);
        // False leaves the flash volume offline, so bringing it online is up to the server under
        // test. The state folder has to be set first.
        rtos::fs::StartFileServers(false);
        std::filesystem::create_directories(state_ + "/flash/vol0");
        std::ofstream(state_ + "/flash/vol0/old") << "x";
    }
    void TearDown() override
    {
        VirtualTimeFixture::TearDown();
        std::filesystem::remove_all(state_);
    }

    void startServer() { ASSERT_EQ(rtos::Success, PJFSInit_StartAddressSpace()); }

    // Sends one command at the given instant; the reply, or "(none)" after replySeconds.
    std::string ask(const std::string& command, double at, int32_t replySeconds = 3)
    {
        std::string reply = "(pending)";
        spawn("client", 120, [&] {
            rtos::sleep(0);
            // The instant is absolute: asked for 5 with the clock at 0.1, the client sleeps 4.9 s.
            // An instant already past is sent at once.
            double wait = at - now();
            if (wait > 0) {
                rtos::usleep(static_cast<rtos::Value>(wait * 1e6));
            }
            rtos::Object link = nullptr;
            rtos::Connection connection = nullptr;
            ASSERT_EQ(rtos::Success, rtos::RequestResource(&link, "PJFSConnection", rtos::ResourceManagerPassword()));
            ASSERT_EQ(rtos::Success, rtos::CreateLink(link, &connection));
            rtos::Buffer out{const_cast<char*>(command.data()), static_cast<rtos::Value>(command.size()), 0};
            rtos::Time limit{3, 0};
            ASSERT_EQ(rtos::Success, rtos::TimedSynchronousSend(connection, &out, &limit));
            char text[64] = {};
            limit.Seconds = replySeconds;
            // The last byte stays zero and ends the text, however long the reply.
            rtos::Buffer in{text, sizeof text - 1, 0};
            reply = rtos::TimedSynchronousReceive(connection, &in, &limit) == rtos::Success ? text : "(none)";
        });
        // A failed ASSERT leaves just the client's lambda, so the reply stays "(pending)" and this
        // wait runs to its limit.
        runUntil([&] { return reply != "(pending)"; }, at + 60);
        return reply;
    }

    bool oldFileKept() const { return std::filesystem::exists(state_ + "/flash/vol0/old"); }

    std::string state_;
};

TEST_F(PJFSInitTest, ReportsInitializingWhileTheFirstStartRunsThenReady)
{
    startServer();
    EXPECT_EQ("PJFS_Initializing", ask("PJFS_State?", 0.1));
    EXPECT_EQ("PJFS_Ready", ask("PJFS_State?", 5));
    EXPECT_TRUE(rtos::pjfs::VolumeOnline());
    EXPECT_TRUE(oldFileKept());
    EXPECT_EQ(std::string::npos, console().find("format"));
}

TEST_F(PJFSInitTest, FailedFirstStartFormatsAndComesUp)
{
    // The first start uses up the one failure, so the run after the format succeeds.
    rtos::pjfs::FailServerRuns(1);
    startServer();
    EXPECT_EQ("PJFS_Ready", ask("PJFS_State?", 10));
    EXPECT_FALSE(oldFileKept());
    EXPECT_NE(std::string::npos, console().find("PJFS Server : PJFS_Server_Run failed with error 5\n\r"
                                                "Attempting to format flash.\n"
                                                "Flash was successfully formatted.\n"));
}

// The host folder of the flash replaced by a plain file: nothing can be formatted,
// and the server says so.
TEST_F(PJFSInitTest, FlashThatCannotBeFormattedIsReportedAsNotFormatted)
{
    std::filesystem::remove_all(state_ + "/flash");
    std::ofstream(state_ + "/flash") << "not a folder";
    startServer();
    EXPECT_EQ("PJFS_Error", ask("PJFS_State?", 10));
    EXPECT_NE(std::string::npos, console().find("Attempting to format flash.\n"
                                                "Flash was NOT successfully formatted.\n"));
    EXPECT_EQ(std::string::npos, console().find("Flash was successfully formatted."));
}

TEST_F(PJFSInitTest, SecondFailureLeavesError)
{
    // The second failure hits the run after the format, and by second 10 no further attempt has
    // brought the volume up.
    rtos::pjfs::FailServerRuns(2);
    startServer();
    EXPECT_EQ("PJFS_Error", ask("PJFS_State?", 10));
    EXPECT_FALSE(rtos::pjfs::VolumeOnline());
}

TEST_F(PJFSInitTest, LongCommandIsCutAndAnsweredAsUnknown)
{
    startServer();
    // The 20 characters are cut to 16 and what remains is compared whole: beginning with a known
    // command does not earn a reply.
    EXPECT_EQ("(none)", ask("PJFS_State?ABCDEFGHI", 5));
    EXPECT_NE(std::string::npos, console().find("PJFSInit cmd unknown : PJFS_State?ABCDE\n"));
}

TEST_F(PJFSInitTest, FormatCommandFormatsAWorkingSystem)
{
    startServer();
    EXPECT_EQ("PJFS_Ready", ask("PJFS_State?", 5));
    EXPECT_EQ("PJFS_Ready", ask("PJFS_WLFSFormat", 6, 10));
    // Checked as soon as the reply is in, so the server has to answer after the format, not before
    // it.
    EXPECT_FALSE(oldFileKept());
    EXPECT_TRUE(rtos::pjfs::VolumeOnline());
}

}  // namespace
