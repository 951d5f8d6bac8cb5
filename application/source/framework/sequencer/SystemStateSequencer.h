// The system state sequencer: brings the application up, then drives the fixture
// through the system states power-up (0), common initialised (1), mains running (2)
// and, on request, fail-safe (4), walking every GeneralModule through the module
// states of each. The tasks and services of the layers above the framework are
// reached through the SequencerServices that the application installs.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/errors/ErrorList.h"
#include "framework/bus/GeneralObserver.h"
#include "framework/tasks/GeneralTask.h"
#include "framework/tasks/KDLock.h"
#include "framework/sequencer/SystemMsgs.h"
#include "framework/tasks/TimeValue.h"
#include "framework/tasks/Timer.h"

class ModuleStateStatMsg;
class SequencerServices;
class TimingMsg;
class TResource_Ballast;

class SystemStateSequencer : public GeneralTask, public GeneralObserver, public ErrorList {
public:
    // Results of setModuleState.
    static constexpr int AllDone = 0;
    static constexpr int SomeFailed = 1;
    static constexpr int TimedOut = 7;
    static constexpr unsigned ModuleNameRoom = 33;  // 32 characters and the terminator

    // System states.
    static constexpr int32_t StatePowerUp = 0;
    static constexpr int32_t StateCommonInitialized = 1;
    static constexpr int32_t StateMainsRunning = 2;
    static constexpr int32_t StateMainsRequested = 3;  // accepted as 2
    static constexpr int32_t StateFailSafe = 4;
    // The sequencer's own status, as its SystemStateStatMsg reports it.
    static constexpr int32_t StatusIdle = 0;
    static constexpr int32_t StatusDone = 1;
    static constexpr int32_t StatusAccepted = 2;
    static constexpr int32_t StatusRunning = 3;
    static constexpr int32_t StatusFailed = 4;

    // The instance, created on the first call under the singleton lock.
    static SystemStateSequencer* getInstance();
    // The application's services, installed before the first getInstance; nullptr
    // (the default) leaves every service doing nothing.
    static void installServices(SequencerServices* services);
    static SequencerServices& services();

    // Start-up, then the event loop: every received message is followed by the
    // pending state action, if any.
    void run() override;

    // Hands the lamp ballast to the lamp task: 1 when there is one, else 0.
    int32_t setLampResource(TResource_Ballast* ballast);

    int32_t systemState() const { return m_systemState; }
    int32_t fixtureVariant() const { return m_fixtureVariant; }

    // --- Module registry --------------------------------------------------------
    struct ModuleRecord {
        int32_t handle;
        int32_t state;   // as last reported
        int32_t status;  // ModuleStatus
        bool answered;
        bool lateRequested;  // sent the requested state again after a late report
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
    using StateAction = void (SystemStateSequencer::*)();

    SystemStateSequencer();

    void printModuleAnswers() const;

    // --- System states ----------------------------------------------------------------
    void onSystemStateCtrlMsg(const SystemStateCtrlMsg& msg);
    void onSystemStateStatMsg(const SystemStateStatMsg& msg);
    void rejectRequest();
    void runCommonInitialization();
    void runMains();
    void runFailSafe();
    // A state action runs once per accepted request: false when none is pending.
    bool beginAction();
    void finishAction(int32_t status);
    int runModuleState(int32_t state, const char* step);
    void reportStep(const char* step, int result) const;
    void decideFixtureVariant();
    bool hasHardware(uint32_t partNumber) const;

    StateAction m_stateAction = nullptr;
    int32_t m_systemState = StatePowerUp;
    int32_t m_requestedState = StatePowerUp;
    int32_t m_status = StatusIdle;
    int32_t m_fixtureVariant = 0;
    SystemStateStatMsg m_stateStat;
    SystemStateCtrlMsg m_stateCtrl;

    // Module registry, guarded by m_registryLock (records read without it in
    // setModuleState, in the sequencer's own task).
    std::vector<ModuleRecord> m_modules;
    std::vector<HardwareRecord> m_hardware;
    uint32_t m_moduleCounter = 0;
    KDLock m_registryLock;
    int32_t m_requestedModuleState = 0;
    int32_t m_lastHandleAtRequest = 0;  // modules registered when the request went out
    TimeValue m_moduleStateDeadline{0, 0};

    Timer m_statisticsTimer;
    bool m_statisticsTimerAttached = false;
};
