// The module drivers on the road: the fixture variant that the sequencer decides
// from the drivers the bus manager binds on the simulated module nodes (with the
// errors of an unknown fixture), then each driver moving its module's motors from
// the control messages posted to it.
#include <string>
#include <vector>

#include <algorithm>

#include "framework/errors/ErrorList.h"
#include "framework/bus/MsgDatabase.h"
#include "messages/ConfMsgs.h"
#include "messages/EffectCtrlMsgs.h"
#include "messages/OtherCtrlMsgs.h"
#include "sim/Board.h"
#include "tests/app/ApplicationFixture.h"

namespace {

struct VariantCase {
    const char* what;
    const char* nodeSet;
    bool termination;
    const char* line;
    std::vector<int32_t> errors;  // active after the decision
    std::vector<int32_t> absent;  // not active
};

const std::vector<VariantCase>& variantCases()
{
    static const std::vector<VariantCase> cases = {
        {"wash", "wash", true, "We are a WASH fixture :o)\n", {}, {151, 152, 153, 155}},
        {"dx", "dx", true, "We are a RUZO DOV fixture :o)\n", {}, {151, 152, 153, 155}},
        // Without the termination node no effect driver registers its module.
        {"without_termination", "wash", false, "We dont know what fixture we are :o(\n", {153}, {151, 152, 155}},
    };
    return cases;
}

}  // namespace

class FixtureVariantTest : public ApplicationFixture, public ::testing::WithParamInterface<int> {};

