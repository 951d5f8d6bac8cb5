#include "framework/tasks/GeneralShellServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/MessageQueues.h"
#include "platform/TargetShell.h"
#include "tests/support/VirtualTimeFixture.h"

namespace {

const char Launched[] = "generalShellServer launched...\n";
const char NoClientQueue[] = "Error: OpenRegisteredMessageQueue(generalShellClientQueue) failed!\n";

class GeneralShellServerTest : public VirtualTimeFixture {
protected:
    void SetUp() override
    {
        VirtualTimeFixture::SetUp();
        GeneralShellServer::RegisterCommand();
        rtos::host::StartTargetShell(-1);
    }
    void TearDown() override
    {
        rtos::host::StopTargetShell();
        VirtualTimeFixture::TearDown();
    }
    // The client end's queue, as the shell's client would register it.
    void registerClientQueue(rtos::Value messages)
    {
        ASSERT_EQ(rtos::Success, rtos::CreateMessageQueue(messages, 256, 1, &client_));
        ASSERT_EQ(rtos::Success, rtos::RegisterMessageQueue(client_, "generalShellClientQueue"));
    }
    // Types the line on the target shell and lets it run.
    void type(const std::string& line)
    {
        rtos::host::TargetShellLine(line);
        runFor(0.1);
    }
    // The next command buffer on the client queue, its zeros shown as '|'.
    std::string received()
    {
        if (rtos::MessageQueuePending(client_) == 0) {
            return "(nothing)";
        }
        std::string words;
        spawn("reader", 100, [&] {
            void* buffer = nullptr;
            ASSERT_EQ(rtos::Success, rtos::ReceiveOnMessageQueue(client_, &buffer));
            const char* bytes = static_cast<const char*>(buffer);
            for (size_t i = 0; i < 256; ++i) {
                words += bytes[i] == 0 ? '|' : bytes[i];
                if (i > 0 && bytes[i] == 0 && bytes[i - 1] == 0) {
                    break;
                }
            }
            rtos::ReleaseMessageQueueBuffer(client_, buffer);
        });
        runFor(0.1);
        return words;
    }

    // Runs the body in a task with the server's queue, then lets the server run.
    void withServerQueue(const std::function<void(rtos::MessageQueue)>& body)
    {
        spawn("peer", 100, [body] {
            rtos::MessageQueue server = nullptr;
            ASSERT_EQ(rtos::Success, rtos::OpenRegisteredMessageQueue("generalShellServerQueue", &server));
            body(server);
        });
        runFor(1);
    }

    rtos::MessageQueue client_ = nullptr;
};

TEST_F(GeneralShellServerTest, KdStartsTheServerOnceAndReportsTheMissingClientQueue)
{
    type("kd msg get text ComDmxConfMsg");
    EXPECT_EQ(std::string(Launched) + NoClientQueue, console());
    clearConsole();
    type("kd");
    EXPECT_EQ(NoClientQueue, console());
}

TEST_F(GeneralShellServerTest, KdSendsItsWordsToTheClientQueueWithinTheirRoom)
{
    registerClientQueue(1);
    type("kd msg set txt \"ComDmxConfMsg\" \"m_dmxAddress 7\"");
    EXPECT_EQ(Launched, console());
    EXPECT_EQ("msg|set|txt|ComDmxConfMsg|m_dmxAddress 7||", received());

    // 255 bytes of words and the closing zero fit; one byte more does not.
    clearConsole();
    const std::string word(126, 'w');
    type("kd " + word + " " + word + "w");
    EXPECT_EQ("", console());
    EXPECT_EQ(word + "|" + word + "w||", received());
    type("kd " + word + " " + word + "ww");
    EXPECT_EQ("Error: Command too long. Max length is 256 including terminating zeros.\n", console());
    EXPECT_EQ("(nothing)", received());

    // A queue whose only buffer is taken refuses the next command.
    clearConsole();
    type("kd first");
    type("kd second");
    EXPECT_EQ("Error: AllocateMessageQueueBuffer(generalShellClientQueue) failed!\n", console());
    EXPECT_EQ("first||", received());
}

TEST_F(GeneralShellServerTest, TheServerPrintsWhatReachesItsQueue)
{
    type("kd");
    clearConsole();
    withServerQueue([](rtos::MessageQueue server) {
        void* buffer = nullptr;
        ASSERT_EQ(rtos::Success, rtos::AllocateMessageQueueBuffer(server, &buffer));
        std::memcpy(buffer, "reply line\n", 12);
        ASSERT_EQ(rtos::Success, rtos::SendOnMessageQueue(server, buffer));
    });
    EXPECT_EQ("reply line\n", console());
}

// A queue that cannot be received from any more ends the server instead of spinning.
TEST_F(GeneralShellServerTest, TheServerStopsWhenItsQueueFails)
{
    type("kd");
    clearConsole();
    withServerQueue([](rtos::MessageQueue server) { ASSERT_EQ(rtos::Success, rtos::CloseMessageQueue(server)); });
    EXPECT_EQ("ReceiveOnMessageQueue(generalShellServerQueue) failed!\n", console());
    EXPECT_NE(std::string::npos, rtos::emulation::DescribeTasks().find("\"GeneralShellServer\" priority 127: ended"));
}

TEST_F(GeneralShellServerTest, TheTargetShellNamesAnUnknownCommandAndSkipsEmptyLines)
{
    type("");
    type("   ");
    type("frobnicate now");
    EXPECT_EQ("frobnicate: command not found\n", console());
}

}  // namespace
