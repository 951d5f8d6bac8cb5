// The "Database" task: loads the configuration and storage files in module state 1,
// then writes a family's whole file 0.5 s after the first change of one of its
// messages, and performs the factory reset (SetDefaultMsg).
#pragma once

#include <cstdint>

#include "framework/sequencer/GeneralModule.h"
#include "framework/tasks/Timer.h"

class SetDefaultMsg;
class SomeConfMsgIsChangedMsg;
class SomeStorMsgIsChangedMsg;
class TimingMsg;

class DatabaseTask : public GeneralModule {
public:
    static constexpr const char* TaskName = "Database";
    static constexpr rtos::Value Priority = 126;
    static constexpr rtos::Value StackBytes = 4096;
    static constexpr const char* DataFolder = "i:/vol0/data";
    static constexpr const char* OutFolder = "i:/vol0/data/out";

    DatabaseTask();

protected:
    int OnOtherState(bool first) override;
    int OnCommonInitialization(bool first) override;
    int OnBatteryInitialization(bool first) override;
    int OnMainsAttachAndRun(bool first) override;
    int OnErrorFailSafe(bool first) override;

private:
    void attachTimersAndSubscribe();
    void attachOnce(Timer& timer, bool& attached, float delay, const MsgHandler& handler);
    void onSetDefaultMsg(const SetDefaultMsg& msg);
    void onSomeConfMsgIsChangedMsg(const SomeConfMsgIsChangedMsg& msg);
    void onSomeStorMsgIsChangedMsg(const SomeStorMsgIsChangedMsg& msg);
    void onConfSaveTimer(const TimingMsg& msg);
    void onStorSaveTimer(const TimingMsg& msg);
    void storeConfiguration();
    static bool makeFolder(const char* path);

    Timer m_confSaveTimer;
    bool m_confSaveTimerAttached = false;
    float m_confSaveDelay = 0.5f;
    Timer m_storSaveTimer;
    bool m_storSaveTimerAttached = false;
    float m_storSaveDelay = 0.5f;
};
