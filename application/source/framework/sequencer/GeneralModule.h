// A task that receives messages, raises errors and follows the module-state protocol:
// the sequencer posts ModuleStateCtrlMsg with the wanted state, the module calls its
// handler for that state on every message it receives and answers with
// ModuleStateStatMsg (done, busy or failed).
#pragma once

#include <cstdint>

#include "framework/errors/ErrorList.h"
#include "framework/bus/GeneralObserver.h"
#include "framework/tasks/GeneralTask.h"

class ModuleStateCtrlMsg;
class SystemStateSequencer;

// Module states; the numbers travel in the messages.
enum ModuleStateId : int32_t {
    MODULE_STATE_INITIAL = 0,
    MODULE_STATE_COMMON_INITIALIZATION = 1,
    MODULE_STATE_MAINS_VALIDATE_FIRMWARE = 2,
    MODULE_STATE_MAINS_INITIALIZATION = 3,
    MODULE_STATE_MAINS_START_MOTORS = 4,
    MODULE_STATE_MAINS_ATTACH_AND_RUN = 5,
    MODULE_STATE_BATTERY_VALIDATE_FIRMWARE = 6,
    MODULE_STATE_BATTERY_INITIALIZATION = 7,
    MODULE_STATE_BATTERY_RUN = 8,
    MODULE_STATE_ERROR_FAIL_SAFE = 9,
};

// Status of a module in its state.
enum ModuleStatus : int32_t {
    MODULE_STATUS_UNKNOWN = 0,
    MODULE_STATUS_DONE = 1,
    MODULE_STATUS_BUSY = 2,
    MODULE_STATUS_FAILED = 3,
};

// Answers of the state handlers: 0 done, 2 busy, any other value failed.
inline constexpr int HandlerDone = 0;
inline constexpr int HandlerBusy = 2;

class GeneralModule : public GeneralTask, public GeneralObserver, public ErrorList {
public:
    explicit GeneralModule(const char* name);

    // The module loop: init, then for ever one message, one call of the current
    // state's handler and, unless quiet, its report.
    void run() override;

    // Each handler is told whether this is its first call since the state changed.
    // A state a module has no work in drops its bindings (those for life stay), and
    // fail-safe is such a state unless the module says otherwise.
    virtual int OnOtherState(bool first);
    virtual int OnCommonInitialization(bool first) = 0;
    virtual int OnMainsValidateFirmware(bool first);
    virtual int OnBatteryValidateFirmware(bool first);
    virtual int OnMainsInitialization(bool first);
    virtual int OnBatteryInitialization(bool first);
    virtual int OnMainsStartMotors(bool first);
    virtual int OnMainsAttachAndRun(bool first) = 0;
    virtual int OnBatteryRun(bool first);
    virtual int OnErrorFailSafe(bool first);

    // Subscribes to module-state requests and registers with the sequencer.
    void init();
    // Keeps state and status and posts ModuleStateStatMsg.
    void setState(int32_t state, int32_t status);
    void onModuleStateCtrlMsg(const ModuleStateCtrlMsg& msg);

    uint32_t partNumber() const { return m_partNumber; }
    // A CAN module driver sets its module's part number before the task starts.
    void setPartNumber(uint32_t partNumber) { m_partNumber = partNumber; }
    int32_t moduleState() const { return m_moduleState; }
    int32_t status() const { return m_status; }
    int32_t moduleHandle() const { return m_moduleHandle; }

private:
    int callStateHandler(bool first);

    uint32_t m_partNumber = 0;
    int32_t m_moduleState = MODULE_STATE_INITIAL;
    int32_t m_status = MODULE_STATUS_UNKNOWN;
    bool m_newState = false;
    bool m_quiet = false;
    int32_t m_moduleHandle = 0;
    SystemStateSequencer* m_sequencer = nullptr;
};
