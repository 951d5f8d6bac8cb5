/*
 * Takes the fixture from power-up through common initialisation to mains running, and to fail-safe
 * on request. A system-state request handled in receive() selects an action, which the loop in
 * run() then calls; the action leads the modules through module states with setModuleState() and
 * ends in finishAction(), whose posted status sets off the next request. While an action waits for
 * modules it goes on receiving, so handlers run nested inside it and m_status must keep a second
 * request from replacing it. Modules can register from their own tasks meanwhile, hence the lock
 * in registerModule() and onModuleStateStatMsg().
 */
#include "framework/sequencer/SystemStateSequencer.h"

#include <cstdio>
#include <cstring>

#include "framework/tasks/DebugLedBlink.h"
#include "framework/sequencer/GeneralModule.h"
#include "framework/tasks/GeneralTimingTask.h"
#include "framework/bus/MsgDatabase.h"
#include "framework/util/SVNInfo.h"
#include "framework/sequencer/SequencerServices.h"
#include "framework/tasks/SingletonLock.h"
#include "framework/sequencer/SystemMsgs.h"
#include "framework/tasks/TimingMsg.h"
#include "platform/Console.h"
#include "platform/Tasks.h"

namespace {

constexpr int32_t ResendSeconds = 5;

constexpr uint32_t ResetPollMicroseconds = 10000;

// A row of a fixture variant table: a module's part number and the error that an
// unrecognised fixture raises when the module is missing. The flagged row is the
// module that tells the variants apart. A table ends with part number 0.
struct VariantRow {
    uint32_t partNumber;
    bool flagged;
    int32_t missingError;
};

// The CMY colour, effect, zoom/focus and pan/tilt modules of each variant.
constexpr VariantRow Variant0Modules[] = {
    {73916107, false, ErrorId::CmyModuleMissing},
    {73916118, true, ErrorId::EffectModuleMissing},
    {73916119, false, ErrorId::ZoomFocusModuleMissing},
    {86420370, false, ErrorId::PanTiltModuleMissing},
    {0, false, 0},
};
// Differs from Variant0Modules only in the flagged part number, 73916128 against 73916118, so the
// unflagged rows can never decide between the two.
constexpr VariantRow Variant1Modules[] = {
    {73916107, false, ErrorId::CmyModuleMissing},
    {73916128, true, ErrorId::EffectModuleMissing},
    {73916119, false, ErrorId::ZoomFocusModuleMissing},
    {86420370, false, ErrorId::PanTiltModuleMissing},
    {0, false, 0},
};

// Bus statistics: printed when the countdown runs out and after a second in which
// messages were lost.
constexpr int32_t StatisticsFirstCountdown = 5;
constexpr int32_t StatisticsCountdown = 60;
int32_t s_statisticsCountdown = StatisticsFirstCountdown;
// The loss total at the last printed report. Comparing totals, not testing for non-zero, makes
// each new loss show up once instead of on every tick.
uint32_t s_printedLostMessages = 0;
uint32_t s_printedAllocationRetries = 0;

SequencerServices s_noServices;
// Never null: installServices() turns a null pointer into the do-nothing object, so callers use it
// without a check.
SequencerServices* s_services = &s_noServices;

void requestModuleState(int32_t state, uint32_t handle)
{
    ModuleStateCtrlMsg request;
    request.m_state = state;
    request.m_handle = handle;
    request.post();
}

const char* statusText(int32_t status)
{
    switch (status) {
    case MODULE_STATUS_DONE: return "ok";
    case MODULE_STATUS_BUSY: return "busy";
    case MODULE_STATUS_FAILED: return "error";
    default: return "unknown";
    }
}

}  // namespace

SystemStateSequencer* SystemStateSequencer::getInstance()
{
    static SystemStateSequencer* instance = nullptr;
    // Held over both the test and the creation, so two tasks asking at the same time get one
    // instance.
    KDLockGuard guard(SingletonLock::lock());
    if (instance == nullptr) {
        instance = new SystemStateSequencer();
    }
    return instance;
}

