/*
 * Brings up the flash file-system server in one task while a second one answers text commands over
 * a connection. PJFSInit_Main resets the shared state, publishes the connection, starts the
 * command task and then calls Start, first without formatting and, if that fails, once more with
 * it. A format command goes through the same Start, and a binary semaphore keeps the two from
 * overlapping. The state query reads the state without that lock, so a client can follow the first
 * start-up while it runs.
 */
#include "pjfs_server/PJFSInit.h"

#include <cstring>

#include "contracts/PjfsProtocol.h"
#include "platform/Console.h"
#include "platform/FileServer.h"
#include "platform/Resources.h"
#include "platform/Semaphores.h"
#include "platform/Tasks.h"

namespace {

constexpr rtos::Value TaskPriority = 127;
constexpr rtos::Value InitialStack = 0x4000;
constexpr rtos::Value CommandTaskStack = 0x4000;
constexpr rtos::Value FormatterStack = 0x4000;
constexpr rtos::Time ReplyTimeout{1, 0};

const rtos::pjfs::DeviceConfiguration Device{"WLFSDev0", "FlashDisk1"};
const rtos::pjfs::VolumeConfiguration Volume{"i", "vol0", 1, 100};
const char* const FormatterArguments[] = {"pjfs_example_flash", "-n", "-B-", "-a", "WLFSDev0"};

volatile uint32_t g_state = pjfs::Uninitialized;
// Limits the resource request and the configuration to the first Start of an address space; it is
// cleared before they run, so a failure there is not retried by a later Start.
bool g_firstStart = true;
rtos::Connection g_connection = nullptr;
// One start-up sequence at a time: the initial task's and a format command's.
rtos::Semaphore g_startLock = nullptr;

// Values outside the list are dropped, which keeps g_state below StateCount, the bound for
// indexing StateNames.
void SetState(uint32_t state)
{
    if (state < pjfs::StateCount) {
        g_state = state;
    }
}

int32_t g_formatResult = 0;
rtos::Semaphore g_formatDone = nullptr;

void FormatterBody()
{
    g_formatResult = rtos::pjfs::FormatFlash(5, FormatterArguments);
    // The result is stored before this release, because FormatFlash reads it as soon as it wakes.
    rtos::ReleaseSemaphore(g_formatDone);
    rtos::Exit(0);
}

// Runs the flash formatter as a task of its own at the caller's priority.
void FormatFlash()
{
    rtos::ConsolePuts("Attempting to format flash.\n");
    // Counts as failure until the formatter stores its own result, so a formatter that could not
    // be started is reported as not successful.
    g_formatResult = -1;
    rtos::Task formatter = nullptr;
    // The semaphore is created on the first format and kept for later ones. Its count starts at 0,
    // so the receive below waits until the formatter releases it.
    if (g_formatDone == nullptr && rtos::CreateSemaphore(0, &g_formatDone) != rtos::Success) {
        g_formatDone = nullptr;
    }
    if (g_formatDone != nullptr &&
        rtos::CreateANSICTask(rtos::TaskPriority(rtos::CurrentTask()), FormatterBody, FormatterStack, "wlfs2_format",
                              &formatter) == rtos::Success &&
        rtos::RunTask(formatter) == rtos::Success) {
        rtos::SynchronousReceive(g_formatDone, nullptr);
    }
    rtos::ConsolePuts(g_formatResult == 0 ? "Flash was successfully formatted.\n" : "Flash was NOT successfully formatted.\n");
}

// Returns the result of ServerRun, which alone decides between Ready and Error: a failed
// configuration is only printed, and a failed flash format does not end the sequence.
int32_t Start(bool format)
{
    // The lock is null when it could not be created; the sequence then runs without waiting.
    if (g_startLock != nullptr) {
        rtos::SynchronousReceive(g_startLock, nullptr);
    }
    SetState(pjfs::Initializing);
    if (g_firstStart) {
        g_firstStart = false;
        if (int32_t error = rtos::pjfs::ServerRequestResources(&Device, &Volume)) {
            rtos::ConsolePrintf("PJFS Server : PJFS_Server_RequestResources failed with error %i\n", int(error));
        }
        if (int32_t error = rtos::pjfs::ServerConfigure(0x2000, 0x8000, 1, &Device, &Volume, 0)) {
            rtos::ConsolePrintf("PJFS Server : PJFS_Server_Configure failed with error %i\n", int(error));
        }
    }
    if (format) {
        SetState(pjfs::FormattingMedia);
        FormatFlash();
        SetState(pjfs::FormattingPjfs);
        rtos::pjfs::FormatVolume(&Volume);
    }
    int32_t result = rtos::pjfs::ServerRun(1);
    if (result == 0) {
        SetState(pjfs::Ready);
    } else {
        rtos::ConsolePrintf("PJFS Server : PJFS_Server_Run failed with error %i\n\r", int(result));
        SetState(pjfs::Error);
    }
    if (g_startLock != nullptr) {
        rtos::ReleaseSemaphore(g_startLock);
    }
    return result;
}

// Sends the text without its terminator, so a reply of five letters is five bytes long. The send
// gives up after one second, so a client that does not receive can't hold up the command task for
// longer.
void SendReply(const char* text)
{
    if (g_connection == nullptr) {
        rtos::ConsolePuts("PJFSInit_SendCommand : connection uninitialized\n");
        return;
    }
    rtos::Buffer buffer{const_cast<char*>(text), static_cast<rtos::Value>(std::strlen(text)), 0};
    if (rtos::TimedSynchronousSend(g_connection, &buffer, &ReplyTimeout) != rtos::Success) {
        rtos::ConsolePuts("PJFSInit_SendCommand : unable to send correctly over the linked connection!!!\n");
    }
}

void OnStateQuery()
{
    uint32_t state = g_state;
    if (state >= pjfs::StateCount) {
        rtos::ConsolePuts("pjfs_state range error\n");
        return;
    }
    SendReply(pjfs::StateNames[state]);
}

// Start runs in the command task itself, so the reply goes out when the whole sequence is over,
// and no other command is read until then.
void OnFormat()
{
    SendReply(pjfs::StateNames[Start(true) == 0 ? pjfs::Ready : pjfs::Error]);
}

struct Command {
    const char* text;
    void (*handler)();
};

const Command Commands[] = {
    {pjfs::StateCommand, OnStateQuery},
    {pjfs::FormatCommand, OnFormat},
};

void CommandLoop()
{
    for (;;) {
        // One byte longer than a receive may fill and cleared for each command, so strcmp finds a
        // terminator even when the sender left it out.
        char text[pjfs::CommandBytes + 1];
        std::memset(text, 0, sizeof text);
        rtos::Buffer buffer{text, pjfs::CommandBytes, 0};
        if (rtos::SynchronousReceive(g_connection, &buffer) != rtos::Success) {
            // The pause keeps a receive that fails repeatedly from turning this loop into a busy
            // one.
            rtos::sleep(1);
            continue;
        }
        text[pjfs::CommandBytes] = '\0';
        const Command* found = nullptr;
        for (const Command& command : Commands) {
            if (std::strcmp(text, command.text) == 0) {
                found = &command;
            }
        }
        if (found != nullptr) {
            found->handler();
        } else {
            rtos::ConsolePrintf("PJFSInit cmd unknown : %s\n", text);
        }
    }
}

void InitialTaskBody()
{
    PJFSInit_Main();
    rtos::Exit(0);
}

}  // namespace

