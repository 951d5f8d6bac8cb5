// The lamp and the cooling of the whole simulated wash fixture on the virtual clock:
// the pan/tilt driver registers the bridge's sensors and fans and hands its ballast to
// the lamp task; a hot base board drives the base fans, an overheated pan/tilt board
// switches the lamp off for good, a strike command lights the lamp, and lamp on with
// DMX goes out 900 s after the DMX is lost.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/errors/ErrorList.h"
#include "framework/bus/MsgDatabase.h"
#include "messages/ConfMsgs.h"
#include "messages/EffectCtrlMsgs.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/StatMsgs.h"
#include "messages/StorMsgs.h"
#include "sim/Board.h"
#include "sim/dmx/DmxPeer.h"
#include "tests/app/ApplicationFixture.h"
#include "tests/messages/PostLog.h"

using msgdb::latest;

namespace {

constexpr uint32_t Bridge = 0xC000000;
constexpr uint32_t BallastPower = Bridge | 0xB0000;
constexpr uint32_t BaseFan1 = Bridge | 0x80000;
constexpr uint32_t DimmerSetpoint = 0xC200000 | 0x15000 | 0x010;
constexpr uint8_t NodeSensor = 0xFF;      // the bridge's own sensor: the base board
constexpr uint8_t PanTiltBoardSensor = 0;  // the first board sensor

}  // namespace

class LampCoolingRoadTest : public ApplicationFixture {
protected:
    void SetUp() override
    {
        ApplicationFixture::SetUp();
        sim::TheBoard().FitModules("wash");
        sim::TheBoard().Bus().AddObserver([this](uint64_t, const sim::BusFrame& frame) {
            if (frame.id == BallastPower) {
                ballastValues_.push_back(static_cast<uint16_t>(frame.data[0] | frame.data[1] << 8));
            } else if (frame.id == BaseFan1) {
                fanPercent_ = frame.data[0];
            } else if (frame.id == DimmerSetpoint) {
                dimmer_.assign(frame.data, frame.data + 6);
            }
        });
        bootApplication();
        runUntil([&] { return console().find("SSQ: set MODULE_STATE_MAINS_ATTACH_AND_RUN") != std::string::npos; },
                 200.0);
        ASSERT_NE(console().find("SSQ: set MODULE_STATE_MAINS_ATTACH_AND_RUN"), std::string::npos) << console();
    }

    sim::ModuleNode& bridge() { return *sim::TheBoard().Node(Bridge); }

    template <class Msg, class Change>
    void post(Change change, double seconds)
    {
        spawn("poster", 127, [change] {
            Msg msg = latest<Msg>();
            change(msg);
            msg.post();
        });
        runFor(seconds);
    }

    void intensity(float percent, double seconds)
    {
        post<IntensityCtrlMsg>([percent](IntensityCtrlMsg& m) {
            m.intensity.mode = 2;
            m.intensity.position = percent;
        }, seconds);
    }

    void strike(double seconds)
    {
        post<BalastIntensityCtrlMsg>([](BalastIntensityCtrlMsg& m) {
            m.balastIntensity.position = 100.0f;
            m.ballastLampState = 1;
        }, seconds);
    }

    std::string stamped(const std::string& line) const
    {
        char time[32];
        std::snprintf(time, sizeof time, "%.1f ", now() - origin_);
        return time + line;
    }

    std::vector<uint16_t> ballastValues_;
    int fanPercent_ = -1;
    std::vector<uint8_t> dimmer_;
    PostLog log_;
    double origin_ = 0.0;
};

TEST_F(LampCoolingRoadTest, TheLampTaskHasTheBallast)
{
    EXPECT_NE(console().find("Ballast resource linked succesfull\n"), std::string::npos) << console();
    EXPECT_EQ(console().find("Ballast resource linking failed!!!"), std::string::npos);
}

TEST_F(LampCoolingRoadTest, HotBaseBoardDrivesTheBaseFansToFull)
{
    bridge().SetTemperature(NodeSensor, 25.0);
    runFor(30.0);
    EXPECT_GE(fanPercent_, 30);
    EXPECT_LT(fanPercent_, 100);
    bridge().SetTemperature(NodeSensor, 80.0);
    runFor(90.0);
    EXPECT_EQ(fanPercent_, 100);
}

TEST_F(LampCoolingRoadTest, StrikeCommandLightsTheLampAndCountsOneStrike)
{
    const uint32_t strikesBefore = latest<LampStrikesCounterStorMsg>().m_totalCounter;
    intensity(100.0f, 1.0);
    ballastValues_.clear();
    strike(15.0);
    ASSERT_FALSE(ballastValues_.empty());
    EXPECT_EQ(*std::max_element(ballastValues_.begin(), ballastValues_.end()), 990);
    EXPECT_TRUE(bridge().LampOn());
    runFor(2.0);
    EXPECT_EQ(latest<LampStrikesCounterStorMsg>().m_totalCounter, strikesBefore + 1);
    EXPECT_EQ(latest<LampLightSensorStatMsg>().m_sensorState, 0) << "lit";
    // Lamp power through the ballast curve: 50 % is 58.28 % of the ballast's power,
    // 40 % still at least 53 %.
    post<BallastDimmerCtrlMsg>([](BallastDimmerCtrlMsg& m) { m.m_Dimmer = 50; }, 1.0);
    EXPECT_EQ(ballastValues_.back(), 582);
    post<BallastDimmerCtrlMsg>([](BallastDimmerCtrlMsg& m) { m.m_Dimmer = 40; }, 1.0);
    EXPECT_EQ(ballastValues_.back(), 531);
}