void SystemStateSequencer::installServices(SequencerServices* services)
{
    s_services = services != nullptr ? services : &s_noServices;
}

SequencerServices& SystemStateSequencer::services()
{
    return *s_services;
}

SystemStateSequencer::SystemStateSequencer() : GeneralTask("SSQ")
{
    // Creating the sequencer also starts this task, before run() is entered.
    DebugLedBlink* blinker = new DebugLedBlink();
    blinker->start(127, 4096);
}

int32_t SystemStateSequencer::setLampResource(TResource_Ballast* ballast)
{
    return s_services->setLampResource(ballast);
}

void SystemStateSequencer::run()
{
    s_services->initTextTable();
    // The lock has to exist before startTasks(), because modules started there call
    // registerModule(), which takes it.
    m_registryLock.create();
    TheDatabase.enableStore(true);
    GeneralTimingTask::getInstance()->start(128, 4096);
    SVNInfo::build().print();
    s_services->startTasks();

    // Both subscriptions precede the first request, since the sequencer posts that request to
    // itself and would otherwise miss it.
    subscribe<&SystemStateSequencer::onSystemStateCtrlMsg>(this);
    subscribe<&SystemStateSequencer::onSystemStateStatMsg>(this);
    SystemStateCtrlMsg request;
    request.m_state = StateCommonInitialized;
    request.post();

    for (;;) {
        tickStatistics();
        receive(WaitForever);
        // The request handler only selects the action. Running it here, after receive() has
        // returned, keeps the long wait for the modules out of that handler.
        if (m_stateAction != nullptr) {
            (this->*m_stateAction)();
        }
    }
}

// --- System states --------------------------------------------------------------------

void SystemStateSequencer::onSystemStateCtrlMsg(const SystemStateCtrlMsg& msg)
{
    m_requestedState = msg.m_state;
    if (m_requestedState == m_systemState) {
        return;
    }
    // Accepted counts as occupied too: between acceptance and the start of the action, another
    // request would overwrite m_stateAction.
    if (m_status == StatusAccepted || m_status == StatusRunning) {
        rejectRequest();
        return;
    }
    // The accepted moves form one line: power-up, common initialised, mains running, fail-safe. A
    // request to skip a step or go back, such as mains running from fail-safe, is rejected. Both
    // mains requests lead to the same state.
    int32_t next;
    if (m_systemState == StatePowerUp && m_requestedState == StateCommonInitialized) {
        next = StateCommonInitialized;
        m_stateAction = &SystemStateSequencer::runCommonInitialization;
    } else if (m_systemState == StateCommonInitialized &&
               (m_requestedState == StateMainsRunning || m_requestedState == StateMainsRequested)) {
        next = StateMainsRunning;
        m_stateAction = &SystemStateSequencer::runMains;
    } else if (m_systemState == StateMainsRunning && m_requestedState == StateFailSafe) {
        next = StateFailSafe;
        m_stateAction = &SystemStateSequencer::runFailSafe;
    } else {
        rejectRequest();
        return;
    }
    m_status = StatusAccepted;
    m_stateStat.m_state = next;
    m_stateStat.m_status = StatusAccepted;
    m_stateStat.post();
    // The state changes on acceptance, before any work is done; m_status tells how far the work
    // has come. beginAction() and finishAction() rely on this when they report m_systemState.
    m_systemState = next;
}

// The latest request then shows the state actually in force.
void SystemStateSequencer::rejectRequest()
{
    m_stateCtrl.m_state = m_systemState;
    TheDatabase.store(m_stateCtrl);
}

