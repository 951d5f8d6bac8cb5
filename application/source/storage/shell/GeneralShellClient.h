// The debug shell's ends on the kernel connection "KDCommandConnection". The input
// task takes one command at a time (zero-terminated words ended by an empty one) and
// runs it through the interpreter, which posts its replies as ShellOutMsg; the output
// task sends every ShellOutMsg back over the connection, one line per buffer. This
// system starts neither task.
#pragma once

#include <cstdint>

#include "framework/bus/GeneralMsgs.h"
#include "framework/bus/GeneralObserver.h"
#include "framework/tasks/GeneralTask.h"
#include "platform/Kernel.h"
#include "storage/shell/GeneralShellInterpreter.h"

class StringList;

class GeneralShellClientIn {
public:
    static constexpr uint32_t CommandRoom = 256;

    // Finds and links the connection; false (and a line on the console) when it fails.
    bool Connect();
    // Waits for the next command; false when the connection fails.
    bool ReceiveCommand(StringList& words);

private:
    rtos::Connection m_connection = nullptr;
};

class GeneralShellClientOut {
public:
    bool Connect();
    // Sends the text with its terminating zero.
    bool Send(const char* text);

private:
    rtos::Connection m_connection = nullptr;
};

class ShellClientInTask : public GeneralTask, private ShellReplySink {
public:
    ShellClientInTask() : GeneralTask("ShellClientIn") {}
    void run() override;

private:
    void Reply(const ShellOutMsg& line) override;
};

class ShellClientOutTask : public GeneralTask, public GeneralObserver {
public:
    ShellClientOutTask() : GeneralTask("ShellClientOut") {}
    void run() override;

private:
    void onShellOutMsg(const ShellOutMsg& msg);

    GeneralShellClientOut m_out;
};
