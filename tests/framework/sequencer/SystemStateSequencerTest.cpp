// The system state sequencer on the virtual clock, with test modules in place of the
// application's tasks: the fixture variants, the request table, fail-safe, the mains
// action's time-out and the statistics lines.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "framework/errors/ErrorList.h"
#include "framework/sequencer/GeneralModule.h"
#include "framework/bus/GeneralMsgs.h"
#include "framework/bus/GeneralObserver.h"
#include "framework/bus/MsgDatabase.h"
#include "framework/sequencer/SequencerServices.h"
#include "framework/tasks/SingletonLock.h"
#include "framework/sequencer/SystemStateSequencer.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/StatMsgs.h"
#include "platform/Tasks.h"
#include "tests/support/VirtualTimeFixture.h"

namespace {

// Done at once in every state, except busy for ever in one. A listening module also
// takes the fixture type report, as the readers of the fixture type do.
class TestModule : public GeneralModule {
public:
    TestModule(const char* name, uint32_t partNumber, int32_t busyState, bool listening)
        : GeneralModule(name), m_busyState(busyState), m_listening(listening)
    {
        setPartNumber(partNumber);
    }

protected:
    int answer() const { return moduleState() == m_busyState ? HandlerBusy : HandlerDone; }
    void onFixtureType(const FixtureTypeStatMsg&) {}
    int OnOtherState(bool) override { return answer(); }
    int OnCommonInitialization(bool first) override
    {
        if (first && m_listening) {
            subscribe<&TestModule::onFixtureType>(this);
        }
        return answer();
    }
    int OnMainsValidateFirmware(bool) override { return answer(); }
    int OnMainsInitialization(bool) override { return answer(); }
    int OnMainsStartMotors(bool) override { return answer(); }
    int OnMainsAttachAndRun(bool) override { return answer(); }
    int OnErrorFailSafe(bool) override { return answer(); }

private:
    int32_t m_busyState;
    bool m_listening;
};

// Tasks live for the whole run; kept here so that they stay reachable.
TestModule* g_modules[8];
size_t g_moduleCount = 0;

// Starts the test modules where the application starts its tasks.
class TestServices : public SequencerServices {
public:
    std::vector<int32_t> productNames;

    void startTasks() override
    {
        for (size_t i = 0; i < g_moduleCount; ++i) {
            g_modules[i]->start(127, 4096);
        }
        // Lets the modules register before the sequencer requests common initialisation.
        rtos::Yield();
    }
    void setProductName(int32_t variant) override { productNames.push_back(variant); }
};

struct StateReport {
    int32_t state;
    int32_t status;
    int32_t storedRequest;  // the latest SystemStateCtrlMsg when the report was posted
    bool operator==(const StateReport&) const = default;
};

// Sees every SystemStateStatMsg as it is posted.
class ReportRecorder : public GeneralObserver {
public:
    std::vector<StateReport> reports;
    void onReport(const SystemStateStatMsg& msg)
    {
        SystemStateCtrlMsg request;
        TheDatabase.getLatest(request);
        reports.push_back({msg.m_state, msg.m_status, request.m_state});
    }
};

// Observers live for the whole run too.
ReportRecorder* g_recorder = nullptr;

}  // namespace

class SystemStateSequencerTest : public VirtualTimeFixture {
protected:
    void SetUp() override
    {
        VirtualTimeFixture::SetUp();
        SystemStateSequencer::installServices(&services_);
        g_recorder = new ReportRecorder();
        g_recorder->subscribeDirect<&ReportRecorder::onReport>(g_recorder);
        recorder_ = g_recorder;
    }
    void TearDown() override
    {
        SystemStateSequencer::installServices(nullptr);
        VirtualTimeFixture::TearDown();
    }

    static void addModule(const char* name, uint32_t partNumber, int32_t busyState = -1, bool listening = false)
    {
        g_modules[g_moduleCount++] = new TestModule(name, partNumber, busyState, listening);
    }

    // As ApplicationMain does.
    void boot()
    {
        spawn("Initial", 127, [] {
            SingletonLock::create();
            SystemStateSequencer::getInstance()->start(127, 0x5a000);
        });
    }

    void request(int32_t state)
    {
        spawn("Request", 120, [state] {
            SystemStateCtrlMsg msg;
            msg.m_state = state;
            msg.post();
        });
    }

    bool printed(const std::string& text) const { return console().find(text) != std::string::npos; }
    void runUntilPrinted(const std::string& text, double limit)
    {
        runUntil([&] { return printed(text); }, limit);
        ASSERT_TRUE(printed(text)) << console();
    }

