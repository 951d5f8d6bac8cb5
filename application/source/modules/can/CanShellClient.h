// The debug shell's ends on the CAN bus: the input task collects a command line from
// text frames on 0x6004 (eight bytes of the line each) and 0x6006 (its last bytes,
// which complete it) and runs it through the interpreter; the output task sends every
// ShellOutMsg back as CAN text frames on 0x6000 and 0x6002. Words of a line are
// separated by spaces or zeros. This system starts neither task.
#pragma once

#include <cstdint>

#include "framework/bus/GeneralMsgs.h"
#include "framework/bus/GeneralObserver.h"
#include "framework/tasks/GeneralTask.h"
#include "modules/can/CanRecords.h"
#include "platform/Semaphores.h"
#include "storage/shell/GeneralShellInterpreter.h"

class KDBus;

class CanShellClientInTask : public GeneralTask, private ShellReplySink {
public:
    static constexpr uint32_t LinePart = 0x6004;
    static constexpr uint32_t LineEnd = 0x6006;
    static constexpr uint32_t LineRoom = 255;

    CanShellClientInTask();
    ~CanShellClientInTask() override;
    void run() override;

    // In the bus task: one frame of a line.
    void CanObserver(const CanFrame& frame);
    // Lines dropped because the previous one was still being run.
    uint32_t DroppedLines() const { return m_dropped; }

private:
    void Reply(const ShellOutMsg& line) override;

    KDBus* m_bus;
    int32_t m_partObserver = -1;
    int32_t m_endObserver = -1;
    rtos::Semaphore m_lineReady = nullptr;
    // The line being collected (bus task) and the completed one (this task).
    char m_collecting[LineRoom + 1] = {};
    uint32_t m_fill = 0;
    char m_line[LineRoom + 2] = {};
    bool m_lineBusy = false;
    uint32_t m_dropped = 0;
};

class CanShellClientOutTask : public GeneralTask, public GeneralObserver {
public:
    CanShellClientOutTask() : GeneralTask("CanShellClientOut") {}
    void run() override;

private:
    void onShellOutMsg(const ShellOutMsg& msg);
};