// Any poster's report, the sequencer's own included: a done state is followed by the
// next one without outside help, a failed one by a request for mains running.
void SystemStateSequencer::onSystemStateStatMsg(const SystemStateStatMsg& msg)
{
    m_stateStat.m_state = msg.m_state;
    m_stateStat.m_status = msg.m_status;
    if (msg.m_status == StatusDone) {
        if (m_systemState == StatePowerUp) {
            m_stateCtrl.m_state = StateCommonInitialized;
        } else if (m_systemState == StateCommonInitialized) {
            m_stateCtrl.m_state = StateMainsRunning;
        }
        // After common initialisation this posts the request that starts runMains(). When mains
        // running then reports done, m_stateCtrl still holds that same state, the comparison fails
        // and the chain stops.
        if (m_stateCtrl.m_state != m_systemState) {
            m_stateCtrl.post();
        }
    } else if (msg.m_status == StatusFailed) {
        m_stateCtrl.m_state = StateMainsRunning;
        m_stateCtrl.post();
    }
}

bool SystemStateSequencer::beginAction()
{
    // Lets an accepted request start its action once; the caller must return without calling
    // finishAction() when this says false.
    if (m_status != StatusAccepted) {
        return false;
    }
    m_status = StatusRunning;
    m_stateStat.m_state = m_systemState;
    m_stateStat.m_status = StatusRunning;
    TheDatabase.store(m_stateStat);
    return true;
}

void SystemStateSequencer::finishAction(int32_t status)
{
    // Clearing the action keeps the loop in run() from calling it again on the next message. The
    // final status also ends the running phase, so onSystemStateCtrlMsg() can accept a request
    // again.
    m_stateAction = nullptr;
    m_status = status;
    m_stateStat.m_state = m_systemState;
    m_stateStat.m_status = status;
    m_stateStat.post();
}

void SystemStateSequencer::reportStep(const char* step, int result) const
{
    if (result == AllDone) {
        rtos::ConsolePrintf("SSQ: %s: OK\n", step);
    } else {
        rtos::ConsolePrintf("SSQ: %s: Error: %d\n", step, result);
    }
}

int SystemStateSequencer::runModuleState(int32_t state, const char* step)
{
    const int result = setModuleState(state);
    reportStep(step, result);
    return result;
}

void SystemStateSequencer::runCommonInitialization()
{
    if (!beginAction()) {
        return;
    }
    ClearError(ErrorId::FailSafe);
    ClearError(ErrorId::ClearedAtStateAction);
    // A failed common initialisation is only reported: mains running follows anyway.
    runModuleState(MODULE_STATE_COMMON_INITIALIZATION, "set MODULE_STATE_COMMON_INITIALIZATION");
    decideFixtureVariant();
    FixtureTypeStatMsg fixtureType;
    fixtureType.m_FixtureType = m_fixtureVariant;
    fixtureType.m_MainsPowered = 1;
    fixtureType.post();
    finishAction(StatusDone);
}

void SystemStateSequencer::runMains()
{
    if (!beginAction()) {
        return;
    }
    ClearError(ErrorId::FailSafe);
    ClearError(ErrorId::ClearedAtStateAction);
    s_services->setProductName(m_fixtureVariant);
    // Each stage runs only if the one before gave AllDone; the first other result skips the rest
    // and reaches finishAction() unchanged. A firmware check that times out therefore means no
    // motor task and no reset.
    int result = runModuleState(MODULE_STATE_MAINS_VALIDATE_FIRMWARE, "set MODULE_STATE_MAINS_VALIDATE_FIRMWARE");
    if (result == AllDone) {
        result = runModuleState(MODULE_STATE_MAINS_INITIALIZATION, "set MODULE_STATE_MAINS_INITIALIZATION");
    }
    if (result == AllDone) {
        // The settings file keeps the variant found.
        FixtureTypeConfMsg setting;
        TheDatabase.getLatest(setting);
        if (setting.m_FixtureType != m_fixtureVariant) {
            setting.m_FixtureType = m_fixtureVariant;
            setting.post();
        }
        s_services->startMotorTask();
        result = runModuleState(MODULE_STATE_MAINS_START_MOTORS, "set MODULE_STATE_MAINS_START_MOTORS");
    }
    if (result == AllDone) {
        s_services->startModuleReset();
        // This wait sleeps 10 ms at a time and does not call receive(), so messages for the
        // sequencer stay queued until the reset is over.
        while (s_services->moduleResetBusy()) {
            rtos::usleep(ResetPollMicroseconds);
        }
        reportStep("Reset Complete", AllDone);
        result = runModuleState(MODULE_STATE_MAINS_ATTACH_AND_RUN, "set MODULE_STATE_MAINS_ATTACH_AND_RUN");
    }
    // Timed-out and partly failed module states both end as a failed system state.
    finishAction(result == AllDone ? StatusDone : StatusFailed);
}

