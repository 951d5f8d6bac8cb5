// A power cut while the display saves its table: a child process boots the whole
// application from a folder with settings already stored, changes settings on both
// sides, and dies at its N-th save of the display's table; a second child starts
// from what it left. At that start the display's values win over the stored ones,
// so a table left cut short would put the display's factory values in their place:
// every setting must come back as the controller last stored it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/bus/MsgDatabase.h"
#include "messages/ConfMsgs.h"
#include "pjfs_server/PJFSInit.h"
#include "platform/Boot.h"
#include "platform/HostFiles.h"
#include "platform/HostSettings.h"
#include "sim/Board.h"
#include "tests/app/ApplicationFixture.h"

namespace {

namespace fs = std::filesystem;

struct Settings {
    long address = -1;
    long lampOff = -1;
    long curve = -1;
};

std::string Text(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value of a setting's entity in the settings file; -1 without it.
long Entity(const std::string& text, const char* name)
{
    const std::string key = std::string("name=\"") + name + "\">";
    size_t at = text.find(key);
    if (at == std::string::npos) return -1;
    return std::strtol(text.c_str() + at + key.size(), nullptr, 10);
}

class DisplayPowerCutTest : public ApplicationFixture {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/display_cut_XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        root_ = made;
        stateDirectory_ = root_ + "/state";
        fs::create_directories(stateDirectory_);
        rtos::host::SetStateDirectory(stateDirectory_);
        VirtualTimeFixture::SetUp();
    }
    void TearDown() override
    {
        VirtualTimeFixture::TearDown();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // One power-up of the fixture (in a child process) until it runs.
    void start()
    {
        BoardStartup();
        PJFSInit_StartAddressSpace();
        sim::TheBoard().FitModules("wash");
        bootApplication();
        runUntil([this] { return console().find("SSQ: set MODULE_STATE_MAINS_ATTACH_AND_RUN: OK\n") != std::string::npos; },
                 240.0);
    }
    sim::DisplayNode& display() { return *sim::TheBoard().Display(); }

    // What the controller stored last.
    Settings stored() const
    {
        std::string text = Text(stateDirectory_ + "/flash/vol0/data/out/confmsgs.txt");
        return Settings{Entity(text, "m_dmxAddress"), Entity(text, "m_dmxLampOff"), Entity(text, "m_dimmercurve")};
    }
    static Settings running()
    {
        ComDmxConfMsg dmx;
        TheDatabase.getLatest(dmx);
        DimmerCurveConfMsg curve;
        TheDatabase.getLatest(curve);
        return Settings{static_cast<long>(dmx.m_dmxAddress), static_cast<long>(dmx.m_dmxLampOff), curve.m_dimmercurve};
    }

    // The changes of the run that is cut: one from elsewhere (as an RDM SET posts
    // it), two on the display's keys, each given the time to be stored.
    void change()
    {
        spawn("change", 100, [] {
            ComDmxConfMsg dmx;
            TheDatabase.getLatest(dmx);
            dmx.m_dmxAddress = 50;
            dmx.post();
        });
        runFor(2.0);
        display().Press(31, 1);
        runFor(2.0);
        display().Press(34, 1);
        runFor(2.0);
    }

    // Runs the changes, cut at the display's save number cut (none for 0); writes how
    // many saves there were to the count file.
    void changeCutAt(int cut)
    {
        int saves = 0;
        rtos::host::SetReplaceFileHook([&](const std::string& path) {
            if (path.ends_with("/node-0200000-params.bin") && ++saves == cut) std::_Exit(0);
        });
        start();
        change();
        rtos::host::SetReplaceFileHook(nullptr);
        std::ofstream(root_ + "/saves") << saves;
    }

    std::string root_;
};

TEST_F(DisplayPowerCutTest, EveryCutOfTheDisplaysSaveKeepsTheStoredSettings)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    // The settings stored before: address 197, dimmer curve 0, lamp off over DMX 0.
    EXPECT_EXIT(
        {
            start();
            display().Press(20, 197);
            display().Press(31, 0);
            display().Press(34, 0);
            runFor(3.0);
            std::_Exit(running().address == 197 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    const Settings before = stored();
    ASSERT_EQ(before.address, 197);
    ASSERT_EQ(before.lampOff, 0);
    ASSERT_EQ(before.curve, 0);
    const std::string baseline = root_ + "/baseline";
    fs::copy(stateDirectory_, baseline, fs::copy_options::recursive);

    EXPECT_EXIT((changeCutAt(0), std::_Exit(0)), ::testing::ExitedWithCode(0), "");
    const int saves = std::stoi(Text(root_ + "/saves"));
    ASSERT_GE(saves, 3);
    EXPECT_EQ(stored().address, 50);

    for (int cut = 1; cut <= saves; ++cut) {
        SCOPED_TRACE("cut at save " + std::to_string(cut) + " of " + std::to_string(saves));
        fs::remove_all(stateDirectory_);
        fs::copy(baseline, stateDirectory_, fs::copy_options::recursive);
        EXPECT_EXIT((changeCutAt(cut), std::_Exit(1)), ::testing::ExitedWithCode(0), "");
        const Settings expected = stored();
        EXPECT_EXIT(
            {
                start();
                const Settings now = running();
                std::fprintf(stderr, "stored %ld %ld %ld, started with %ld %ld %ld\n", expected.address, expected.lampOff,
                             expected.curve, now.address, now.lampOff, now.curve);
                std::_Exit(now.address == expected.address && now.lampOff == expected.lampOff &&
                                   now.curve == expected.curve && display().Param(20) == expected.address
                               ? 0
                               : 1);
            },
            ::testing::ExitedWithCode(0), "");
        if (HasFailure()) break;
    }
}

}  // namespace
