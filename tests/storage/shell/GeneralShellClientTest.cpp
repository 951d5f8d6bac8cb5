/*
 * Plays the remote partner of the shell client over a connection pair. The in task takes a
 * command, the interpreter answers it, and the out task sends the replies back to the test's end.
 * connect() has to come before startEnds(), because the tasks look for the registered connection
 * when they start and report a failure without it.
 */
#include "storage/shell/GeneralShellClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Resources.h"
#include "platform/Semaphores.h"
#include "tests/storage/StorageFixture.h"

namespace {

using Lines = std::vector<std::string>;

// The far side of "KDCommandConnection": sends commands and collects reply lines.
class GeneralShellClientTest : public StorageFixture {
protected:
    void connect()
    {
        rtos::Link link = nullptr;
        ASSERT_EQ(rtos::Success, rtos::CreateConnectionPair(&console_end_, &shell_end_));
        ASSERT_EQ(rtos::Success, rtos::CreateLinkObject(shell_end_, &link));
        ASSERT_EQ(rtos::Success, rtos::RegisterResource(link, "KDCommandConnection"));
    }
    void startEnds()
    {
        inTask([this] {
            in_.start(127, 4096);
            out_.start(127, 4096);
        });
        runFor(0.1);
    }
    // Sends the words as one command and takes every reply line that follows.
    Lines command(const std::string& multiString, size_t replies)
    {
        Lines lines;
        inTask([&] {
            // The size is passed along, so the zeros between the words are sent as well.
            rtos::Buffer send{const_cast<char*>(multiString.data()), static_cast<rtos::Value>(multiString.size()), 0};
            const rtos::Time limit{1, 0};
            ASSERT_EQ(rtos::Success, rtos::TimedSynchronousSend(console_end_, &send, &limit));
            for (size_t i = 0; i < replies; ++i) {
                char line[256] = {};
                // One byte is held back, so a reply of up to 255 bytes still ends in a zero.
                rtos::Buffer receive{line, sizeof line - 1, 0};
                ASSERT_EQ(rtos::Success, rtos::TimedSynchronousReceive(console_end_, &receive, &limit));
                lines.push_back(line);
            }
        });
        return lines;
    }

    rtos::Connection console_end_ = nullptr;
    rtos::Connection shell_end_ = nullptr;
    ShellClientInTask in_;
    ShellClientOutTask out_;
};

TEST_F(GeneralShellClientTest, CommandsOverTheConnectionGetTheirRepliesBack)
{
    connect();
    startEnds();
    EXPECT_EQ("GeneralShellClient connected\n", console());
    EXPECT_EQ(Lines{"What's Up, Doc?"}, command(std::string("\0\0", 2), 1));
    // The explicit length keeps the embedded zeros, at the first of which a plain C string would
    // end. 28 is the 27 characters written plus the literal's own closing zero.
    EXPECT_EQ((Lines{"SetDefaultMsg"}), command(std::string("msg\0get\0txt\0SetDefaultMsg\0\0", 28), 1));
    EXPECT_EQ(Lines{"TBD: msg is forwarded in a ShellInMsg"}, command(std::string("ls\0/\0\0", 7), 1));
    // A command without its closing zeros is still taken whole.
    EXPECT_EQ(Lines{"Usage: kd del <pathfilename>"}, command("del", 1));
}

TEST_F(GeneralShellClientTest, WithoutTheConnectionBothEndsSayWhy)
{
    startEnds();
    // Compares only the text before the first "GeneralTask::".
    EXPECT_EQ("GeneralShellClientIn: Request resource failed\nGeneralShellClientOut: request connection failed\n",
              console().substr(0, console().find("GeneralTask::")));
}

TEST_F(GeneralShellClientTest, AReplyNobodyTakesIsReported)
{
    connect();
    startEnds();
    clearConsole();
    inTask([] { ShellOutMsg("nobody listens").post(); });
    // Nobody receives on console_end_, so the wait lets the out task's send give up.
    runFor(2);
    EXPECT_EQ("GeneralShellClientOut: Error, unable to send over linked connection\n", console());
}

}  // namespace
