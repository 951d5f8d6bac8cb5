// The bus manager on simulated fixtures: the nodes it lists, the drivers it binds and
// in which order, the termination driver, nodes that share an identifier and nodes
// that drop out and come back, and the firmware validation of module state 2.
#include <string>
#include <vector>

#include "framework/tasks/GeneralTimingTask.h"
#include "framework/bus/MsgDatabase.h"
#include "messages/OtherCtrlMsgs.h"
#include "modules/can/KDBus.h"
#include "modules/can/TResource_CanNode_Base.h"
#include "modules/drivers/BusManagerTask.h"
#include "modules/drivers/TModule_Base.h"
#include "pjfs_server/PJFSInit.h"
#include "tests/modules/can/NodeFixture.h"

class BusManagerTest : public NodeFixture {
protected:
    void SetUp() override
    {
        NodeFixture::SetUp();
        ASSERT_EQ(rtos::Success, PJFSInit_StartAddressSpace());
        TheDatabase.enableStore(true);
    }

    void fitNodes(const std::vector<sim::NodeConfig>& configs) { board().FitNodes(configs); }

    static std::vector<sim::NodeConfig> nodeSet(const char* name)
    {
        std::vector<sim::NodeConfig> configs;
        EXPECT_TRUE(sim::FixtureNodeSet(name, &configs));
        return configs;
    }

    // Starts the timing task and the bus manager; the manager is asked for state 1.
    void startManager()
    {
        spawn("boot", 140, [this] {
            GeneralTimingTask::getInstance()->start(128, 4096);
            manager_ = BusManagerTask::GetInstance();
            manager_->start(BusManagerTask::Priority, BusManagerTask::StackBytes);
        });
        runFor(0);
    }

    void setModuleState(int32_t state)
    {
        spawn("poster", 127, [state] {
            ModuleStateCtrlMsg request;
            TheDatabase.getLatest(request);
            request.m_state = state;
            request.m_handle = 0;
            request.post();
        });
        runFor(0);
    }

    // Runs until the manager reports done in the state (false at the limit).
    bool untilDone(int32_t state, double limit)
    {
        return until([&] { return manager_->moduleState() == state && manager_->status() == MODULE_STATUS_DONE; },
                     limit);
    }

    bool until(const std::function<bool()>& condition, double limit)
    {
        return runUntil(condition, now() + limit) == rtos::emulation::RunResult::ConditionMet;
    }

    std::vector<std::string> driverNames() const
    {
        std::vector<std::string> names;
        // Task names keep 15 characters: the part number tells the termination driver.
        for (TModule_Base* driver : manager_->Drivers()) {
            names.push_back(driver->partNumber() != 0 ? std::string(driver->name()) + ":" + std::to_string(driver->partNumber())
                                                      : std::string(driver->name()));
        }
        return names;
    }

    BusManagerTask* manager_ = nullptr;
};

namespace {

struct FixtureCase {
    const char* what;
    std::vector<sim::NodeConfig> nodes;
    std::vector<std::string> drivers;
    size_t entries;
};

std::vector<sim::NodeConfig> nodeSet(const char* name)
{
    std::vector<sim::NodeConfig> configs;
    sim::FixtureNodeSet(name, &configs);
    return configs;
}

std::vector<FixtureCase> fixtureCases()
{
    std::vector<sim::NodeConfig> noTermination = nodeSet("wash");
    for (sim::NodeConfig& config : noTermination) config.termination = false;
    std::vector<sim::NodeConfig> twoNumbers = nodeSet("wash");
    // No CMY node; the zoom/focus node has a twin with another number.
    std::erase_if(twoNumbers, [](const sim::NodeConfig& config) { return config.base == 0xC200000; });
    twoNumbers.push_back(twoNumbers[1]);
    twoNumbers.back().number = 7;
    std::vector<sim::NodeConfig> unknownType = {nodeSet("wash")[1]};
    unknownType.back().type = 0x999;
    return {
        // The placeholders all score alike, so the earlier factory goes first; the
        // termination driver comes with the first binding after the termination node.
        {"wash", nodeSet("wash"), {"TOrb_PanTilt", "TOrb_Projection:73916128", "TOrb_CmyColor", "TOrb_ZoomFocus"}, 4},
        {"dx", nodeSet("dx"),
         {"TOrb_PanTilt", "TOrb_Projection:73916128", "TOrb_CmyColor", "TOrb_Projection", "TOrb_ZoomFocus"}, 5},
        {"without_termination", noTermination, {"TOrb_PanTilt", "TOrb_CmyColor", "TOrb_ZoomFocus"}, 4},
        {"one_identifier_two_numbers", twoNumbers, {"TOrb_PanTilt", "TOrb_ZoomFocus", "TOrb_ZoomFocus"}, 4},
        {"unknown_node_type", unknownType, {}, 1},
    };
}

}  // namespace

// One fixture per process: the bus manager is a singleton.
class BusManagerFixtureTest : public BusManagerTest, public ::testing::WithParamInterface<int> {};

