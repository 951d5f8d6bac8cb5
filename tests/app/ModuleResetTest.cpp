// The module reset on the simulated fixtures: the boot's reset of every group, and one
// that a console asks for on the DMX control channel. The effect group (iris, rotation,
// blades) gets fewer reports than it waits for and ends at its 30 s limit; the others
// end by their drivers' reports or their shorter limits.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dmx/decoding/DmxPersonalityMap.h"
#include "framework/bus/MsgDatabase.h"
#include "messages/ConfMsgs.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/StatMsgs.h"
#include "modules/fixture/ResetModules.h"
#include "sim/Board.h"
#include "sim/dmx/DmxPeer.h"
#include "tests/app/ApplicationFixture.h"
#include "tests/messages/PostLog.h"

namespace {

using Lines = std::vector<std::string>;

const std::string ResetComplete = "SSQ: Reset Complete: OK\n";
const std::string Running = "SSQ: set MODULE_STATE_MAINS_ATTACH_AND_RUN: OK\n";

class ModuleResetTest : public ApplicationFixture {
protected:
    void SetUp() override
    {
        ApplicationFixture::SetUp();
        log_ = std::make_unique<PostLog>();
        log_->watch<ResetMotorsCtrlMsg>([this](const ResetMotorsCtrlMsg& m) {
            motors_.push_back(now());
            return "motors " + std::to_string(m.m_ResetType);
        });
        log_->watch<OrbQuorvResetStatMsg>([this](const OrbQuorvResetStatMsg& m) {
            if (m.m_status == 2) finished_.push_back(now());
            return "status " + std::to_string(m.m_type) + " " + std::to_string(m.m_status);
        });
        log_->watch<UiInfoCtrlMsg>([this](const UiInfoCtrlMsg& m) {
            if (m.m_textIndex == 797) {
                progress_.push_back(m.m_show != 0 ? m.m_progressBar : -1);
                if (m.m_progressBar == 75) conclusion_.push_back(now());
            }
            return std::string("info");
        });
        sim::TheBoard().FitModules("wash");
        bootApplication();
        runUntil([this] { return console().find(Running) != std::string::npos; }, 400.0);
    }

    void TearDown() override
    {
        peer_.reset();
        log_.reset();
        ApplicationFixture::TearDown();
    }

    // The log without the progress lines.
    Lines resetLines() const
    {
        Lines lines;
        for (const std::string& line : log_->lines) {
            if (line != "info") lines.push_back(line);
        }
        return lines;
    }

    void clearLogs()
    {
        log_->lines.clear();
        motors_.clear();
        finished_.clear();
        progress_.clear();
        conclusion_.clear();
    }

    // Progress shown while the groups run, 5 to 75, never falling.
    void expectRisingProgress() const
    {
        std::vector<int32_t> running;
        for (int32_t p : progress_) {
            if (p >= 5 && p <= 75) running.push_back(p);
        }
        ASSERT_GE(running.size(), 50u);  // a tick every 0.5 s for the 30 s of the effect group
        EXPECT_EQ(running.front(), 5);
        EXPECT_EQ(running.back(), 75);
        for (size_t i = 1; i < running.size(); ++i) EXPECT_LE(running[i - 1], running[i]) << "at " << i;
        EXPECT_EQ(progress_.back(), -1);  // the text leaves the display
    }

