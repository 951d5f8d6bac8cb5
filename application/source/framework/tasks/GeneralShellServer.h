// The debug shell's entry command "kd" and its server task "GeneralShellServer". The
// command hands its words, as one buffer of zero-terminated words ended by an empty
// one, to the queue "generalShellClientQueue" of the shell's client end; the server
// prints every buffer that reaches its queue "generalShellServerQueue".
#pragma once

#include <cstdint>

#include "platform/MessageQueues.h"

class GeneralShellServer {
public:
    static constexpr uint32_t CommandRoom = 256;  // the words and every terminating zero
    static constexpr rtos::Value ServerQueueMessages = 8;
    static constexpr rtos::Value ServerQueueFlags = 1;
    static constexpr rtos::Value Priority = 127;
    static constexpr rtos::Value StackBytes = 4096;

    // The entry command; argv[0] is its own name. Starts the server on first use.
    static int kd(int argc, char* argv[]);
    // Makes "kd" a command of the platform's target shell.
    static void RegisterCommand();

    // Joins words into a buffer of zero-terminated words ended by an extra zero; the
    // bytes used, or 0 when they need more than room.
    static uint32_t JoinWords(int count, char* const words[], char* buffer, uint32_t room);

private:
    static void Run();
};