    static SystemStateSequencer& sequencer() { return *SystemStateSequencer::getInstance(); }

    TestServices services_;
    ReportRecorder* recorder_ = nullptr;
};

// --- Fixture variant ------------------------------------------------------------------

struct VariantCase {
    const char* name;
    std::vector<uint32_t> partNumbers;
    int32_t variant;
    const char* line;
    std::set<int32_t> missing;
};

void PrintTo(const VariantCase& c, std::ostream* out)
{
    *out << c.name;
}

class FixtureVariantTest : public SystemStateSequencerTest, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(FixtureVariantTest, FollowsThePartNumbersOfTheRegisteredModules)
{
    const VariantCase& c = GetParam();
    for (uint32_t partNumber : c.partNumbers) {
        addModule("module", partNumber);
    }
    boot();
    runUntilPrinted("SSQ: set MODULE_STATE_MAINS_ATTACH_AND_RUN: OK\n", 30.0);

    EXPECT_TRUE(printed(std::string("SSQ: set MODULE_STATE_COMMON_INITIALIZATION: OK\n") + c.line)) << console();
    EXPECT_EQ(c.variant, sequencer().fixtureVariant());
    FixtureTypeStatMsg fixtureType;
    ASSERT_EQ(0, TheDatabase.getLatest(fixtureType));
    EXPECT_EQ(c.variant, fixtureType.m_FixtureType);
    EXPECT_EQ(1u, fixtureType.m_MainsPowered);
    EXPECT_EQ(std::vector<int32_t>{c.variant}, services_.productNames);
    for (int32_t id : {151, 152, 153, 155}) {
        EXPECT_EQ(c.missing.count(id) == 1, ErrorList::IsErrorActive(id)) << "error " << id;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Variants, FixtureVariantTest,
    ::testing::Values(
        VariantCase{"wash", {73916107, 73916128, 73916119, 86420370}, 1, "We are a WASH fixture :o)\n", {}},
        VariantCase{"ruzoDov", {73916107, 73916118, 73916119, 86420370}, 0, "We are a RUZO DOV fixture :o)\n", {}},
        // Only the flagged effect module decides; the others may be missing.
        VariantCase{"washEffectModuleAlone", {73916128}, 1, "We are a WASH fixture :o)\n", {}},
        VariantCase{"ruzoDovEffectModuleAlone", {73916118}, 0, "We are a RUZO DOV fixture :o)\n", {}},
        VariantCase{"effectModuleMissing", {73916107, 86420370}, 0, "We dont know what fixture we are :o(\n",
                    {153, 155}},
        VariantCase{"effectModuleTwice", {73916118, 73916118}, 0, "We dont know what fixture we are :o(\n",
                    {151, 152, 155}},
        VariantCase{"noModules", {}, 0, "We dont know what fixture we are :o(\n", {151, 152, 153, 155}}),
    [](const ::testing::TestParamInfo<VariantCase>& info) { return std::string(info.param.name); });

// --- Requests ---------------------------------------------------------------------------

TEST_F(SystemStateSequencerTest, StartsUpThroughCommonInitialisationToMainsRunning)
{
    addModule("module", 0);
    boot();
    runUntil(30.0);
    EXPECT_EQ(2, sequencer().systemState());
    const std::vector<StateReport> expected = {
        {1, 2, 1}, {1, 1, 1}, {2, 2, 2}, {2, 1, 2},
    };
    EXPECT_EQ(expected, recorder_->reports);
}

TEST_F(SystemStateSequencerTest, FailSafeFromMainsRunningIsFinal)
{
    addModule("module", 0);
    boot();
    runUntil(30.0);
    ASSERT_EQ(2, sequencer().systemState());

    request(4);
    runUntilPrinted("SSQ: set MODULE_STATE_ERROR_FAIL_SAFE: OK\n", 60.0);
    runUntil(90.0);
    EXPECT_EQ(4, sequencer().systemState());
    EXPECT_EQ(9, g_modules[0]->moduleState());
    EXPECT_TRUE(ErrorList::IsErrorActive(135));

    clearConsole();
    for (int32_t state : {1, 2, 3, 0}) {
        request(state);
        runFor(5.0);
        EXPECT_EQ(4, sequencer().systemState()) << "request " << state;
        SystemStateCtrlMsg stored;
        ASSERT_EQ(0, TheDatabase.getLatest(stored));
        EXPECT_EQ(4, stored.m_state) << "request " << state;
    }
    EXPECT_FALSE(printed("SSQ: ")) << console();
}

namespace {

// Slips a request for mains running in ahead of the sequencer's own first request, so
// that it arrives in power-up.
class EarlyRequester : public GeneralObserver {
public:
    bool sent = false;
    void onRequest(const SystemStateCtrlMsg& msg)
    {
        if (!sent && msg.m_state == 1) {
            sent = true;
            SystemStateCtrlMsg early;
            early.m_state = 2;
            early.post();
        }
    }
};

}  // namespace

TEST_F(SystemStateSequencerTest, MainsRunningRequestedInPowerUpIsRejected)
{
    static EarlyRequester* early = new EarlyRequester();
    early->subscribeDirect<&EarlyRequester::onRequest>(early);
    boot();
    runUntil(30.0);
    ASSERT_TRUE(early->sent);
    ASSERT_FALSE(recorder_->reports.empty());
    // The first report is the acceptance of common initialisation; the rejected
    // request was put back to power-up before it.
    EXPECT_EQ((StateReport{1, 2, 0}), recorder_->reports.front());
    EXPECT_EQ(2, sequencer().systemState());
}

TEST_F(SystemStateSequencerTest, ModuleBusyInValidateFirmwareEndsMainsFailedAfter240Seconds)
{
    addModule("module", 0, 2);
    boot();
    const std::string failed = "SSQ: set MODULE_STATE_MAINS_VALIDATE_FIRMWARE: Error: 7\n";
    runUntilPrinted(failed, 400.0);
    EXPECT_GT(now(), 240.0);
    EXPECT_LT(now(), 242.0);
    runFor(5.0);
    EXPECT_FALSE(printed("MODULE_STATE_MAINS_INITIALIZATION")) << console();
    ASSERT_FALSE(recorder_->reports.empty());
    EXPECT_EQ(2, recorder_->reports.back().state);
    EXPECT_EQ(4, recorder_->reports.back().status);
    EXPECT_EQ(2, sequencer().systemState());
}

// The fixture type report reaches the module ahead of the request for state 2, so its
// handler for state 1 runs once more and reports state 1 done after the request went
// out. That report must not count as an answer for state 2.
TEST_F(SystemStateSequencerTest, AReportOfTheStateBeforeDoesNotCompleteTheNextState)
{
    addModule("listener", 0, 2, true);
    boot();
    const std::string failed = "SSQ: set MODULE_STATE_MAINS_VALIDATE_FIRMWARE: Error: 7\n";
    runUntilPrinted(failed, 400.0);
    EXPECT_GT(now(), 240.0);
    EXPECT_FALSE(printed("SSQ: set MODULE_STATE_MAINS_VALIDATE_FIRMWARE: OK")) << console();
    EXPECT_TRUE(printed("Module:1 \"listener\"  - Accept state 1 busy\n")) << console();
}

// --- Statistics ---------------------------------------------------------------------

namespace {

// Subscribed, never receiving: its queue fills up.
class DeafObserver : public GeneralObserver {
public:
    void onInit(const InitMsg&) {}
};

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

TEST_F(SystemStateSequencerTest, StatisticsAfterFiveSecondsThenEveryMinute)
{
    boot();
    const std::string line = "SYSTEM: Lost messages: 0, alloc retries: 0\n";
    runUntil([&] { return occurrences(console(), line) == 1; }, 20.0);
    const double first = now();
    EXPECT_GE(first, 4.9);
    EXPECT_LE(first, 6.5);
    runUntil([&] { return occurrences(console(), line) == 2; }, 100.0);
    EXPECT_NEAR(60.0, now() - first, 1.5);
}

TEST_F(SystemStateSequencerTest, StatisticsAtTheNextSecondAfterALostMessage)
{
    static DeafObserver* deaf = new DeafObserver();
    deaf->subscribe<&DeafObserver::onInit>(deaf);
    boot();
    runUntil(20.0);
    spawn("Poster", 120, [] {
        for (int i = 0; i < 33; ++i) {
            InitMsg msg;
            msg.post();
        }
    });
    const std::string line = "SYSTEM: Lost messages: 1, alloc retries: 10\n";
    runUntilPrinted(line, 30.0);
    EXPECT_LE(now(), 21.5);
    const double first = now();
    runUntil([&] { return occurrences(console(), "SYSTEM: Lost messages: 1, alloc retries: 10\n") == 2; }, 100.0);
    EXPECT_NEAR(60.0, now() - first, 1.5);
}