    std::unique_ptr<PostLog> log_;
    std::unique_ptr<sim::DmxPeer> peer_;
    std::vector<double> motors_;
    std::vector<double> finished_;
    std::vector<double> conclusion_;
    std::vector<int32_t> progress_;
};

const Lines KindFive = {
    "status 4 1",
    // Pan and tilt start with the preparation of a long reset, then every group in order.
    "motors 4", "motors 0", "motors 1", "motors 2", "motors 3", "motors 4",
    "status 5 2",
};

// Short of its second report, the effect group runs to its 30 s limit.
void expectGroupsRunToTheEffectGroupLimit(const std::vector<double>& motors, const std::vector<double>& conclusion)
{
    ASSERT_EQ(motors.size(), 6u);
    ASSERT_EQ(conclusion.size(), 1u);
    EXPECT_GE(conclusion[0] - motors[1], 30.0);
    EXPECT_LE(conclusion[0] - motors[1], 30.5);
}

TEST_F(ModuleResetTest, TheBootResetsEveryGroupBeforeResetComplete)
{
    const size_t complete = console().find(ResetComplete);
    ASSERT_NE(complete, std::string::npos) << console();
    EXPECT_EQ(KindFive, resetLines());
    expectGroupsRunToTheEffectGroupLimit(motors_, conclusion_);
    expectRisingProgress();
    // The preparation (7 s) and the conclusion with its long wait (12.6 s) frame the run.
    ASSERT_EQ(finished_.size(), 1u);
    EXPECT_NEAR(finished_[0] - conclusion_[0], 12.6, 0.05);
    EXPECT_FALSE(ResetModules::GetInstance()->IsBusy());
}

TEST_F(ModuleResetTest, AKindFiveResetOnTheControlChannelRunsEveryGroup)
{
    clearLogs();
    peer_ = std::make_unique<sim::DmxPeer>(sim::TheBoard().DmxLineOf(2));
    ComDmxConfMsg dmx;
    TheDatabase.getLatest(dmx);
    ASSERT_EQ(dmx.m_dmxReset, 1u);
    DmxPersonalityMap map;
    map.Configure(0, dmx.m_mode, false, dmx.m_dmxFourRay != 0);
    const size_t control = dmx.m_dmxAddress + map.ChannelOf(KeyControl);
    // Value 12 (a reset of every group) held for 6 s, then the control channel at rest.
    uint8_t value = 12;
    peer_->StartStream(40, [&value, control](std::vector<uint8_t>& frame) {
        frame.assign(513, 0);
        frame[control] = value;
    });
    runFor(6.0);
    value = 0;
    ASSERT_EQ(log_->lines.empty() ? "" : log_->lines.front(), "status 4 1");
    EXPECT_TRUE(ResetModules::GetInstance()->IsBusy());
    runFor(60.0);
    peer_->StopStream();

    EXPECT_EQ(KindFive, resetLines());
    expectGroupsRunToTheEffectGroupLimit(motors_, conclusion_);
    expectRisingProgress();
    EXPECT_FALSE(ResetModules::GetInstance()->IsBusy());
    // The display's driver and mirror take the last copy: the text no longer shown.
    UiInfoCtrlMsg info;
    TheDatabase.getLatest(info);
    EXPECT_EQ(info.m_textIndex, 797);
    EXPECT_EQ(info.m_show, 0u);
}

// The boot's reset group by group, on both fixtures: the reports each group gets from
// its drivers (of the two or one it waits for) and when it ends, by its reports or by
// its time limit, counted from its command.
struct GroupRun {
    int reports;     // done reports of the group's drivers
    double seconds;  // from the group's command to its end
};

struct FixtureGroups {
    const char* fixture;
    GroupRun groups[ResetModules::Groups];
};

// Groups 0 to 2 wait for two reports, 3 and 4 for one (limits 5, 5, 30, 8 and 30 s).
// On both fixtures group 2 (iris, rotation, blades) gets fewer than its two and holds
// the reset for its 30 s; pan and tilt report once the node's reset and the centring
// move are over.
const FixtureGroups BootGroups[] = {
    {"wash", {{1, 5.0}, {1, 5.0}, {0, 30.0}, {1, 0.25}, {1, 8.6}}},
    {"dx", {{1, 5.0}, {2, 3.1}, {1, 30.0}, {1, 0.25}, {1, 8.6}}},
};

class ModuleResetGroupsTest : public ApplicationFixture, public ::testing::WithParamInterface<int> {};

TEST_P(ModuleResetGroupsTest, EachGroupEndsByItsReportsOrItsLimit)
{
    const FixtureGroups& expected = BootGroups[GetParam()];
    std::vector<double> commands[ResetModules::Groups];
    std::vector<double> reports[ResetModules::Groups];
    PostLog log;
    log.watch<ResetMotorsCtrlMsg>([&](const ResetMotorsCtrlMsg& m) {
        if (m.m_ResetType >= 0 && m.m_ResetType < 5) commands[m.m_ResetType].push_back(now());
        return std::string();
    });
    log.watch<ResetMotorsStatMsg>([&](const ResetMotorsStatMsg& m) {
        if (m.m_status == 2 && m.m_type >= 0 && m.m_type < 5) reports[m.m_type].push_back(now());
        return std::string();
    });
    sim::TheBoard().FitModules(expected.fixture);
    bootApplication();
    runUntil([this] { return console().find(ResetComplete) != std::string::npos; }, 400.0);
    ASSERT_NE(console().find(ResetComplete), std::string::npos) << console();
    for (uint32_t group = 0; group < ResetModules::Groups; ++group) {
        // The last command of each group is the run's (pan and tilt also get one first).
        ASSERT_FALSE(commands[group].empty()) << group;
        const double issued = commands[group].back();
        int counted = 0;
        double last = 0.0;
        for (double at : reports[group]) {
            if (at < issued) continue;
            ++counted;
            last = at;
        }
        EXPECT_EQ(counted, expected.groups[group].reports) << "group " << group;
        const double end = counted >= ResetModules::Limits[group].expected ? last - issued
                                                                         : ResetModules::Limits[group].limitSeconds;
        EXPECT_NEAR(end, expected.groups[group].seconds, 0.25) << "group " << group;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ModuleResetGroupsTest, ::testing::Range(0, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(BootGroups[info.param].fixture); });

}  // namespace
