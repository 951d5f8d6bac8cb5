// The whole application on the wash fixture with its display/keypad node: mains
// initialisation waits for the mirror, and a setting changed on the display is
// stored and survives a restart. The restart pair runs as two processes over one
// state folder (display_restart.sh) and skips unless DISPLAY_RESTART_STATE names it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "framework/bus/MsgDatabase.h"
#include "messages/ConfMsgs.h"
#include "pjfs_server/PJFSInit.h"
#include "platform/Boot.h"
#include "platform/HostSettings.h"
#include "sim/Board.h"
#include "tests/app/ApplicationFixture.h"

namespace {

const std::string Synchronized = "\x55\xCD-module: Proxy is now synchronized\n";

class DisplayBootTest : public ApplicationFixture {
protected:
    void boot()
    {
        sim::TheBoard().FitModules("wash");
        bootApplication();
        runUntil([this] { return console().find("SSQ: set MODULE_STATE_MAINS_ATTACH_AND_RUN: OK\n") != std::string::npos; },
                 240.0);
    }
    sim::DisplayNode& display() { return *sim::TheBoard().Display(); }
};

TEST_F(DisplayBootTest, MainsInitialisationWaitsForTheMirror)
{
    boot();
    const size_t synced = console().find(Synchronized);
    ASSERT_NE(synced, std::string::npos) << console();
    EXPECT_EQ(console().find(Synchronized, synced + 1), std::string::npos);
    const size_t initialised = console().find("SSQ: set MODULE_STATE_MAINS_INITIALIZATION: OK\n");
    EXPECT_LT(synced, initialised);
    EXPECT_NE(console().find("SSQ: Reset Complete: OK\n", initialised), std::string::npos);
    runFor(2.0);
    // The tick hands the display its mode: the firmware check's mode stands until a
    // progress message ends it; the boot's module reset posts progress without an
    // upload, which gives the normal mode.
    EXPECT_EQ(display().Param(221), 3);
}

// The display's stored settings win over the controller's at start-up: a console
// line names each one it replaces, with both values.
TEST_F(DisplayBootTest, EachStoredSettingTheDisplayOverridesIsReported)
{
    sim::TheBoard().FitModules("wash");
    display().Press(31, 0);
    display().Press(20, 143);
    boot();
    DimmerCurveConfMsg curve;
    TheDatabase.getLatest(curve);
    EXPECT_EQ(curve.m_dimmercurve, 0);
    ComDmxConfMsg dmx;
    TheDatabase.getLatest(dmx);
    EXPECT_EQ(dmx.m_dmxAddress, 143u);
    EXPECT_NE(console().find("UiProxy: the display overrides ComDmxConfMsg m_dmxAddress: stored 1, display 143\n"),
              std::string::npos)
        << console();
    EXPECT_NE(console().find("UiProxy: the display overrides DimmerCurveConfMsg m_dimmercurve: stored 1, display 0\n"),
              std::string::npos);
    size_t lines = 0;
    for (size_t at = console().find("UiProxy: the display overrides"); at != std::string::npos;
         at = console().find("UiProxy: the display overrides", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 2u);
}

class DisplayRestartTest : public DisplayBootTest {
protected:
    void SetUp() override
    {
        const char* folder = std::getenv("DISPLAY_RESTART_STATE");
        if (folder == nullptr) GTEST_SKIP() << "run by display_restart.sh";
        stateDirectory_ = folder;
        std::filesystem::create_directories(stateDirectory_);
        rtos::host::SetStateDirectory(stateDirectory_);
        VirtualTimeFixture::SetUp();
        BoardStartup();
        PJFSInit_StartAddressSpace();
    }
    void TearDown() override { VirtualTimeFixture::TearDown(); }
};

TEST_F(DisplayRestartTest, FirstRunChangesTheAddressOnTheDisplay)
{
    boot();
    display().Press(20, 42);
    runFor(3.0);  // the store writes the file 0.5 s after the change
    ComDmxConfMsg dmx;
    TheDatabase.getLatest(dmx);
    EXPECT_EQ(dmx.m_dmxAddress, 42u);
}

TEST_F(DisplayRestartTest, SecondRunStartsWithIt)
{
    boot();
    ComDmxConfMsg dmx;
    TheDatabase.getLatest(dmx);
    EXPECT_EQ(dmx.m_dmxAddress, 42u);
    EXPECT_EQ(display().Param(20), 42);
}

}  // namespace
