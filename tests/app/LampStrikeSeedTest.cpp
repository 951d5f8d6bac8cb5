// Fixtures on one DMX line strike their lamps apart: the start-up's node scan seeds the
// random generator with the node numbers, so a fixture whose nodes carry other
// numbers draws another lamp-strike delay, and the same nodes draw the same one.
#include <cstdio>
#include <string>
#include <vector>

#include "framework/bus/MsgDatabase.h"
#include "messages/ConfMsgs.h"
#include "messages/EffectCtrlMsgs.h"
#include "sim/Board.h"
#include "sim/dmx/DmxPeer.h"
#include "tests/app/ApplicationFixture.h"

class LampStrikeSeedTest : public ApplicationFixture, public ::testing::WithParamInterface<uint16_t> {
protected:
    // Boots the wash fixture with its node numbers raised by offset, sets lamp on with
    // DMX, and returns the seconds from the first DMX frame until the ballast gets
    // power.
    double strikeDelay(uint16_t offset)
    {
        std::vector<sim::NodeConfig> nodes;
        EXPECT_TRUE(sim::FixtureNodeSet("wash", &nodes));
        for (sim::NodeConfig& node : nodes) node.number = static_cast<uint16_t>(node.number + offset);
        sim::TheBoard().FitNodes(nodes);
        bootApplication();
        runUntil([&] { return console().find("SSQ: set MODULE_STATE_MAINS_ATTACH_AND_RUN") != std::string::npos; },
                 200.0);
        EXPECT_NE(console().find("SSQ: Reset Complete"), std::string::npos) << console();
        spawn("poster", 127, [] {
            IntensityCtrlMsg intensity;
            TheDatabase.getLatest(intensity);
            intensity.intensity.mode = 2;
            intensity.intensity.position = 100.0f;
            intensity.post();
            ComDmxConfMsg dmx;
            TheDatabase.getLatest(dmx);
            dmx.m_autoLampOn = 2;
            dmx.post();
        }, 0x10000);
        runFor(1.0);
        sim::ModuleNode& bridge = *sim::TheBoard().Node(0xC000000);
        EXPECT_EQ(bridge.BallastPower(), 0);
        sim::DmxPeer peer(sim::TheBoard().DmxLineOf(2));
        const double start = now();
        peer.StartStream(44, [](std::vector<uint8_t>& frame) { frame.assign(513, 0); });
        runUntil([&] { return bridge.BallastPower() >= 500; }, now() + 120.0);
        EXPECT_GE(bridge.BallastPower(), 500) << "no strike within 120 s";
        peer.StopStream();
        return now() - start;
    }
};

// lamp_seed.sh compares the lines of runs in processes of their own (a power cycle
// each): the same nodes draw the same delay, other node numbers another.
TEST_P(LampStrikeSeedTest, StrikesAfterTheDelayItsNodesDrew)
{
    const double delay = strikeDelay(GetParam());
    EXPECT_GT(delay, 0.0);
    EXPECT_LT(delay, 92.0);
    std::printf("LampStrikeSeedTest: node numbers +%u: strike after %.2f s\n", GetParam(), delay);
}

INSTANTIATE_TEST_SUITE_P(NodeNumbers, LampStrikeSeedTest, ::testing::Values<uint16_t>(0, 2),
                         [](const ::testing::TestParamInfo<uint16_t>& info) {
                             return "plus_" + std::to_string(info.param);
                         });
