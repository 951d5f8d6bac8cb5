// The sequencer's services over the application's own tasks: the tasks it starts
// after the framework's, the text table, the motor task, the module reset, the CAN
// shell and the debug LED. One instance, installed by ApplicationMain.
#pragma once

#include "framework/sequencer/SequencerServices.h"

class GeneralTask;

class ApplicationServices final : public SequencerServices {
public:
    void initTextTable() override;
    void startTasks() override;
    void setProductName(int32_t variant) override;
    void startMotorTask() override;
    void startModuleReset() override;
    bool moduleResetBusy() override;
    void sendCanShellText(const char* text) override;
    int32_t setLampResource(TResource_Ballast* ballast) override;
    void setDebugLed() override;
    void toggleDebugLed() override;

    // The tasks of the start-up, in the order of the task table.
    enum class Task : uint8_t {
        Database,
        Bus,
        CopyFileManager,
        BusManager,
        Cooling,
        Gpio,
        FirmwareUtil,
        SerialFirmware,
        Automount,
        UploadProgress,
        Lamp,
        CmyMixer,
        FixtureDmx,
        FixtureRdm,
        Service,
        Safety,
        Motor,
        Reset,
    };
    static constexpr uint32_t TaskCount = static_cast<uint32_t>(Task::Reset) + 1;

private:
    void make(Task task);
    void start(Task task);
    template <typename T>
    T* task(Task which) const
    {
        return static_cast<T*>(m_tasks[static_cast<uint32_t>(which)]);
    }

    // The tasks made so far; none is ever destroyed.
    GeneralTask* m_tasks[TaskCount] = {};
};