void SystemStateSequencer::runFailSafe()
{
    if (!beginAction()) {
        return;
    }
    SetError(ErrorId::FailSafe);
    ClearError(ErrorId::ClearedAtStateAction);
    const int result = runModuleState(MODULE_STATE_ERROR_FAIL_SAFE, "set MODULE_STATE_ERROR_FAIL_SAFE");
    finishAction(result == AllDone ? StatusDone : StatusFailed);
}

// --- Fixture variant ------------------------------------------------------------------

bool SystemStateSequencer::hasHardware(uint32_t partNumber) const
{
    for (const HardwareRecord& record : m_hardware) {
        if (record.partNumber == partNumber) {
            return true;
        }
    }
    return false;
}

namespace {

// 100 when the hardware list holds each flagged module of the table exactly once; a
// module registered twice is no match.
int32_t variantMatch(const VariantRow* table, const std::vector<SystemStateSequencer::HardwareRecord>& hardware)
{
    int32_t found = 0;
    int32_t flagged = 0;
    for (const VariantRow* row = table; row->partNumber != 0; ++row) {
        if (!row->flagged) {
            continue;
        }
        ++flagged;
        for (const SystemStateSequencer::HardwareRecord& record : hardware) {
            if (record.partNumber == row->partNumber) {
                ++found;
            }
        }
    }
    // A table without flagged rows gives 0 instead of a division by zero. With one flagged row,
    // one matching record gives 100, two give 200 and none gives 0, which is why callers compare
    // with exactly 100.
    return flagged == 0 ? 0 : 100 * found / flagged;
}

}  // namespace

// Runs after common initialisation, when the CAN modules have registered.
void SystemStateSequencer::decideFixtureVariant()
{
    // Tested first, so hardware holding the flagged module of both tables counts as variant 0.
    if (variantMatch(Variant0Modules, m_hardware) == 100) {
        m_fixtureVariant = 0;
        rtos::ConsolePuts("We are a RUZO DOV fixture :o)\n");
    } else if (variantMatch(Variant1Modules, m_hardware) == 100) {
        m_fixtureVariant = 1;
        rtos::ConsolePuts("We are a WASH fixture :o)\n");
    } else {
        m_fixtureVariant = 0;
        rtos::ConsolePuts("We dont know what fixture we are :o(\n");
        // The fallback is variant 0, and its whole table is checked, unflagged rows included. If
        // only 73916107 has registered, the effect, zoom/focus and pan/tilt errors are raised.
        for (const VariantRow* row = Variant0Modules; row->partNumber != 0; ++row) {
            if (!hasHardware(row->partNumber)) {
                SetError(row->missingError);
            }
        }
    }
}

// --- Module registry ----------------------------------------------------------------

int32_t SystemStateSequencer::moduleStateTimeout(int32_t state)
{
    // Indexed by ModuleStateId: common initialisation gets 40 s, mains firmware validation 240 s,
    // starting motors 60 s. A number outside 0 to 9 gets the 20 s of entry 0, so a new state needs
    // an entry and a higher limit below.
    static constexpr int32_t Seconds[] = {20, 40, 240, 120, 60, 20, 20, 240, 20, 20};
    return state >= 0 && state < 10 ? Seconds[state] : Seconds[0];
}