uint32_t PJFSInit_State() { return g_state; }

void PJFSInit_Main()
{
    // Everything starts afresh with the address space.
    g_state = pjfs::Uninitialized;
    g_firstStart = true;
    g_startLock = nullptr;
    g_formatDone = nullptr;
    rtos::Connection linkable = nullptr;
    if (rtos::CreateConnectionPair(&g_connection, &linkable) != rtos::Success) {
        // Without a connection the start-up ends here: the server is not started and the state
        // stays Uninitialized.
        g_connection = nullptr;
        rtos::ConsolePuts("PJFSInit failed to create connection!!!\n\r");
        return;
    }
    rtos::Link link = nullptr;
    if (rtos::CreateLinkObject(linkable, &link) != rtos::Success ||
        rtos::RegisterResource(link, pjfs::ConnectionName) != rtos::Success) {
        rtos::ConsolePuts("PJFSInit failed to register connection with the resource manager!!!\n\r");
    }
    // Created before the command task, so that a format command can't reach Start ahead of the
    // lock.
    if (rtos::CreateBinarySemaphore(&g_startLock) != rtos::Success) {
        g_startLock = nullptr;
    }
    rtos::Task commandTask = nullptr;
    if (rtos::CreateANSICTask(TaskPriority, CommandLoop, CommandTaskStack, "PJFSInitTask", &commandTask) !=
            rtos::Success ||
        rtos::RunTask(commandTask) != rtos::Success) {
        rtos::ConsolePuts("PJFSInit failed to spawn task!!!\n\r");
    }
    if (Start(false) != 0) {
        // This second run formats the flash, so what was stored there is lost. Its outcome is kept
        // in g_state as Ready or Error.
        Start(true);
    }
}

rtos::Error PJFSInit_StartAddressSpace()
{
    rtos::Task initial = nullptr;
    if (rtos::Error error = rtos::CreateANSICTask(TaskPriority, InitialTaskBody, InitialStack, "PJFSInit", &initial)) {
        return error;
    }
    return rtos::RunTask(initial);
}