// A module node that goes silent is polled at full length only until it is known lost;
// then its reads are skipped, and a healthy module's fault shows within a few passes.
TEST_F(LampCoolingRoadTest, ASilentNodeDoesNotDelayTheFaultsOfTheOthers)
{
    sim::TheBoard().Node(0xC100000)->faults.silent = true;
    const double start = now();
    bridge().SetTemperature(PanTiltBoardSensor, 86.0);
    runUntil([] { return ErrorList::IsErrorActive(61); }, now() + 120.0);
    ASSERT_TRUE(ErrorList::IsErrorActive(61));
    // Ten passes of one second each, and at most two more for the node's bounded reads.
    EXPECT_LT(now() - start, 12.5);
    EXPECT_TRUE(ErrorList::IsErrorActive(155)) << "the silent zoom/focus node is lost";
}

TEST_F(LampCoolingRoadTest, OverheatedPanTiltBoardSwitchesTheLampOffLatched)
{
    intensity(0.0f, 5.0);
    const std::vector<uint8_t> shut = dimmer_;
    intensity(100.0f, 5.0);
    ASSERT_NE(dimmer_, shut);
    strike(15.0);
    ASSERT_TRUE(bridge().LampOn());

    log_.watch<PanTiltPcbTempStatMsg>([this](const PanTiltPcbTempStatMsg& m) {
        return stamped(m.sensor.temperature >= 85.0f ? "hot" : "cool");
    });
    log_.watch<ErrorStatMsg>([this](const ErrorStatMsg& m) {
        return stamped("Error " + std::to_string(m.errorCode) + " " + std::to_string(m.errorSet));
    });
    log_.watch<LampSafetyCtrlMsg>([this](const LampSafetyCtrlMsg& m) {
        return stamped("LampSafety " + std::to_string(m.state));
    });
    origin_ = now();
    bridge().SetTemperature(PanTiltBoardSensor, 86.0);
    runFor(15.0);
    ASSERT_TRUE(ErrorList::IsErrorActive(61));
    // The error comes with the tenth hot reading, not before.
    int hot = 0;
    bool raised = false;
    for (const std::string& line : log_.lines) {
        if (line.find(" hot") != std::string::npos) ++hot;
        if (line.find("Error 61 1") != std::string::npos) {
            raised = true;
            break;
        }
    }
    EXPECT_TRUE(raised);
    EXPECT_EQ(hot, 10);
    EXPECT_TRUE(std::any_of(log_.lines.begin(), log_.lines.end(),
                            [](const std::string& l) { return l.find("LampSafety 2") != std::string::npos; }));
    EXPECT_EQ(bridge().BallastPower(), 0);
    EXPECT_FALSE(bridge().LampOn());
    EXPECT_EQ(dimmer_, shut);
    // Cooled down, the head stays dark until a reset trigger.
    bridge().SetTemperature(PanTiltBoardSensor, 40.0);
    intensity(100.0f, 20.0);
    EXPECT_TRUE(ErrorList::IsErrorActive(61));
    EXPECT_EQ(bridge().BallastPower(), 0);
    EXPECT_EQ(dimmer_, shut);
}

// Lamp on with DMX: the lamp strikes once DMX is there and goes out 900 s after it is
// lost, not 899 s.
class LampDmxPresenceTest : public LampCoolingRoadTest {};

TEST_F(LampDmxPresenceTest, LostDmxSwitchesTheLampOffAfterNineHundredSeconds)
{
    intensity(100.0f, 1.0);
    post<ComDmxConfMsg>([](ComDmxConfMsg& m) { m.m_autoLampOn = 2; }, 0.5);
    sim::DmxPeer peer(sim::TheBoard().DmxLineOf(2));
    peer.StartStream(44, [](std::vector<uint8_t>& frame) { frame.assign(513, 0); });
    // A random delay of at most 90 s, then the strike.
    runUntil([&] { return bridge().LampOn(); }, now() + 120.0);
    ASSERT_TRUE(bridge().LampOn());
    double lost = 0.0;
    log_.watch<DmxQualityStatMsg>([&](const DmxQualityStatMsg& m) {
        if (lost == 0.0 && m.m_quality == 0.0f) lost = now();
        return std::string();
    });
    peer.StopStream();
    runUntil([&] { return lost != 0.0; }, now() + 10.0);
    ASSERT_NE(lost, 0.0);
    runUntil(lost + 899.0);
    EXPECT_TRUE(bridge().LampOn()) << "899 s without DMX";
    runUntil(lost + 900.5);
    EXPECT_FALSE(bridge().LampOn()) << "900 s without DMX";
}
