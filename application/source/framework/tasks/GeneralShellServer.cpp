/*
 * Carries shell commands out through one message queue and prints the text that arrives on
 * another. The command handler kd launches the server task, opens the client queue by name and
 * keeps both handles for later commands. The server task creates and registers its own queue, then
 * prints and releases one buffer after another until a receive fails.
 */
#include "framework/tasks/GeneralShellServer.h"

#include <cstring>

#include "platform/Console.h"
#include "platform/Tasks.h"
#include "platform/TargetShell.h"

namespace {

const char ServerQueueName[] = "generalShellServerQueue";
const char ClientQueueName[] = "generalShellClientQueue";

rtos::Task g_server = nullptr;
rtos::MessageQueue g_clientQueue = nullptr;

}  // namespace

void GeneralShellServer::RegisterCommand()
{
    rtos::RegisterShellCommand("kd", &GeneralShellServer::kd);
}

uint32_t GeneralShellServer::JoinWords(int count, char* const words[], char* buffer, uint32_t room)
{
    uint32_t used = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t length = static_cast<uint32_t>(std::strlen(words[i])) + 1;
        // The extra 1 keeps a byte free for the closing zero. The words "led" and "on" take 4 and
        // 3 bytes, and the closing zero makes the result 8.
        if (used + length + 1 > room) {
            return 0;
        }
        std::memcpy(buffer + used, words[i], length);
        used += length;
    }
    // Can fail only with no words and no room; otherwise no words give a single zero and the
    // result 1, so 0 always means too long.
    if (used + 1 > room) {
        return 0;
    }
    buffer[used++] = '\0';
    return used;
}

int GeneralShellServer::kd(int argc, char* argv[])
{
    if (g_server == nullptr && rtos::CreateANSICTask(Priority, &GeneralShellServer::Run, StackBytes,
                                                     "GeneralShellServer", &g_server) == rtos::Success) {
        rtos::RunTask(g_server);
        rtos::Yield();
    }
    if (g_clientQueue == nullptr && rtos::OpenRegisteredMessageQueue(ClientQueueName, &g_clientQueue) != rtos::Success) {
        // Left null so that the next kd tries to open the queue again.
        g_clientQueue = nullptr;
        rtos::ConsolePuts("Error: OpenRegisteredMessageQueue(generalShellClientQueue) failed!\n");
        return 1;
    }
    char command[CommandRoom];
    const uint32_t length = JoinWords(argc - 1, argv + 1, command, CommandRoom);
    if (length == 0) {
        rtos::ConsolePrintf("Error: Command too long. Max length is %u including terminating zeros.\n", CommandRoom);
        return 1;
    }
    // The send takes a buffer obtained from the queue itself, so the joined words are copied out
    // of the local array.
    void* buffer = nullptr;
    if (rtos::AllocateMessageQueueBuffer(g_clientQueue, &buffer) != rtos::Success) {
        rtos::ConsolePuts("Error: AllocateMessageQueueBuffer(generalShellClientQueue) failed!\n");
        return 1;
    }
    std::memcpy(buffer, command, length);
    if (rtos::SendOnMessageQueue(g_clientQueue, buffer) != rtos::Success) {
        rtos::ConsolePuts("Error: SendOnMessageQueue(generalShellClientQueue) failed!\n");
        return 1;
    }
    return 0;
}

void GeneralShellServer::Run()
{
    rtos::ConsolePuts("generalShellServer launched...\n");
    rtos::MessageQueue queue = nullptr;
    if (rtos::CreateMessageQueue(ServerQueueMessages, CommandRoom, ServerQueueFlags, &queue) != rtos::Success ||
        rtos::RegisterMessageQueue(queue, ServerQueueName) != rtos::Success) {
        return;
    }
    for (;;) {
        void* buffer = nullptr;
        if (rtos::ReceiveOnMessageQueue(queue, &buffer) != rtos::Success) {
            // A queue that cannot be received from stays so: stop rather than spin.
            rtos::ConsolePuts("ReceiveOnMessageQueue(generalShellServerQueue) failed!\n");
            return;
        }
        const char* text = static_cast<const char*>(buffer);
        // Prints up to the first zero; the cap of 256 keeps text without a terminator from being
        // read past the buffer.
        rtos::ConsolePrintf("%.*s", static_cast<int>(strnlen(text, CommandRoom)), text);
        // Released only after printing, because text points into this buffer.
        rtos::ReleaseMessageQueueBuffer(queue, buffer);
    }
}
