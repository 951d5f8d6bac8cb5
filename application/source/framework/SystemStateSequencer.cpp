/*
 * Keeps a registry of modules and brings them to a requested module state by message. A module
 * registers from its own task and is sent its first request at once. setModuleState forgets the
 * earlier answers, posts one request for everybody and runs its own receive loop, in which
 * onModuleStateStatMsg fills in the records that the loop then counts. The one-shot statistics
 * timer is restarted on each pass that still finds modules busy, so the deadline and re-send
 * checks go on even when no module answers.
 */
#include "framework/SystemStateSequencer.h"

#include <cstring>

#include "framework/GeneralModule.h"
#include "framework/SingletonLock.h"
#include "framework/TimingMsg.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/StatMsgs.h"
#include "platform/Console.h"

namespace {

constexpr int32_t ResendSeconds = 5;

// Handle 0 stands for every module, as setModuleState uses it; registered handles start at 1.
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
    // The lock covers both the test and the creation, so two tasks making the first call together
    // cannot build two instances.
    KDLockGuard guard(SingletonLock::lock());
    if (instance == nullptr) {
        instance = new SystemStateSequencer();
    }
    return instance;
}

SystemStateSequencer::SystemStateSequencer() : GeneralTask("SSQ") {}

void SystemStateSequencer::run()
{
    m_registryLock.create();
    for (;;) {
        tickStatistics();
        receive(WaitForever);
    }
}

// --- Module registry ----------------------------------------------------------------

int32_t SystemStateSequencer::moduleStateTimeout(int32_t state)
{
    static constexpr int32_t Seconds[] = {20, 40, 240, 120, 60, 20, 20, 240, 20, 20};
    // State 3 may take 120 s; a state outside 0 to 9 gets the first entry, 20 s.
    return state >= 0 && state < 10 ? Seconds[state] : Seconds[0];
}

uint32_t SystemStateSequencer::registerModule(uint32_t partNumber, const char* name)
{
    uint32_t handle;
    {
        KDLockGuard guard(m_registryLock);
        handle = ++m_moduleCounter;
        ModuleRecord record{static_cast<int32_t>(handle), 0, MODULE_STATUS_UNKNOWN, false, {}};
        // The record's name starts zero-filled, so copying at most 32 characters leaves a
        // terminator even when a longer name is cut.
        std::strncpy(record.name, name, sizeof(record.name) - 1);
        m_modules.push_back(record);
        if (partNumber != 0) {
            m_hardware.push_back(HardwareRecord{static_cast<int32_t>(handle), partNumber});
        }
    }
    // Posted after the guarded block: a post can sleep on a full queue, and the registry must not
    // stay locked meanwhile.
    requestModuleState(MODULE_STATE_COMMON_INITIALIZATION, handle);
    return handle;
}

int SystemStateSequencer::setModuleState(int32_t state)
{
    // An answer left from the previous state would otherwise count for the new one on the first
    // pass.
    for (ModuleRecord& record : m_modules) {
        record.status = MODULE_STATUS_UNKNOWN;
        record.answered = false;
    }
    // Subscribed before the request goes out, so that a quick answer already finds this queue.
    subscribe<&SystemStateSequencer::onModuleStateStatMsg>(this);
    m_requestedModuleState = state;
    requestModuleState(state, 0);

    TimeValue resendAt = TimeValue::now() + TimeValue(ResendSeconds, 0);
    m_moduleStateDeadline = TimeValue::now() + TimeValue(moduleStateTimeout(state), 0);
    int result = AllDone;
    for (;;) {
        receive(WaitForever);
        const TimeValue now = TimeValue::now();
        bool resendDue = false;
        if (now.isLaterThan(resendAt)) {
            resendDue = true;
            // Steps from the previous due time, not from now: with a limit of 20 s, re-sends fall
            // due after 5, 10 and 15 s.
            resendAt.add(ResendSeconds, 0);
        }
        // Tested before the count, so a last answer handled after the deadline still ends as
        // TimedOut.
        if (now.isLaterThan(m_moduleStateDeadline)) {
            SetError(ErrorId::ModuleStateTimeout);
            printModuleAnswers();
            result = TimedOut;
            break;
        }
        size_t busy = 0, failed = 0, done = 0;
        // By index: a re-send may wait for a full queue, and a module may register meanwhile.
        for (size_t i = 0; i < m_modules.size(); ++i) {
            // A copy, because a module registering during a re-send may make the vector move its
            // records.
            const ModuleRecord record = m_modules[i];
            // A module that answered busy is still waited for, and is asked again like a silent
            // one, by its own handle.
            if (record.status == MODULE_STATUS_BUSY || !record.answered) {
                ++busy;
                if (resendDue) {
                    requestModuleState(state, static_cast<uint32_t>(record.handle));
                }
            } else if (record.status == MODULE_STATUS_FAILED) {
                ++failed;
            } else if (record.status == MODULE_STATUS_DONE) {
                ++done;
            }
        }
        if (busy > 0) {
            tickStatistics();
            continue;
        }
        // Differs when a module answered with a status other than done, busy or failed; that is
        // only printed, and the result still depends on the failures alone.
        if (done + failed != m_modules.size()) {
            rtos::ConsolePuts("SystemStateSequencer: module state status error!!!\n");
        }
        result = failed > 0 ? SomeFailed : AllDone;
        break;
    }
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
    bool late = false;
    {
        KDLockGuard guard(m_registryLock);
        for (ModuleRecord& record : m_modules) {
            if (record.handle == static_cast<int32_t>(msg.m_handle)) {
                record.state = msg.m_state;
                record.status = msg.m_status;
                record.answered = true;
                late = msg.m_state != m_requestedModuleState;
                break;
            }
        }
    }
    // Asked again only once the guard is gone, since the post may wait. If state 3 is wanted and
    // the module reports 2, it gets a new request for state 3.
    if (late) {
        requestModuleState(m_requestedModuleState, msg.m_handle);
    }
}

// --- Statistics tick --------------------------------------------------------------------

void SystemStateSequencer::tickStatistics()
{
    // Set up and attached once; later calls only restart the timer.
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
    // The lost-message and allocation-retry lines belong to the start-up (sequencer).
}
