/*
 * Runs a module as a loop of one message, one handler call and, usually, one report. A state
 * request handled inside receive() changes the state and sets m_newState; the loop clears that
 * flag and hands it to the state's handler as its first-call argument. The handler's answer
 * becomes a status that setState() keeps and posts for the sequencer. The default handlers answer
 * done, so a module without work in a state does not hold it up.
 */
#include "framework/sequencer/GeneralModule.h"

#include "framework/bus/MsgDatabase.h"
#include "framework/sequencer/SystemMsgs.h"
#include "framework/sequencer/SystemStateSequencer.h"

GeneralModule::GeneralModule(const char* name) : GeneralTask(name) {}

int GeneralModule::OnOtherState(bool first)
{
    if (first) unsubscribeAll();
    return HandlerDone;
}

int GeneralModule::OnErrorFailSafe(bool first)
{
    return OnOtherState(first);
}

int GeneralModule::OnMainsValidateFirmware(bool)
{
    return HandlerDone;
}

int GeneralModule::OnBatteryValidateFirmware(bool)
{
    return HandlerDone;
}

int GeneralModule::OnMainsInitialization(bool)
{
    return HandlerDone;
}

int GeneralModule::OnBatteryInitialization(bool)
{
    return HandlerDone;
}

int GeneralModule::OnMainsStartMotors(bool)
{
    return HandlerDone;
}

int GeneralModule::OnBatteryRun(bool)
{
    return HandlerDone;
}

void GeneralModule::init()
{
    // Binding comes first because registerModule() posts a common-initialisation request for the
    // new handle at once. The loop takes that request from the queue later, when m_moduleHandle is
    // set and the comparison can match.
    bindForLife<&GeneralModule::onModuleStateCtrlMsg>();
    m_sequencer = SystemStateSequencer::getInstance();
    m_moduleHandle = static_cast<int32_t>(m_sequencer->registerModule(m_partNumber, name()));
}

int GeneralModule::callStateHandler(bool first)
{
    switch (m_moduleState) {
    case MODULE_STATE_COMMON_INITIALIZATION: return OnCommonInitialization(first);
    case MODULE_STATE_MAINS_VALIDATE_FIRMWARE: return OnMainsValidateFirmware(first);
    case MODULE_STATE_MAINS_INITIALIZATION: return OnMainsInitialization(first);
    case MODULE_STATE_MAINS_START_MOTORS: return OnMainsStartMotors(first);
    case MODULE_STATE_MAINS_ATTACH_AND_RUN: return OnMainsAttachAndRun(first);
    case MODULE_STATE_BATTERY_VALIDATE_FIRMWARE: return OnBatteryValidateFirmware(first);
    case MODULE_STATE_BATTERY_INITIALIZATION: return OnBatteryInitialization(first);
    case MODULE_STATE_BATTERY_RUN: return OnBatteryRun(first);
    case MODULE_STATE_ERROR_FAIL_SAFE: return OnErrorFailSafe(first);
    default: return OnOtherState(first);
    }
}

void GeneralModule::run()
{
    init();
    for (;;) {
        receive(WaitForever);
        const bool first = m_newState;
        m_newState = false;
        const int answer = callStateHandler(first);
        // Attach-and-run reports done once on entry and then every change: a done
        // after a busy or a failure is reported, a done after a done is not.
        m_quiet = m_moduleState == MODULE_STATE_MAINS_ATTACH_AND_RUN && !first && answer == HandlerDone &&
                  m_status == MODULE_STATUS_DONE;
        if (m_quiet) {
            continue;
        }
        // Answer 0 becomes status 1 and answer 2 stays 2; anything else, 1 included, becomes 3.
        const int32_t status = answer == HandlerBusy   ? MODULE_STATUS_BUSY
                               : answer == HandlerDone ? MODULE_STATUS_DONE
                                                       : MODULE_STATUS_FAILED;
        setState(m_moduleState, status);
    }
}

void GeneralModule::onModuleStateCtrlMsg(const ModuleStateCtrlMsg& msg)
{
    if (msg.m_handle != 0 && msg.m_handle != static_cast<uint32_t>(m_moduleHandle)) {
        return;
    }
    // A new state is answered busy at once, before its handler has run. A repeated request only
    // gets the present state and status again, which replaces an answer the sequencer did not
    // receive.
    if (msg.m_state != m_moduleState) {
        setState(msg.m_state, MODULE_STATUS_BUSY);
    } else {
        setState(m_moduleState, m_status);
    }
}

void GeneralModule::setState(int32_t state, int32_t status)
{
    ModuleStateStatMsg report;
    TheDatabase.getLatest(report);
    // Reports within the same state leave the flag alone, so a repeated request does not give the
    // handler a second first call.
    if (state != m_moduleState) {
        m_newState = true;
    }
    m_moduleState = state;
    m_status = status;
    report.m_state = state;
    report.m_status = status;
    report.m_handle = static_cast<uint32_t>(m_moduleHandle);
    report.post();
}
