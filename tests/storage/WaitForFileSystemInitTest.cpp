/*
 * Follows the start of the flash file server from a client's side: waiting for it, using it once
 * it is ready, and calling it when it is not there. The fixture leaves the flash offline, so a
 * test decides whether to start the real server, make its first run fail, or put a fake one under
 * its name.
 */
#include <gtest/gtest.h>

#include "pjfs_server/PJFSInit.h"
#include "platform/Resources.h"
#include "platform/Semaphores.h"
#include "storage/files/KDFile.h"
#include "tests/storage/StorageFixture.h"

namespace {

class WaitForFileSystemInitTest : public StorageFixture {
protected:
    bool flashOnline() const override { return false; }

    // Starts the server and a task waiting for it; the instant the wait returned.
    double waitForServer()
    {
        EXPECT_EQ(rtos::Success, PJFSInit_StartAddressSpace());
        // Negative means the wait has not returned, as virtual instants are not below zero.
        double returned = -1;
        spawn("waiter", 126, [&] {
            EXPECT_EQ(0, KDFile::WaitForFileSystemInit());
            returned = now();
        });
        // An absolute instant, early enough that the server is still starting and the waiter must
        // still be blocked.
        runUntil(0.5);
        EXPECT_EQ(1u, PJFSInit_State());  // "PJFS_Initializing"
        EXPECT_LT(returned, 0);
        runUntil([&] { return returned >= 0; }, 60);
        return returned;
    }
};

TEST_F(WaitForFileSystemInitTest, ReturnsOnceTheServerIsReady)
{
    EXPECT_GE(waitForServer(), 1.0);
    EXPECT_EQ(4u, PJFSInit_State());
    EXPECT_NE(std::string::npos, console().find("KDFile: WaitForFileSystemInit Completed\n"));
    inTask([] {
        KDFile file;
        EXPECT_EQ(0, file.Open("i:/vol0/x", 1));
    });
}

TEST_F(WaitForFileSystemInitTest, FailedFirstStartFormatsAndStillComesUp)
{
    // Has to come before the start. The failed run and the formatting move the earliest return
    // from 1 s to 3 s.
    rtos::pjfs::FailServerRuns(1);
    EXPECT_GE(waitForServer(), 3.0);
    EXPECT_EQ(4u, PJFSInit_State());
}

TEST_F(WaitForFileSystemInitTest, FlashIsOfflineBeforeTheServerRuns)
{
    inTask([] {
        KDFile file;
        // Without a server both calls fail at once with their own codes instead of waiting for
        // one.
        EXPECT_EQ(19, file.Open("i:/vol0/x", 0));
        char reply[64];
        int32_t length = 64;
        EXPECT_EQ(6, KDFile::SendPjfsCommand("PJFS_State?", reply, &length));
    });
    EXPECT_NE(std::string::npos, console().find("KDFile : Critical error - request connection to PJFS failed\n"));
}

// A reply as long as the buffer still leaves the text terminated.
TEST_F(WaitForFileSystemInitTest, OverlongReplyStaysTerminated)
{
    rtos::Connection server = nullptr;
    rtos::Connection client = nullptr;
    rtos::Link link = nullptr;
    ASSERT_EQ(rtos::Success, rtos::CreateConnectionPair(&server, &client));
    ASSERT_EQ(rtos::Success, rtos::CreateLinkObject(client, &link));
    // The client finds its server by this resource name, so registering the link makes the fake
    // task below the one it talks to.
    ASSERT_EQ(rtos::Success, rtos::RegisterResource(link, "PJFSConnection"));
    spawn("fake server", 127, [server] {
        // One byte more than is received, so the command stays terminated.
        char command[17] = {};
        rtos::Buffer in{command, 16, 0};
        rtos::SynchronousReceive(server, &in);
        // Far longer than the client's 16 bytes: 15 characters and the terminator must remain, and
        // the reported length is 15.
        std::string reply(80, 'A');
        rtos::Buffer out{reply.data(), static_cast<rtos::Value>(reply.size()), 0};
        // Bounds the send to one second, so the fake server does not hang on a reply that the
        // client takes only in part.
        rtos::Time limit{1, 0};
        rtos::TimedSynchronousSend(server, &out, &limit);
    });
    inTask([] {
        char reply[16];
        int32_t length = 16;
        EXPECT_EQ(1, KDFile::SendPjfsCommand("PJFS_State?", reply, &length));
        EXPECT_EQ(15, length);
        EXPECT_EQ(std::string(15, 'A'), std::string(reply));
    });
}

}  // namespace