uint32_t SystemStateSequencer::registerModule(uint32_t partNumber, const char* name)
{
    uint32_t handle;
    {
        KDLockGuard guard(m_registryLock);
        // Handles grow with each registration; setModuleState() relies on this to tell modules
        // that joined after its request from earlier ones.
        handle = ++m_moduleCounter;
        ModuleRecord record{static_cast<int32_t>(handle), 0, MODULE_STATUS_UNKNOWN, false, false, {}};
        // The name field starts zeroed and the copy stops one byte short of its size, so a long
        // name is cut but stays terminated.
        std::strncpy(record.name, name, sizeof(record.name) - 1);
        m_modules.push_back(record);
        // Modules without a part number take part in state changes but stay out of the hardware
        // list used to find the variant.
        if (partNumber != 0) {
            m_hardware.push_back(HardwareRecord{static_cast<int32_t>(handle), partNumber});
        }
    }
    // Posted after the lock is released: a post may wait for a full queue, and the sequencer needs
    // this lock to handle the reports in its own queue.
    requestModuleState(MODULE_STATE_COMMON_INITIALIZATION, handle);
    return handle;
}

int SystemStateSequencer::setModuleState(int32_t state)
{
    // Answers to the previous state must not count for this one; from here every module is
    // unanswered until it reports the new state.
    for (ModuleRecord& record : m_modules) {
        record.status = MODULE_STATUS_UNKNOWN;
        record.answered = false;
        record.lateRequested = false;
    }
    subscribe<&SystemStateSequencer::onModuleStateStatMsg>(this);
    m_requestedModuleState = state;
    // Taken before the request is posted, so a module registering between the two steps counts as
    // late and is asked again.
    m_lastHandleAtRequest = static_cast<int32_t>(m_moduleCounter);
    requestModuleState(state, 0);

    TimeValue resendAt = TimeValue::now() + TimeValue(ResendSeconds, 0);
    // For common initialisation this means a reminder about every 5 s and an end after 40 s. Both
    // times are checked only when receive() returns, so either can be noticed up to about a second
    // late.
    m_moduleStateDeadline = TimeValue::now() + TimeValue(moduleStateTimeout(state), 0);
    int result = AllDone;
    for (;;) {
        // Every waiting pass re-arms the tick, so that a message arrives at least once
        // a second even when no module has anything to say.
        tickStatistics();
        receive(WaitForever);
        const TimeValue now = TimeValue::now();
        bool resendDue = false;
        if (now.isLaterThan(resendAt)) {
            resendDue = true;
            resendAt.add(ResendSeconds, 0);
        }
        // Checked before the answers are counted, so a last answer that arrives past the deadline
        // still gives TimedOut.
        if (now.isLaterThan(m_moduleStateDeadline)) {
            SetError(ErrorId::ModuleStateTimeout);
            printModuleAnswers();
            result = TimedOut;
            break;
        }
        size_t busy = 0, failed = 0, done = 0;
        // By index: a re-send may wait for a full queue, and a module may register meanwhile.
        for (size_t i = 0; i < m_modules.size(); ++i) {
            const ModuleRecord record = m_modules[i];
            // Silence counts as busy. The registry size is read afresh on each pass, so a module
            // that registers during the wait must also answer before the state can end.
            if (record.status == MODULE_STATUS_BUSY || !record.answered) {
                ++busy;
                if (resendDue) {
                    // Addressed to the one module still awaited. A module already in the state
                    // simply repeats its status, so a lost report is recovered without restarting
                    // its work.
                    requestModuleState(state, static_cast<uint32_t>(record.handle));
                }
            } else if (record.status == MODULE_STATUS_FAILED) {
                ++failed;
            } else if (record.status == MODULE_STATUS_DONE) {
                ++done;
            }
        }
        if (busy > 0) {
            continue;
        }
        // An answered module with a status outside busy, failed and done, such as 0, falls in no
        // count. It is reported here but neither prolongs the wait nor changes the result. An
        // empty registry passes with 0 = 0 and gives AllDone.
        if (done + failed != m_modules.size()) {
            rtos::ConsolePuts("SystemStateSequencer: module state status error!!!\n");
        }
        result = failed > 0 ? SomeFailed : AllDone;
        break;
    }
    // The timeout leads here as well, so module reports are followed only while a state is being
    // set.
    unsubscribe<ModuleStateStatMsg>();
    return result;
}

