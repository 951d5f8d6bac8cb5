/*
 * Runs the state protocol between SystemStateSequencer and its modules in virtual time: a module
 * registers, the sequencer requests a state, and the request ends when the modules report done or
 * the time-out of that state passes. ScriptedModule plays back prepared answers, and ReportLog
 * records the status messages they lead to. The fixture enables the database and starts the timing
 * task before any module. Since setModuleState waits for its result, it runs in a spawned task
 * while the test body moves the clock.
 */
#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "framework/errors/ErrorList.h"
#include "framework/sequencer/GeneralModule.h"
#include "framework/tasks/GeneralTimingTask.h"
#include "framework/sequencer/SystemStateSequencer.h"
#include "framework/tasks/Timer.h"
#include "framework/tasks/TimingMsg.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/StatMsgs.h"
#include "tests/support/VirtualTimeFixture.h"

namespace {

// Answers from a script per state (then 0), and keeps a 1 s tick running while busy,
// as the modules of the fixture do.
class ScriptedModule : public GeneralModule {
public:
    explicit ScriptedModule(const char* name) : GeneralModule(name) {}

    // Answers done without using a script or recording a first flag.
    int OnOtherState(bool) override { return 0; }
    int OnCommonInitialization(bool first) override { return answer(1, first); }
    int OnMainsInitialization(bool first) override { return answer(3, first); }
    int OnMainsAttachAndRun(bool first) override { return answer(5, first); }
    int OnErrorFailSafe(bool first) override { return answer(9, first); }

    // Indexed by state number; only entries 1, 3, 5 and 9 are read. A script has to be filled
    // before its state is entered, and each handler call uses up one answer.
    std::deque<int> script[10];
    std::vector<bool> firstFlags;
    // Drops its bindings on entering each state, as a module leaving its run state does.
    bool dropsBindings = false;

private:
    int answer(int state, bool first)
    {
        firstFlags.push_back(first);
        // Comes before the tick is attached below, so a tick first attached in this same call is
        // not dropped with the rest.
        if (dropsBindings && first) unsubscribeAll();
        int result = 0;
        if (!script[state].empty()) {
            result = script[state].front();
            script[state].pop_front();
        }
        // The handler runs again only when a message arrives. A busy module therefore needs the
        // tick, or it would never get to its next answer.
        if (result == 2) {
            if (!m_tickAttached) {
                m_tick.setPeriod(1.0f);
                m_tick.setHandler(MsgHandler::bind<&ScriptedModule::onTick>(this));
                m_tick.attach(*this);
                m_tickAttached = true;
            }
            // A further busy answer leaves a running tick alone instead of restarting its period.
            if (!m_tick.isActive()) {
                m_tick.start();
            }
        }
        return result;
    }
    // Empty on purpose: the arrival of the message is what calls the state handler again.
    void onTick(const TimingMsg&) {}

    Timer m_tick;
    bool m_tickAttached = false;
};

// Every ModuleStateStatMsg that is posted.
class ReportLog : public GeneralObserver {
public:
    void onReport(const ModuleStateStatMsg& msg) { reports.push_back({msg.m_state, msg.m_status, msg.m_handle}); }
    // Reports wait in the queue until this is called, so a test drains before it reads or clears
    // reports.
    void drain()
    {
        while (receive(0) == 1) {
        }
    }
    struct Report {
        int32_t state, status;
        uint32_t handle;
        bool operator==(const Report&) const = default;
    };
    std::vector<Report> reports;
};

class ModuleStateTest : public VirtualTimeFixture {
protected:
    void SetUp() override
    {
        VirtualTimeFixture::SetUp();
        TheDatabase.enableStore(true);
        spawn("boot", 140, [] { GeneralTimingTask::getInstance()->start(128, 4096); });
        // Lets the boot task run without moving the clock.
        runFor(0.0);
    }

    // The sequencer's part of the protocol runs in a task standing in for its own.
    int setModuleStateInTask(int32_t state, double limit)
    {
        // Stands for "not finished"; the tests expect 0 for done and 7 for a time-out. Because
        // runUntil stops as soon as the value changes, callers can measure how long a state took.
        // The limit must leave room for the request to end, as 300 does for a time-out of 240, or
        // -1 is returned.
        int result = -1;
        spawn("SSQ", 127, [&] { result = SystemStateSequencer::getInstance()->setModuleState(state); });
        runUntil([&] { return result != -1; }, now() + limit);
        return result;
    }

