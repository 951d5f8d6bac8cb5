// The system state sequencer: brings the application up and walks every
// GeneralModule through the module states of each system state.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/ErrorList.h"
#include "framework/GeneralObserver.h"
#include "framework/GeneralTask.h"
#include "framework/KDLock.h"
#include "framework/TimeValue.h"
#include "framework/Timer.h"

class ModuleStateStatMsg;
class TimingMsg;

class SystemStateSequencer : public GeneralTask, public GeneralObserver, public ErrorList {
public:
    // Results of setModuleState.
    static constexpr int AllDone = 0;
    static constexpr int SomeFailed = 1;
    static constexpr int TimedOut = 7;
    static constexpr unsigned ModuleNameRoom = 33;  // 32 characters and the terminator

    // The instance, created on the first call under the singleton lock.
    static SystemStateSequencer* getInstance();

    void run() override;

    // --- Module registry --------------------------------------------------------
    struct ModuleRecord {
        int32_t handle;
        int32_t state;   // as last reported
        int32_t status;  // ModuleStatus
        bool answered;
        char name[ModuleNameRoom];
    };
    struct HardwareRecord {
        int32_t handle;
        uint32_t partNumber;
    };

    // Called from the registering module's task; the new module is sent to common
    // initialisation at once. Returns its handle (1, 2, 3 ... in order of registration).
    uint32_t registerModule(uint32_t partNumber, const char* name);
    // Requests a module state of every module and waits until all answered or the
    // state's time-out passed: 0 all done, 1 some failed, 7 time-out.
    int setModuleState(int32_t state);
    void onModuleStateStatMsg(const ModuleStateStatMsg& msg);

    const std::vector<ModuleRecord>& modules() const { return m_modules; }
    // Every registered module with a part number other than 0.
    const std::vector<HardwareRecord>& hardwareList() const { return m_hardware; }
    // Seconds that module state may take, by state 0 to 9.
    static int32_t moduleStateTimeout(int32_t state);

    // --- Statistics tick ------------------------------------------------------------
    // Restarts the one-shot 1 s statistics timer (attaching it on the first call), so
    // that the sequencer is woken at least once a second.
    void tickStatistics();
    void printStatistics(const TimingMsg& tick);

private:
    SystemStateSequencer();

    void printModuleAnswers() const;

    // Module registry, guarded by m_registryLock (records read without it in
    // setModuleState, in the sequencer's own task).
    std::vector<ModuleRecord> m_modules;
    std::vector<HardwareRecord> m_hardware;
    uint32_t m_moduleCounter = 0;
    KDLock m_registryLock;
    int32_t m_requestedModuleState = 0;
    TimeValue m_moduleStateDeadline{0, 0};

    Timer m_statisticsTimer;
    bool m_statisticsTimerAttached = false;
};