void SystemStateSequencer::printModuleAnswers() const
{
    int position = 1;
    for (const ModuleRecord& record : m_modules) {
        rtos::ConsolePrintf("Module:%d \"%s\"  - Accept state %d %s\n", position++, record.name,
                            record.answered ? 1 : 0, statusText(record.status));
    }
}

void SystemStateSequencer::onModuleStateStatMsg(const ModuleStateStatMsg& msg)
{
    // Decided under the lock but acted on after its release, because the post below may wait for a
    // full queue while another task wants to register.
    bool late = false;
    {
        KDLockGuard guard(m_registryLock);
        for (ModuleRecord& record : m_modules) {
            if (record.handle == static_cast<int32_t>(msg.m_handle)) {
                record.state = msg.m_state;
                // A report of an earlier state (a message that reached the module ahead
                // of the request) is no answer: counted, its "done" would end the
                // requested state before the module has even entered it.
                if (msg.m_state == m_requestedModuleState) {
                    record.status = msg.m_status;
                    record.answered = true;
                }
                // A module registered when the request went out has it in its queue;
                // only one registered since then needs it again (once).
                late = msg.m_state != m_requestedModuleState && record.handle > m_lastHandleAtRequest &&
                       !record.lateRequested;
                // Say state 3 was requested when the last handle was 4. Module 5 registers and
                // reports state 1: 5 is above 4, so it is sent state 3. Its next state 1 report
                // finds the mark set and sends nothing.
                record.lateRequested = record.lateRequested || late;
                break;
            }
        }
    }
    if (late) {
        requestModuleState(m_requestedModuleState, msg.m_handle);
    }
}

// --- Statistics tick --------------------------------------------------------------------

void SystemStateSequencer::tickStatistics()
{
    // The timer is set up on the first call only. It is a one-shot, so it ticks again only because
    // the waiting loops call this before each receive().
    if (!m_statisticsTimerAttached) {
        m_statisticsTimer.setPeriod(1.0f);
        m_statisticsTimer.setPeriodic(false);
        m_statisticsTimer.setHandler(MsgHandler::bind<&SystemStateSequencer::printStatistics>(this));
        m_statisticsTimer.attach(*this);
        m_statisticsTimerAttached = true;
    }
    m_statisticsTimer.start();
}

void SystemStateSequencer::printStatistics(const TimingMsg&)
{
    // Counts ticks: the first report comes on the fifth, later ones on the sixtieth after the last
    // report. A new loss prints at once and restarts the 60.
    --s_statisticsCountdown;
    const uint32_t lost = GeneralObserver::lostMessages();
    if (s_statisticsCountdown > 0 && lost == s_printedLostMessages) {
        return;
    }
    s_statisticsCountdown = StatisticsCountdown;
    s_printedLostMessages = lost;
    s_printedAllocationRetries = GeneralObserver::allocationRetries();
    const int lostCount = static_cast<int>(lost);
    const int retryCount = static_cast<int>(s_printedAllocationRetries);
    char text[64];
    // The fixed text takes 42 characters, so two ten-digit counts make 62 and still fit with the
    // terminator; anything longer is cut.
    std::snprintf(text, sizeof text, "SYSTEM: Lost messages: %d, alloc retries: %d\r\n", lostCount, retryCount);
    s_services->sendCanShellText(text);
    rtos::ConsolePrintf("SYSTEM: Lost messages: %d, alloc retries: %d\n", lostCount, retryCount);
}