    void startModule(GeneralModule& module)
    {
        spawn("starter", 126, [&] { module.start(127, 4096); });
        // Gives the module time to register and to be sent to state 1, which the tests rely on as
        // their starting point.
        runFor(1.0);
    }
};

TEST_F(ModuleStateTest, RegisteredModuleIsSentToCommonInitialisationAndAnswersDone)
{
    ReportLog log;
    log.subscribe<&ReportLog::onReport>(&log);
    ScriptedModule module("Scripted");
    startModule(module);
    log.drain();
    EXPECT_EQ(1, module.moduleHandle());
    EXPECT_EQ(1, module.moduleState());
    ASSERT_FALSE(log.reports.empty());
    EXPECT_EQ((ReportLog::Report{1, 1, 1}), log.reports.back());
    // A single entry means that the handler was called once, on entry, and its answer of 0 ended
    // the matter.
    EXPECT_EQ(std::vector<bool>{true}, module.firstFlags);
}

TEST_F(ModuleStateTest, BusyBusyDoneInStateThreeGivesZero)
{
    ReportLog log;
    log.subscribe<&ReportLog::onReport>(&log);
    ScriptedModule module("Scripted");
    module.script[3] = {2, 2, 0};
    startModule(module);
    log.drain();
    // Drops the reports of state 1 from the start-up, so the loop below sees state 3 alone.
    log.reports.clear();

    EXPECT_EQ(0, setModuleStateInTask(3, 30.0));
    log.drain();
    // The request itself is answered busy (state changed), then each handler call.
    std::vector<int32_t> statuses;
    for (const auto& report : log.reports) {
        EXPECT_EQ(3, report.state);
        statuses.push_back(report.status);
    }
    // The last three come from the script 2, 2, 0: busy keeps its number, while the answer 0 is
    // reported as status 1.
    EXPECT_EQ((std::vector<int32_t>{2, 2, 2, 1}), statuses);
}

TEST_F(ModuleStateTest, ModuleThatDropsItsBindingsStillFollowsStateRequests)
{
    ScriptedModule module("Scripted");
    module.dropsBindings = true;
    startModule(module);
    EXPECT_EQ(1, module.moduleState());
    // The bindings were dropped on entry to state 1 and are dropped again in state 3, yet the
    // requests for 3 and 5 must still arrive.
    EXPECT_EQ(0, setModuleStateInTask(3, 30.0));
    EXPECT_EQ(3, module.moduleState());
    EXPECT_EQ(0, setModuleStateInTask(5, 30.0));
    EXPECT_EQ(5, module.moduleState());
}

TEST_F(ModuleStateTest, SilentModuleTimesStateTwoOutAfter240Seconds)
{
    ScriptedModule good("Good");
    startModule(good);
    // Registers a name with no module object behind it, so no request to it is ever answered.
    spawn("silent", 120, [] { SystemStateSequencer::getInstance()->registerModule(0, "Silent"); });
    runFor(1.0);
    // Removes the start-up output, since the console text is compared below.
    clearConsole();

    const double start = now();
    EXPECT_EQ(7, setModuleStateInTask(2, 300.0));
    const double took = now() - start;
    EXPECT_GT(took, 240.0);
    EXPECT_LE(took, 241.0);
    EXPECT_TRUE(ErrorList::IsErrorActive(157));
    // The sequencer's statistics lines come in between; only the module lines count.
    std::string moduleLines;
    std::istringstream lines(console());
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("SYSTEM: Lost messages: ", 0) != 0) {
            moduleLines += line + "\n";
        }
    }
    EXPECT_EQ("Module:1 \"Good\"  - Accept state 1 ok\n"
              "Module:2 \"Silent\"  - Accept state 0 unknown\n",
              moduleLines);
}

// The time-out of every module state, with one module that never answers.
TEST_F(ModuleStateTest, EveryModuleStateTimesOutAfterItsOwnTime)
{
    spawn("silent", 120, [] { SystemStateSequencer::getInstance()->registerModule(0, "Silent"); });
    runFor(1.0);
    // Indexed by state number. State 3, for example, has to take more than 120 s and at most 121
    // s.
    const double seconds[10] = {20, 40, 240, 120, 60, 20, 20, 240, 20, 20};
    for (int32_t state = 0; state < 10; ++state) {
        SCOPED_TRACE(state);
        const double start = now();
        // The same silent module serves for all ten states, so a state that timed out must not
        // block the next request.
        EXPECT_EQ(7, setModuleStateInTask(state, 300.0));
        const double took = now() - start;
        EXPECT_GT(took, seconds[state]);
        EXPECT_LE(took, seconds[state] + 1.0);
    }
}