TEST_P(FixtureVariantTest, DecidesTheVariantFromTheBoundDrivers)
{
    const VariantCase& c = variantCases()[static_cast<size_t>(GetParam())];
    std::vector<sim::NodeConfig> nodes;
    ASSERT_TRUE(sim::FixtureNodeSet(c.nodeSet, &nodes));
    for (sim::NodeConfig& config : nodes) config.termination = config.termination && c.termination;
    sim::TheBoard().FitNodes(nodes);
    bootApplication();
    runUntil([&] { return console().find("SSQ: set MODULE_STATE_MAINS_VALIDATE_FIRMWARE") != std::string::npos; },
             120.0);
    EXPECT_NE(console().find(c.line), std::string::npos) << console();
    for (int32_t id : c.errors) EXPECT_TRUE(ErrorList::IsErrorActive(id)) << id;
    for (int32_t id : c.absent) EXPECT_FALSE(ErrorList::IsErrorActive(id)) << id;
    // Module state 2 is not held: no node has an image to upload.
    EXPECT_NE(console().find("Upload progress: 100\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureVariantTest, ::testing::Range(0, static_cast<int>(variantCases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(variantCases()[static_cast<size_t>(info.param)].what);
                         });

// The application on a simulated fixture, run up to attach-and-run, with the newest
// data bytes of one identifier kept as the driver sends them.
class DriverRoadTest : public ApplicationFixture {
protected:
    static constexpr const char* Running = "SSQ: set MODULE_STATE_MAINS_ATTACH_AND_RUN";

    void watch(uint32_t id)
    {
        sim::TheBoard().Bus().AddObserver([this, id](uint64_t, const sim::BusFrame& frame) {
            if (frame.id == id) last_.assign(frame.data, frame.data + 6);
        });
    }

    // Boots and runs until the modules are in attach-and-run; false when they are not.
    bool bootUntilRunning()
    {
        bootApplication();
        runUntil([&] { return console().find(Running) != std::string::npos; }, 200.0);
        return console().find(Running) != std::string::npos;
    }

    // Posts the newest value of the message with one change, as a console would, and
    // lets the driver work on it for a while.
    template <class Change, class Msg>
    void change(Change edit, Msg msg, double seconds)
    {
        spawn("poster", 127, [edit, msg]() mutable {
            TheDatabase.getLatest(msg);
            edit(msg);
            msg.post();
        });
        runFor(seconds);
    }

    // As change, and gives the newest bytes watched.
    template <class Change, class Msg>
    std::vector<uint8_t> post(Change edit, Msg msg, double seconds = 5.0)
    {
        change(edit, msg, seconds);
        return last_;
    }

    std::vector<uint8_t> last_;
};

// DMX decoding posts PanTiltCtrlMsg; here the test posts it: pan at 0 % and then at
// 100 % give two different steady set-points on the pan motor's identifier, tilt too.
class PanTiltRoadTest : public DriverRoadTest {};

TEST_F(PanTiltRoadTest, PanTiltMessagesMoveBothMotors)
{
    constexpr uint32_t PanSetpoint = 0xC000000 | 0x10000 | 0x010;
    constexpr uint32_t TiltSetpoint = 0xC000000 | 0x11000 | 0x010;
    sim::TheBoard().FitModules("wash");
    std::vector<sim::BusFrame> frames;
    sim::TheBoard().Bus().AddObserver([&](uint64_t, const sim::BusFrame& frame) {
        if (frame.id == PanSetpoint || frame.id == TiltSetpoint) frames.push_back(frame);
    });
    ASSERT_TRUE(bootUntilRunning()) << console();
    EXPECT_FALSE(ErrorList::IsErrorActive(72)) << "the bridge's EEPROM holds its encoder data";
    auto steady = [&](float percent, uint32_t id) {
        frames.clear();
        change([percent](PanTiltCtrlMsg& m) { m.pan.position = m.tilt.position = percent; }, PanTiltCtrlMsg{}, 10.0);
        std::vector<sim::BusFrame> last;
        for (const sim::BusFrame& frame : frames) {
            if (frame.id == id) last.push_back(frame);
        }
        EXPECT_GT(last.size(), 100u) << id;
        if (last.size() < 2) return std::vector<uint8_t>{};
        EXPECT_TRUE(std::equal(last.back().data, last.back().data + 6, last[last.size() - 2].data)) << "not steady";
        return std::vector<uint8_t>(last.back().data, last.back().data + 6);
    };
    for (uint32_t id : {PanSetpoint, TiltSetpoint}) {
        std::vector<uint8_t> low = steady(0.0f, id);
        std::vector<uint8_t> high = steady(100.0f, id);
        EXPECT_NE(low, high) << std::hex << id;
    }
}

TEST_F(PanTiltRoadTest, SafetyStateTwoHoldsTheAxesAndTheNewestPositionFollows)
{
    constexpr uint32_t PanSetpoint = 0xC000000 | 0x10000 | 0x010;
    sim::TheBoard().FitModules("wash");
    watch(PanSetpoint);
    bootUntilRunning();
    auto post = [&](auto edit, auto msg) { return DriverRoadTest::post(edit, msg, 10.0); };
    auto pan = [](float percent) { return [percent](PanTiltCtrlMsg& m) { m.pan.position = percent; }; };
    auto safety = [](int32_t state) { return [state](PanTiltSafetyCtrlMsg& m) { m.state = state; }; };
    const std::vector<uint8_t> atZero = post(pan(0.0f), PanTiltCtrlMsg{});
    post(safety(2), PanTiltSafetyCtrlMsg{});
    post(pan(60.0f), PanTiltCtrlMsg{});
    EXPECT_EQ(post(pan(100.0f), PanTiltCtrlMsg{}), atZero) << "held in safety 2";
    const std::vector<uint8_t> released = post(safety(0), PanTiltSafetyCtrlMsg{});
    EXPECT_NE(released, atZero);
    EXPECT_EQ(post(pan(100.0f), PanTiltCtrlMsg{}), released) << "the newest position, 100 %, was applied";
}

TEST_F(PanTiltRoadTest, AModuleWithoutEncoderDataRaisesError72)
{
    std::vector<sim::NodeConfig> nodes;
    ASSERT_TRUE(sim::FixtureNodeSet("wash", &nodes));
    nodes[0].calibration.clear();  // the bridge leaves the factory without calibration
    sim::TheBoard().FitNodes(nodes);
    ASSERT_TRUE(bootUntilRunning());
    EXPECT_TRUE(ErrorList::IsErrorActive(72));
}

// The colour module on the simulated wash fixture: bound by its own driver, the
// intensity reaches the dimmer motors and the lamp power, and with the shutter
// blackout enabled a zero intensity closes the shutter after two status ticks.
class CmyRoadTest : public DriverRoadTest {
protected:
    // The colour module's drives start with the module reset, as at mains start-up.
    void resetModules()
    {
        spawn("reset", 127, [] {
            ResetMotorsCtrlMsg reset;
            reset.m_ResetType = 5;
            reset.post();
        });
        runFor(5.0);
    }
};

TEST_F(CmyRoadTest, IntensityMovesTheDimmerAndSetsTheLampPower)
{
    constexpr uint32_t DimmerSetpoint = 0xC200000 | 0x15000 | 0x010;
    sim::TheBoard().FitModules("wash");
    watch(DimmerSetpoint);
    ASSERT_TRUE(bootUntilRunning()) << console();
    EXPECT_FALSE(ErrorList::IsErrorActive(152)) << "the colour driver registered its module";
    EXPECT_FALSE(ErrorList::IsErrorActive(15)) << "the module's check entry holds 1";
    resetModules();
    auto intensity = [](float percent) { return [percent](IntensityCtrlMsg& m) {
            m.intensity.mode = 2;
            m.intensity.position = percent;
        }; };
    post([](DimmerCurveCtrlMsg& m) { m.m_DimmerCurve = 0; }, DimmerCurveCtrlMsg{});
    const std::vector<uint8_t> low = post(intensity(30.0f), IntensityCtrlMsg{});
    BallastDimmerCtrlMsg ballast;
    TheDatabase.getLatest(ballast);
    EXPECT_EQ(ballast.m_Dimmer, 80);
    const std::vector<uint8_t> high = post(intensity(80.0f), IntensityCtrlMsg{});
    TheDatabase.getLatest(ballast);
    EXPECT_EQ(ballast.m_Dimmer, 90);
    EXPECT_FALSE(low.empty());
    EXPECT_NE(low, high);
    // Locked, the intensity is not applied; unlocked, the next one is.
    post([](EffectLockCtrlMsg& m) { m.m_Locked = true; m.m_LockType = 0; }, EffectLockCtrlMsg{});
    EXPECT_EQ(post(intensity(30.0f), IntensityCtrlMsg{}), high);
    post([](EffectLockCtrlMsg& m) { m.m_Locked = false; m.m_LockType = 0; }, EffectLockCtrlMsg{});
    EXPECT_EQ(post(intensity(30.0f), IntensityCtrlMsg{}), low);
}

TEST_F(CmyRoadTest, ZeroIntensityClosesTheShutterAndLightOpensIt)
{
    sim::TheBoard().FitModules("wash");
    ASSERT_TRUE(bootUntilRunning()) << console();
    resetModules();
    auto post = [&](auto edit, auto msg, double seconds) {
        change(edit, msg, seconds);
        ShutterBlackoutCtrlMsg blackout;
        TheDatabase.getLatest(blackout);
        return blackout.m_ShutterBlackoutEnabled;
    };
    post([](ParameterShutterBlackoutConfMsg& m) { m.m_ParameterShutterBlackout = 1; }, ParameterShutterBlackoutConfMsg{},
         0.1);
    EXPECT_EQ(post([](IntensityCtrlMsg& m) { m.intensity.position = 0.0f; }, IntensityCtrlMsg{}, 10.0), 1u)
        << "closed once the dimmer reported closed";
    EXPECT_EQ(post([](IntensityCtrlMsg& m) { m.intensity.position = 50.0f; }, IntensityCtrlMsg{}, 0.1), 0u)
        << "open as soon as there is light";
}

// The zoom/focus module: with link type 0 the focus takes its own record, with a link
// type it follows the zoom; a shortcut setting re-posts the four ray messages. The
// simulated node answers its variant register 0x011 with zeros; a node that does not
// answer it gets the bounded read, and state 4 still ends with the module driven.
class ZoomFocusRoadTest : public DriverRoadTest {};

TEST_F(ZoomFocusRoadTest, AnUnansweredVariantReadEndsStateFourWithTheModuleDriven)
{
    constexpr uint32_t FocusSetpoint = 0xC100000 | 0x11000 | 0x010;
    const std::string stateThree = "SSQ: set MODULE_STATE_MAINS_INITIALIZATION: OK";
    const std::string stateFour = "SSQ: set MODULE_STATE_MAINS_START_MOTORS: OK";
    sim::TheBoard().FitModules("wash");
    sim::TheBoard().Node(0xC100000)->faults.unansweredCommand = 0x011;
    double lastSetpoint = -1.0;
    sim::TheBoard().Bus().AddObserver([&](uint64_t, const sim::BusFrame& frame) {
        if (frame.id == FocusSetpoint) lastSetpoint = now();
    });
    uint32_t variantReads = 0;
    sim::TheBoard().Bus().AddObserver([&](uint64_t, const sim::BusFrame& frame) {
        if (frame.id == (0xC100000u | 0x011u) && frame.remote) ++variantReads;
    });
    bootApplication();
    double fourStarted = -1.0;
    runUntil([&] {
        if (fourStarted < 0 && console().find(stateThree) != std::string::npos) fourStarted = now();
        return console().find(stateFour) != std::string::npos;
    }, 200.0);
    ASSERT_NE(console().find(stateFour), std::string::npos) << console();
    EXPECT_LT(now() - fourStarted, 5.0) << "the bounded read gives up";
    EXPECT_GT(variantReads, 3u) << "the read was retried";
    runUntil([&] { return console().find(Running) != std::string::npos; }, 200.0);
    runFor(2.0);
    EXPECT_GT(lastSetpoint, now() - 0.5) << "the focus motor gets its set-points";
    EXPECT_FALSE(ErrorList::IsErrorActive(155));
}

TEST_F(ZoomFocusRoadTest, FocusFollowsZoomOnlyWhenLinked)
{
    constexpr uint32_t FocusSetpoint = 0xC100000 | 0x11000 | 0x010;
    sim::TheBoard().FitModules("wash");
    watch(FocusSetpoint);
    ASSERT_TRUE(bootUntilRunning()) << console();
    EXPECT_FALSE(ErrorList::IsErrorActive(155)) << "the zoom/focus driver registered its module";
    auto lens = [](float zoom, float focus) {
        return [zoom, focus](ZoomFocusCtrlMsg& m) {
            m.zoom.mode = m.focus.mode = 2;
            m.zoom.position = zoom;
            m.focus.position = focus;
        };
    };
    auto link = [](int32_t type) { return [type](LinkedZoomFocusCtrlMsg& m) { m.m_LinkType = type; }; };
    post(link(0), LinkedZoomFocusCtrlMsg{});
    const std::vector<uint8_t> focusLow = post(lens(0.0f, 20.0f), ZoomFocusCtrlMsg{});
    EXPECT_NE(post(lens(0.0f, 80.0f), ZoomFocusCtrlMsg{}), focusLow) << "unlinked, the focus record moves focus";
    post(link(2), LinkedZoomFocusCtrlMsg{});
    const std::vector<uint8_t> linked = post(lens(0.0f, 20.0f), ZoomFocusCtrlMsg{});
    EXPECT_EQ(post(lens(0.0f, 80.0f), ZoomFocusCtrlMsg{}), linked) << "linked, the focus record is not used";
    EXPECT_NE(post(lens(100.0f, 80.0f), ZoomFocusCtrlMsg{}), linked) << "linked, focus follows zoom";
}

TEST_F(ZoomFocusRoadTest, ShortcutSettingRepostsTheRays)
{
    sim::TheBoard().FitModules("wash");
    bootUntilRunning();
    change([](ParameterShortcutsConfMsg& m) { m.m_ParameterShortcuts = 1; }, ParameterShortcutsConfMsg{}, 1.0);
    Ray1CtrlMsg ray1;
    TheDatabase.getLatest(ray1);
    Ray4CtrlMsg ray4;
    TheDatabase.getLatest(ray4);
    EXPECT_EQ(ray1.rayEffect.shortcut, 1u);
    EXPECT_EQ(ray4.rayEffect.shortcut, 1u);
}

// The effect module: a shutter blackout drives the iris to 100 and its end restores the
// newest iris position; a barndoor adjust value of 0 raises error 20.
class ProjectionRoadTest : public DriverRoadTest {};

TEST_F(ProjectionRoadTest, BlackoutOpensTheIrisAndItsEndRestoresIt)
{
    constexpr uint32_t IrisSetpoint = 0xC300000 | 0x13000 | 0x010;
    sim::TheBoard().FitModules("dx");
    watch(IrisSetpoint);
    ASSERT_TRUE(bootUntilRunning()) << console();
    auto iris = [](float percent) {
        return [percent](IrisCtrlMsg& m) {
            m.iris.mode = 2;
            m.iris.position = percent;
        };
    };
    auto blackout = [](uint32_t on) { return [on](ShutterBlackoutCtrlMsg& m) { m.m_ShutterBlackoutEnabled = on; }; };
    const std::vector<uint8_t> open = post(iris(100.0f), IrisCtrlMsg{});
    const std::vector<uint8_t> narrow = post(iris(20.0f), IrisCtrlMsg{});
    EXPECT_NE(open, narrow);
    EXPECT_EQ(post(blackout(1), ShutterBlackoutCtrlMsg{}), open);
    EXPECT_EQ(post(iris(40.0f), IrisCtrlMsg{}), open) << "held during the blackout";
    const std::vector<uint8_t> restored = post(blackout(0), ShutterBlackoutCtrlMsg{});
    EXPECT_NE(restored, open);
    EXPECT_NE(restored, narrow) << "the newest position, 40, follows";

    auto adjust = [](uint32_t a, uint32_t b) {
        return [a, b](BarndoorAdjustConfMsg& m) {
            m.barndoor1 = a;
            m.barndoor2 = b;
        };
    };
    post(adjust(0, 5), BarndoorAdjustConfMsg{});
    EXPECT_TRUE(ErrorList::IsErrorActive(20));
    post(adjust(4, 5), BarndoorAdjustConfMsg{});
    EXPECT_FALSE(ErrorList::IsErrorActive(20));
}