TEST_P(BusManagerFixtureTest, BindsOneDriverPerModuleInFactoryOrder)
{
    const FixtureCase c = fixtureCases()[static_cast<size_t>(GetParam())];
    fitNodes(c.nodes);
    startManager();
    ASSERT_TRUE(untilDone(MODULE_STATE_COMMON_INITIALIZATION, 30.0)) << console();
    EXPECT_EQ(driverNames(), c.drivers);
    EXPECT_EQ(manager_->Nodes().size(), c.entries);
    EXPECT_EQ(manager_->TerminationCount(), 0);
    // Nothing more is bound while the state goes on.
    runFor(5.0);
    EXPECT_EQ(driverNames(), c.drivers);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BusManagerFixtureTest, ::testing::Range(0, static_cast<int>(fixtureCases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(fixtureCases()[static_cast<size_t>(info.param)].what);
                         });

TEST_F(BusManagerTest, StateOneEndsOneSecondAfterTheLastBinding)
{
    fit("wash");
    startManager();
    double lastBinding = 0;
    size_t bound = 0;
    ASSERT_TRUE(until(
        [&] {
            if (manager_->Drivers().size() != bound) {
                bound = manager_->Drivers().size();
                lastBinding = now();
            }
            return manager_->status() == MODULE_STATUS_DONE;
        },
        30.0));
    EXPECT_EQ(bound, 4u);
    EXPECT_GE(now() - lastBinding, 0.9);
    EXPECT_LE(now() - lastBinding, 1.3);
}

TEST_F(BusManagerTest, ANodeThatComesBackKeepsItsOneDriver)
{
    fit("wash");
    startManager();
    ASSERT_TRUE(untilDone(MODULE_STATE_COMMON_INITIALIZATION, 30.0));
    sim::ModuleNode* cmy = board().Node(0xC200000);
    cmy->faults.silent = true;
    // The display node is listed too.
    ASSERT_TRUE(until([&] { return manager_->Nodes().size() == 3; }, 10.0)) << "the silent node is dropped";
    cmy->faults.silent = false;
    ASSERT_TRUE(until([&] { return manager_->Nodes().size() == 4; }, 5.0)) << "and listed again";
    runFor(5.0);
    EXPECT_EQ(driverNames(),
              (std::vector<std::string>{"TOrb_PanTilt", "TOrb_Projection:73916128", "TOrb_CmyColor", "TOrb_ZoomFocus"}));
    EXPECT_EQ(manager_->TerminationCount(), 0);
    // The driver holds the node's listed resource, which runs: it drives the module.
    TResource_CanNode_Base* listed = nullptr;
    for (const CanNodeEntry& entry : manager_->Nodes()) {
        if (entry.identifier == 0xC200000) listed = entry.resource;
    }
    ASSERT_NE(listed, nullptr);
    EXPECT_TRUE(listed->IsEnabled());
    EXPECT_FALSE(listed->TaskEnded());
    EXPECT_EQ(TResourceTokenNode::Find(manager_->Drivers()[2]->Tree(), 1), listed);
}

TEST_F(BusManagerTest, TheStatusObserverIsRemovedOnceTheFixtureRuns)
{
    // The manager's observer is the bus service's first: its handle is 0.
    fit("wash");
    auto observers = [&] {
        uint32_t count = 0;
        EXPECT_TRUE(inTask([&] {
            count = KDBus::GetInstance()->ObserverCount();
            KDBus::ReleaseInstance();
        }));
        return count;
    };
    const uint32_t before = observers();
    startManager();
    ASSERT_TRUE(untilDone(MODULE_STATE_COMMON_INITIALIZATION, 30.0));
    EXPECT_EQ(observers(), before + 1);
    setModuleState(MODULE_STATE_MAINS_ATTACH_AND_RUN);
    ASSERT_TRUE(untilDone(MODULE_STATE_MAINS_ATTACH_AND_RUN, 5.0));
    EXPECT_EQ(observers(), before) << "the node announcements are no longer watched";
}

TEST_F(BusManagerTest, FirmwareValidationStartsEveryNodeAndEndsAtOneHundred)
{
    // No image files: no node has a job, yet each is released by its upload group and
    // starts its application; state 2 then ends one second later.
    fit("wash");
    startManager();
    ASSERT_TRUE(untilDone(MODULE_STATE_COMMON_INITIALIZATION, 30.0));
    setModuleState(MODULE_STATE_MAINS_VALIDATE_FIRMWARE);
    EXPECT_EQ(manager_->Progress(), 0.0f);
    ASSERT_TRUE(untilDone(MODULE_STATE_MAINS_VALIDATE_FIRMWARE, 30.0)) << console();
    EXPECT_EQ(manager_->Progress(), 100.0f);
    for (const CanNodeEntry& entry : manager_->Nodes()) {
        ASSERT_NE(entry.resource, nullptr);
        EXPECT_TRUE(entry.resource->ApplicationRunning()) << entry.resource->Name();
        EXPECT_FALSE(entry.resource->IsStatusBlocked()) << entry.resource->Name();
        EXPECT_EQ(entry.resource->UploadState(), 0) << entry.resource->Name();
    }
    EXPECT_EQ(TResource_CanNode_Base::UploadTargetGroup(), 1) << "group 0 (the bridge) went first, then group 1";
}