TEST_F(ModuleStateTest, AttachAndRunReportsOnEntryThenEveryChange)
{
    ReportLog log;
    log.subscribe<&ReportLog::onReport>(&log);
    ScriptedModule module("Scripted");
    // Eight answers: the first is used on entry by the request, the other seven by the seven
    // messages sent below.
    module.script[5] = {0, 0, 0, 2, 0, 3, 0, 0};
    startModule(module);
    EXPECT_EQ(0, setModuleStateInTask(5, 30.0));
    log.drain();
    log.reports.clear();

    // Each message calls the handler once: 0 and 0 are quiet after the done, then
    // 2, 0 (done again), 3, 0 (done again), 0 (quiet).
    for (int i = 0; i < 7; ++i) {
        spawn("poke", 100, [&] { GeneralObserver::sendTo(module, TimingMsg(), sizeof(TimingMsg)); });
        // The clock stands still, so the 1 s tick started by the answer 2 cannot add handler calls
        // of its own.
        runFor(0.0);
    }
    log.drain();
    EXPECT_EQ((std::vector<ReportLog::Report>{{5, 2, 1}, {5, 1, 1}, {5, 3, 1}, {5, 1, 1}}), log.reports);
}

// A module busy on entry to attach-and-run reports its done when it comes, and the
// sequencer does not wait for the time-out.
TEST_F(ModuleStateTest, AttachAndRunBusyOnEntryThenDoneEndsTheState)
{
    ScriptedModule module("Scripted");
    module.script[5] = {2, 2, 0};
    startModule(module);
    const double start = now();
    EXPECT_EQ(0, setModuleStateInTask(5, 30.0));
    // Two busy answers cost about two ticks of 1 s, far less than the 20 s time-out of state 5.
    EXPECT_LT(now() - start, 5.0);
}

TEST_F(ModuleStateTest, RequestsForOtherModulesAreIgnoredAndRepeatsAreReReported)
{
    ReportLog log;
    log.subscribe<&ReportLog::onReport>(&log);
    ScriptedModule module("Scripted");
    startModule(module);
    log.drain();

    struct Case {
        uint32_t handle;
        // Handle 7 is not this module, so only the handler call reports. Handle 0 is accepted just
        // like the module's own handle 1, which adds the re-report.
        size_t reports;  // a re-report, then the report of the handler call every message makes
    } cases[] = {{7, 1}, {0, 2}, {1, 2}};
    for (const Case& c : cases) {
        log.reports.clear();
        spawn("request", 100, [&] {
            ModuleStateCtrlMsg request;
            // Already the current state, so an accepted request changes nothing and shows only as
            // a repeated report.
            request.m_state = 1;
            request.m_handle = c.handle;
            request.post();
        });
        runFor(0.0);
        log.drain();
        EXPECT_EQ(c.reports, log.reports.size()) << "handle " << c.handle;
        for (const auto& report : log.reports) {
            EXPECT_EQ((ReportLog::Report{1, 1, 1}), report);
        }
    }
    EXPECT_EQ(1, module.moduleState());
}

TEST_F(ModuleStateTest, ModulesGetHandlesInOrderAndPartNumbersGoToTheHardwareList)
{
    ScriptedModule software("Software"), driver("CmyDriver");
    // Set before the start, because the module registers while starting.
    driver.setPartNumber(73916107);
    startModule(software);
    startModule(driver);
    SystemStateSequencer* sequencer = SystemStateSequencer::getInstance();
    ASSERT_EQ(2u, sequencer->modules().size());
    EXPECT_STREQ("Software", sequencer->modules()[0].name);
    EXPECT_EQ(2, driver.moduleHandle());
    // Software has no part number and is therefore found only in modules(). Handles count from 1,
    // so the driver with handle 2 is the second module but the first hardware entry.
    ASSERT_EQ(1u, sequencer->hardwareList().size());
    EXPECT_EQ(2, sequencer->hardwareList()[0].handle);
    EXPECT_EQ(73916107u, sequencer->hardwareList()[0].partNumber);
}

TEST_F(ModuleStateTest, TaskNameIsCutToFifteenCharacters)
{
    // Nineteen letters, of which the first fifteen, up to O, remain. The name is already cut
    // before the start, and the task then carries the same one.
    ScriptedModule module("ABCDEFGHIJKLMNOPQRS");
    EXPECT_STREQ("ABCDEFGHIJKLMNO", module.name());
    startModule(module);
    EXPECT_STREQ("ABCDEFGHIJKLMNO", rtos::TaskName(module.task()));
    // Priority and stack size are the values that startModule passes to start.
    EXPECT_EQ(127u, rtos::TaskPriority(module.task()));
    EXPECT_EQ(4096u, rtos::TaskStackSize(module.task()));
}

}  // namespace
