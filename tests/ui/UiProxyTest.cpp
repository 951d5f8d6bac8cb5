#include "ui/UiProxy.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "messages/CalibrationCtrlMsgs.h"
#include "messages/EffectCtrlMsgs.h"
#include "tests/ui/UiProxyFixture.h"

namespace {

class UiProxyTest : public UiProxyFixture {
protected:
    uint32_t framesTo(uint32_t index) const { return static_cast<uint32_t>(framesWithId(0x210000 + index).size()); }

    // The last value sent to the display on 0x210000 + index.
    int32_t lastSent(uint32_t index) const
    {
        std::vector<Logged> frames = framesWithId(0x210000 + index);
        if (frames.empty()) return -12345;
        const uint8_t* d = frames.back().frame.data;
        return static_cast<int32_t>(d[0] | d[1] << 8 | d[2] << 16 | static_cast<uint32_t>(d[3]) << 24);
    }
};

TEST_F(UiProxyTest, StartUpReadsEveryEntryAndAgreesWithTheDisplay)
{
    startProxy();
    // 463 remote reads of the display's values.
    uint32_t reads = 0;
    for (const Logged& logged : log_) {
        uint32_t id = logged.frame.id;
        if (logged.frame.remote && id >= 0x220000 && id < 0x220000 + 463) ++reads;
    }
    EXPECT_EQ(reads, 463u);
    // The display's factory settings equal what the controller's factory settings show as.
    for (uint32_t index : {20u, 21u, 31u, 32u, 39u, 43u, 44u}) {
        EXPECT_EQ(proxy_->GetParam(UiProxy::Controller, index), display_->Param(index)) << index;
        EXPECT_EQ(framesTo(index), 0u) << index;
    }
    // What only the controller knows reaches the display: the firmware code, the DMX
    // refresh values of 392, 393 and 406, the serial number.
    // 392 and 406 are filled before the display is read: the display's own value stands.
    EXPECT_EQ(proxy_->GetParam(UiProxy::Controller, 392), display_->Param(392));
    EXPECT_EQ(static_cast<uint32_t>(display_->Param(191)) & 0xFC, 1u << 2);
    EXPECT_EQ(display_->Param(384), '0');
    // The error list is cleared once (all, 160) and the display reports an empty list.
    EXPECT_EQ(framesTo(224), 1u);
    EXPECT_EQ(lastSent(224), 160);
    EXPECT_EQ(display_->Param(171), 160);
}

TEST_F(UiProxyTest, ASilentDisplayCostsTheReadsAndThenTakesTheControllersValues)
{
    display_->silentTable = true;
    double start = now();
    startProxy();
    EXPECT_GT(now() - start, 30.0);  // 463 reads of 6 x 10 ms, 10 ms after each, and the error lines
    EXPECT_LT(now() - start, 50.0);
    EXPECT_EQ(proxy_->Entry(UiProxy::Display, 20).value, 1);
    EXPECT_NE(proxy_->Entry(UiProxy::Display, 20).sequence, 0u);  // took the controller's stamp
    EXPECT_EQ(framesTo(20), 1u);
    EXPECT_GE(framesWithId(0x6000).size() + framesWithId(0x6002).size(), 463u);  // the error lines
}

// The synchronisation rule over its edge cases, on a proxy whose task is not running.
TEST_F(UiProxyTest, SyncRule)
{
    struct Case {
        const char* what;
        uint32_t index;
        UiParam controller;
        UiParam display;
        UiParam after;  // both sides
        bool sent;
        bool applied;   // FansConfMsg posted (index 30)
    };
    const Case cases[] = {
        {"equal values: larger stamp", 30, {4, 3}, {4, 7}, {4, 7}, false, false},
        {"equal values: larger stamp on the controller", 30, {4, 9}, {4, 2}, {4, 9}, false, false},
        {"older display side: controller's value sent", 30, {5, 9}, {6, 2}, {5, 9}, true, false},
        {"newer display side: applied", 30, {5, 2}, {6, 9}, {6, 9}, false, true},
        {"tie: the display wins", 30, {5, 4}, {6, 4}, {6, 4}, false, true},
        {"never stamped on the controller", 30, {0, 0}, {1, 3}, {1, 3}, false, true},
    };
    for (const Case& c : cases) {
        PostLog posts;
        posts.watch<FansConfMsg>([](const FansConfMsg& m) { return std::to_string(m.m_fansmode); });
        size_t sentBefore = framesWithId(0x210000 + c.index).size();
        ASSERT_TRUE(inTask([&] {
            auto proxy = std::make_unique<UiProxy>();
            proxy->Store(UiProxy::Controller, c.index, c.controller);
            proxy->Store(UiProxy::Display, c.index, c.display);
            proxy->Sync();
            for (UiProxy::Table table : {UiProxy::Controller, UiProxy::Display}) {
                EXPECT_EQ(proxy->Entry(table, c.index).value, c.after.value) << c.what;
                EXPECT_EQ(proxy->Entry(table, c.index).sequence, c.after.sequence) << c.what;
            }
            proxy->Sync();  // nothing dirty: nothing more
        }));
        runFor(0.1);
        EXPECT_EQ(framesWithId(0x210000 + c.index).size() - sentBefore, c.sent ? 1u : 0u) << c.what;
        EXPECT_EQ(posts.lines, c.applied ? std::vector<std::string>{std::to_string(c.after.value)}
                                         : std::vector<std::string>{})
            << c.what;
    }
    ASSERT_TRUE(inTask([&] {
        auto proxy = std::make_unique<UiProxy>();
        uint32_t before = UiProxy::NextSequence();
        proxy->SetParam(UiProxy::Display, 5, 7);
        EXPECT_EQ(proxy->Entry(UiProxy::Display, 5).sequence, before + 1);
        proxy->SetBothParams(5, 8);
        EXPECT_EQ(proxy->Entry(UiProxy::Display, 5).sequence, 0u);
        EXPECT_EQ(proxy->Entry(UiProxy::Controller, 5).sequence, 0u);
        EXPECT_EQ(proxy->Entry(UiProxy::Controller, 5).value, 8);
    }));
}

TEST_F(UiProxyTest, FramesFromTheDisplay)
{
    startProxy();
    PostLog posts;
    posts.watch<FansConfMsg>([](const FansConfMsg& m) { return "fans " + std::to_string(m.m_fansmode); });
    posts.watch<UiEventStatMsg>([](const UiEventStatMsg& m) { return "event " + std::to_string(m.event); });
    press(30, 1);
    EXPECT_EQ(posts.lines, (std::vector<std::string>{"event 1", "fans 1"}));
    EXPECT_EQ(proxy_->GetParam(UiProxy::Controller, 30), 1);

    // Three data bytes, or an index of 463 or more, change nothing.
    posts.lines.clear();
    ASSERT_TRUE(inTask([&] {
        const uint8_t three[3] = {2, 0, 0};
        bus_->Send(0x220000 + 30, three, 3);
        const uint8_t four[4] = {2, 0, 0, 0};
        bus_->Send(0x220000 + 463, four, 4);
    }));
    runFor(0.5);
    EXPECT_TRUE(posts.lines.empty());
    EXPECT_EQ(proxy_->GetParam(UiProxy::Controller, 30), 1);

    // A remote request on 0x210000 + 400 is answered at once with the display-side value.
    ASSERT_TRUE(inTask([&] { proxy_->SetParam(UiProxy::Display, 400, 0x1234); }));
    size_t before = framesWithId(0x210000 + 400).size();
    double asked = now();
    display_->AskController(400);
    runFor(0.2);
    std::vector<Logged> answers = framesWithId(0x210000 + 400);
    ASSERT_EQ(answers.size(), before + 2);  // the request and its answer
    EXPECT_FALSE(answers.back().frame.remote);
    EXPECT_EQ(lastSent(400), 0x1234);
    // A plain send: the bus task is not held for the 50 ms of an acknowledged send.
    EXPECT_LT(answers.back().at - asked, 0.005);
}

// A value the display did not take (nobody acknowledged its frame) is not taken for
// sent: the next pass sends it again.
TEST_F(UiProxyTest, AValueTheDisplayDidNotTakeIsSentAgain)
{
    startProxy();
    board().FitNodes({});
    post<ComDmxConfMsg>([](ComDmxConfMsg& m) { m.m_dmxAddress = 101; });
    EXPECT_NE(proxy_->Entry(UiProxy::Display, 20).value, 101);
    fit("wash");
    display_ = board().Display();
    EXPECT_EQ(display_->Param(20), 1);
    runFor(0.5);
    EXPECT_EQ(display_->Param(20), 101);
    EXPECT_EQ(proxy_->Entry(UiProxy::Display, 20).value, 101);
}

TEST_F(UiProxyTest, SettingsBothWays)
{
    startProxy();
    // Out: a setting posted by another task (RDM, say) shows on the display.
    post<ComDmxConfMsg>([](ComDmxConfMsg& m) { m.m_dmxAddress = 101; });
    EXPECT_EQ(display_->Param(20), 101);
    post<DisplayConfMsg>([](DisplayConfMsg& m) { m.m_displayIntensity = 255; });
    EXPECT_EQ(display_->Param(39), 101);
    post<DisplayCtrlMsg>([](DisplayCtrlMsg& m) { m.m_displayOrientation = 2; });
    EXPECT_EQ(display_->Param(40), 1);
    post<CmycPcbTempStatMsg>([](CmycPcbTempStatMsg& m) { m.sensor.temperature = 41.9f; });
    EXPECT_EQ(display_->Param(363), 41);
    post<OrbQuorvResetStatMsg>([](OrbQuorvResetStatMsg& m) { m.m_type = 2; m.m_status = 1; });
    EXPECT_EQ(display_->Param(225), 3);
    post<BarndoorAdjustConfMsg>([](BarndoorAdjustConfMsg& m) { m.barndoor1 = 0x1FF; });
    EXPECT_EQ(display_->Param(398), 256 + 0xFF);
    EXPECT_EQ(display_->Param(399), 256 + 0xFF);

    // In: each press posts its message with the field changed.
    struct Case {
        uint32_t index;
        int32_t value;
        std::function<std::string()> read;
        std::string expected;
    };
    auto latest = [](auto msg, auto field) {
        return [msg, field]() mutable {
            TheDatabase.getLatest(msg);
            return std::to_string(field(msg));
        };
    };
    const Case cases[] = {
        {20, 17, latest(ComDmxConfMsg(), [](const ComDmxConfMsg& m) { return m.m_dmxAddress; }), "17"},
        {21, 0, latest(ComDmxConfMsg(), [](const ComDmxConfMsg& m) { return m.m_mode; }), "0"},
        {23, 1, latest(DmxRefreshCtrlMsg(), [](const DmxRefreshCtrlMsg& m) { return m.m_RefreshDmx; }), "1"},
        {24, 1, latest(PanTiltSettingConfMsg(), [](const PanTiltSettingConfMsg& m) { return m.m_TiltInvert; }), "1"},
        {30, 1, latest(FansConfMsg(), [](const FansConfMsg& m) { return m.m_fansmode; }), "1"},
        {39, 50, latest(UiBacklightCtrlMsg(), [](const UiBacklightCtrlMsg& m) { return m.intensity; }), "127"},
        {40, 1, latest(DisplayCtrlMsg(), [](const DisplayCtrlMsg& m) { return m.m_displayOrientation; }), "2"},
        {141, 9, latest(PowerOnCounterStorMsg(), [](const PowerOnCounterStorMsg& m) { return m.m_resetCounter; }), "0"},
        {144, 77, latest(LampOnCounterStorMsg(), [](const LampOnCounterStorMsg& m) { return m.m_timedCounter; }), "77"},
        {309, 1, latest(BalastIntensityCtrlMsg(), [](const BalastIntensityCtrlMsg& m) { return m.ballastLampState; }), "1"},
        {310, 1, latest(ComDmxConfMsg(), [](const ComDmxConfMsg& m) { return m.m_mode * 10 + m.m_dmxFourRay; }), "11"},
        {389, 5, latest(FanCleanModeCtrlMsg(), [](const FanCleanModeCtrlMsg& m) { return m.m_mode; }), "1"},
        {390, 2, latest(IsCalibratingCtrlMsg(), [](const IsCalibratingCtrlMsg& m) { return m.m_IsCalibrating; }), "1"},
        {394, 3, latest(DimmerAdjustConfMsg(), [](const DimmerAdjustConfMsg& m) { return m.dimmer1; }), "1.000000"},
        {398, 300, latest(BarndoorAdjustCtrlMsg(), [](const BarndoorAdjustCtrlMsg& m) { return m.barndoor1; }), "300"},
        {403, 290, latest(BarndoorAdjustConfMsg(), [](const BarndoorAdjustConfMsg& m) { return m.barndoor2; }), "290"},
        {406, 1, latest(DimmerCalEnabledCtrlMsg(), [](const DimmerCalEnabledCtrlMsg& m) { return m.calEnabled; }), "1"},
    };
    for (const Case& c : cases) {
        press(c.index, c.value);
        EXPECT_EQ(c.read(), c.expected) << "index " << c.index;
    }

    // 251 = 2: a repeated sequence of type 3; 308: a reset of kind 5.
    press(251, 2);
    SequenceCtrlMsg sequence;
    TheDatabase.getLatest(sequence);
    EXPECT_TRUE(sequence.m_Activated);
    EXPECT_EQ(sequence.m_PlayAction, 0);
    EXPECT_EQ(sequence.m_SequenceType, 3);
    EXPECT_TRUE(sequence.m_SequenceRepeat);
    press(308, 4);
    EXPECT_EQ(FakeServices::resets, std::vector<uint32_t>{5});
}

// Live DMX values: personality 1 shows its first 25 slots (30 with four rays) from
// 258 on, another personality its 18 slots on the entries of its own map.
TEST_F(UiProxyTest, LiveDmxMaps)
{
    startProxy();
    auto live = [this] {
        post<DmxLiveStatMsg>([](DmxLiveStatMsg& m) {
            uint8_t values[DmxLiveStatMsg::SlotCount];
            for (uint32_t slot = 0; slot < DmxLiveStatMsg::SlotCount; ++slot) values[slot] = static_cast<uint8_t>(slot + 1);
            m.setData(values, DmxLiveStatMsg::SlotCount);
        });
    };
    struct Case {
        const char* what;
        int32_t mode;
        uint32_t fourRay;
        std::vector<int32_t> shown;  // entries 258 to 287
    };
    std::vector<int32_t> twentyFive(30, 0);
    std::vector<int32_t> thirty(30, 0);
    for (int32_t slot = 0; slot < 30; ++slot) {
        thirty[slot] = slot + 1;
        if (slot < 25) twentyFive[slot] = slot + 1;
    }
    std::vector<int32_t> other(30, 0);
    const int32_t otherMap[] = {258, 259, 261, 262, 263, 264, 265, 266, 267, 268, 269, 270, 272, 274, 275, 276, 277, 278};
    for (int32_t slot = 0; slot < 18; ++slot) other[otherMap[slot] - 258] = slot + 1;
    const Case cases[] = {
        {"personality 1 with four rays", 1, 1, thirty},
        {"personality 1", 1, 0, twentyFive},
        {"personality 2", 2, 0, other},
    };
    for (const Case& c : cases) {
        post<ComDmxConfMsg>([&](ComDmxConfMsg& m) {
            m.m_mode = c.mode;
            m.m_dmxFourRay = c.fourRay;
        });
        // Clear the window on both sides first, so that what is left shows.
        ASSERT_TRUE(inTask([&] {
            for (uint32_t index = 258; index <= 287; ++index) proxy_->SetParam(UiProxy::Controller, index, 0);
        }));
        runFor(0.5);
        live();
        std::vector<int32_t> shown;
        for (uint32_t index = 258; index <= 287; ++index) shown.push_back(display_->Param(index));
        EXPECT_EQ(shown, c.shown) << c.what;
    }
}

// Manual control: 311 takes the effects from the display, handing the decoder every
// manual value at once; each manual entry then hands its own.
TEST_F(UiProxyTest, ManualControlAndItsValues)
{
    startProxy();
    press(326, 0x80);
    press(327, 0x00);
    press(328, 0x140);  // taken as 8 bits
    press(329, 0x00);
    PanTiltCtrlMsg panTilt;
    TheDatabase.getLatest(panTilt);
    EXPECT_NEAR(panTilt.pan.position, 50.0f, 0.01f);
    EXPECT_NEAR(panTilt.tilt.position, 25.0f, 0.01f);
    press(324, 0x10000 + 255);  // the low 16 bits, of 8-bit range
    ZoomFocusCtrlMsg zoomFocus;
    TheDatabase.getLatest(zoomFocus);
    EXPECT_NEAR(zoomFocus.zoom.position, 0.0f, 0.01f);

    PostLog posts;
    posts.watch<DmxHandleCtrlMsg>([](const DmxHandleCtrlMsg& m) { return "input " + std::to_string(m.m_DmxInput); });
    posts.watch<IntensityCtrlMsg>([](const IntensityCtrlMsg&) { return "intensity"; });
    posts.watch<CyanMixerCtrlMsg>([](const CyanMixerCtrlMsg&) { return "cyan"; });
    posts.watch<PanTiltCtrlMsg>([](const PanTiltCtrlMsg&) { return "pan/tilt"; });
    posts.watch<Ray1CtrlMsg>([](const Ray1CtrlMsg&) { return "ray 1"; });
    posts.watch<Ray4CtrlMsg>([](const Ray4CtrlMsg&) { return "ray 4"; });
    press(311, 1);
    EXPECT_EQ(posts.lines, (std::vector<std::string>{"input 2", "intensity", "cyan", "pan/tilt", "ray 1", "ray 4"}));
    posts.lines.clear();
    press(311, 0);
    EXPECT_EQ(posts.lines, std::vector<std::string>{"input 0"});
}

// 381 drives the pan/tilt motors only while the safety state allows it, and switches
// them only outside follow-spot mode; 461 holds the axes and raises error 36.
TEST_F(UiProxyTest, PanTiltCommands)
{
    startProxy();
    PostLog posts;
    posts.watch<PanTiltMotorEnabledMsg>([](const PanTiltMotorEnabledMsg& m) { return "motors " + std::to_string(m.m_MotorEnabled); });
    posts.watch<PanTiltInitPositionMsg>([](const PanTiltInitPositionMsg& m) {
        return "init " + std::to_string(m.m_InitializePosition);
    });
    posts.watch<PanTiltSafetyCtrlMsg>([](const PanTiltSafetyCtrlMsg& m) { return "safety " + std::to_string(m.state); });
    struct Case {
        const char* what;
        uint32_t safety;
        uint32_t followSpot;
        int32_t value;
        std::vector<std::string> posted;
    };
    const Case cases[] = {
        {"off", 0, 0, 1, {"motors 0"}},
        {"on", 1, 0, 3, {"motors 1"}},
        {"initialise", 1, 0, 2, {"init 1"}},
        {"another value", 0, 0, 4, {}},
        {"follow spot: not switched", 0, 1, 1, {}},
        {"follow spot: initialised", 0, 1, 2, {"init 1"}},
        {"safety state 2", 2, 0, 3, {}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(inTask([&] {
            PanTiltSafetyCtrlMsg safety;
            TheDatabase.getLatest(safety);
            safety.state = c.safety;
            TheDatabase.store(safety, msgClass<PanTiltSafetyCtrlMsg>());
            FollowSpotConfMsg followSpot;
            TheDatabase.getLatest(followSpot);
            followSpot.m_FollowSpotMode = c.followSpot;
            TheDatabase.store(followSpot, msgClass<FollowSpotConfMsg>());
        }));
        posts.lines.clear();
        press(381, c.value);
        EXPECT_EQ(posts.lines, c.posted) << c.what;
        press(381, 0);
    }
    posts.lines.clear();
    press(461, 0);
    EXPECT_TRUE(posts.lines.empty());
    EXPECT_FALSE(ErrorList::IsErrorActive(36));
    press(461, 1);
    EXPECT_EQ(posts.lines, std::vector<std::string>{"safety 2"});
    EXPECT_TRUE(ErrorList::IsErrorActive(36));
    runFor(1.5);
    EXPECT_EQ(display_->Param(171), 36);  // and shows on the display's list
}

// 250: the sequence plays (1), or stopped by the display's own stop command (0).
TEST_F(UiProxyTest, SequencePlayerState)
{
    startProxy();
    auto status = [this](int32_t play) { post<SequenceStatMsg>([play](SequenceStatMsg& m) { m.m_PlayStatus = play; }); };
    status(0);
    EXPECT_EQ(display_->Param(250), 1);
    press(251, 1);  // started on the display: the command's play action is 0
    status(1);
    EXPECT_EQ(display_->Param(250), 1);  // stopped otherwise: unchanged
    press(251, 0);  // stopped on the display
    status(1);
    EXPECT_EQ(display_->Param(250), 0);
}

// The serial number as four words of four characters, the first in the lowest byte.
TEST_F(UiProxyTest, SerialNumberPacking)
{
    startProxy();
    struct Case {
        const char* serial;
        uint32_t words[4];
    };
    const Case cases[] = {
        {"ABCDEFGHIJKLMNOPQRS", {0x44434241, 0x48474645, 0x4C4B4A49, 0x504F4E4D}},
        {"AB", {0x4241, 0, 0, 0}},
        {"", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        post<FixtureSerialNrConfMsg>([&](FixtureSerialNrConfMsg& m) { m.serialNr.set(c.serial); });
        for (uint32_t word = 0; word < 4; ++word) {
            EXPECT_EQ(static_cast<uint32_t>(display_->Param(384 + word)), c.words[word]) << c.serial << " word " << word;
        }
    }
}

TEST_F(UiProxyTest, CalibrationOffsets)
{
    struct Conversion {
        float offset;
        uint32_t param;
    };
    for (const Conversion& c : {Conversion{-1.5f, 350}, Conversion{0.0f, 500}, Conversion{2.5f, 750},
                                Conversion{0.07f, 507}, Conversion{-0.07f, 493}}) {
        EXPECT_EQ(UiProxy::CalToParam(c.offset), c.param) << c.offset;
    }
    EXPECT_FLOAT_EQ(UiProxy::ParamToCal(650), 1.5f);
    EXPECT_FLOAT_EQ(UiProxy::ParamToCal(350), -1.5f);
    EXPECT_FLOAT_EQ(UiProxy::ParamToCal(INT32_MIN), static_cast<float>(INT32_MAX - 499) / 100.0f);  // wraps

    startProxy();
    post<DimmerCalConfMsg>([](DimmerCalConfMsg& m) { m.dimmer.offset = -1.5f; });
    EXPECT_EQ(proxy_->GetParam(UiProxy::Controller, 408), 350);
    EXPECT_EQ(display_->Param(408), 350);
    EXPECT_EQ(display_->Param(407), 350);
    press(407, 650);
    DimmerCalCtrlMsg live;
    TheDatabase.getLatest(live);
    EXPECT_FLOAT_EQ(live.dimmer.offset, 1.5f);

    // The barndoor pairs run the other way round: stored first, then live.
    post<BarndoorPositionCalConfMsg>([](BarndoorPositionCalConfMsg& m) { m.barndoor2.offset = 1.0f; });
    EXPECT_EQ(display_->Param(457), 600);
    EXPECT_EQ(display_->Param(458), 600);
    post<BarndoorRotationCalCtrlMsg>([](BarndoorRotationCalCtrlMsg& m) { m.rotation.offset = -2.0f; });
    EXPECT_EQ(display_->Param(454), 300);
    press(455, 700);
    press(458, 400);
    BarndoorPositionCalConfMsg stored;
    TheDatabase.getLatest(stored);
    BarndoorPositionCalCtrlMsg command;
    TheDatabase.getLatest(command);
    EXPECT_FLOAT_EQ(stored.barndoor1.offset, 2.0f);
    EXPECT_FLOAT_EQ(command.barndoor2.offset, -1.0f);
    // Display changes of the rotation's two indexes are ignored.
    PostLog posts;
    posts.watch<BarndoorRotationCalCtrlMsg>([](const BarndoorRotationCalCtrlMsg&) { return "live"; });
    posts.watch<BarndoorRotationCalConfMsg>([](const BarndoorRotationCalConfMsg&) { return "stored"; });
    press(453, 800);
    press(454, 800);
    EXPECT_TRUE(posts.lines.empty());

    // 459 stores the current offsets as factory calibration, 460 restores them.
    press(459, 1);
    DimmerCalibrationStorMsg factory;
    TheDatabase.getLatest(factory);
    EXPECT_FLOAT_EQ(factory.value, -1.5f);
    post<DimmerCalConfMsg>([](DimmerCalConfMsg& m) { m.dimmer.offset = 3.0f; });
    press(460, 1);
    DimmerCalConfMsg restored;
    TheDatabase.getLatest(restored);
    EXPECT_FLOAT_EQ(restored.dimmer.offset, -1.5f);
}

// A value left on the display for a command index is not a press: the start-up pass
// neither resets the modules nor stores or restores the factory calibration.
TEST_F(UiProxyTest, StartUpStartsNoCommandFromOldDisplayValues)
{
    display_->Press(308, 1);
    display_->Press(459, 1);
    display_->Press(460, 1);
    runFor(0.1);
    PostLog posts;
    posts.watch<DimmerCalibrationStorMsg>([](const DimmerCalibrationStorMsg&) { return "stored"; });
    posts.watch<DimmerCalConfMsg>([](const DimmerCalConfMsg&) { return "restored"; });
    startProxy();
    runFor(0.5);
    EXPECT_TRUE(posts.lines.empty());
    EXPECT_TRUE(FakeServices::resets.empty());
    // Once running, the same index is a command again.
    press(308, 2);
    EXPECT_EQ(FakeServices::resets, std::vector<uint32_t>{5});
}

TEST_F(UiProxyTest, FirmwareUpdateProgress)
{
    startProxy();
    ASSERT_TRUE(inTask([&] { proxy_->SetUiMode(5); }));
    struct Step {
        int32_t text;
        int32_t progress;
        int32_t shown;
    };
    const Step steps[] = {{794, 50, 30}, {793, 0, 40}, {795, 0, 60}, {793, 0, 60}, {796, 50, 90}};
    for (const Step& step : steps) {
        post<UiInfoCtrlMsg>([&](UiInfoCtrlMsg& m) {
            m.m_textIndex = step.text;
            m.m_progressBar = step.progress;
            m.m_show = 1;
            m.m_FwUploading = 1;
        });
        EXPECT_EQ(display_->Param(249), step.shown) << step.text;
    }
    post<UiInfoCtrlMsg>([](UiInfoCtrlMsg& m) { m.m_FwUploading = 0; });
    EXPECT_EQ(display_->Param(249), 0);

    // The firmware check's text alone prints its progress on the console.
    ASSERT_TRUE(inTask([&] { proxy_->SetUiMode(1); }));
    for (int32_t text : {791, 792, 798}) {
        post<UiInfoCtrlMsg>([&](UiInfoCtrlMsg& m) {
            m.m_textIndex = text;
            m.m_progressBar = text - 780;
            m.m_show = 1;
            m.m_FwUploading = 1;
        });
    }
    EXPECT_NE(console().find("CHK FW PROGRESS: 11\n"), std::string::npos);
    EXPECT_EQ(console().find("CHK FW PROGRESS: 12\n"), std::string::npos);
    EXPECT_EQ(console().find("CHK FW PROGRESS: 18\n"), std::string::npos);
}

TEST_F(UiProxyTest, StickBankFilesAndTheirChoice)
{
    startProxy();
    FakeServices::bankCount = 25;
    uint32_t lastSlotSent = framesTo(247);  // the start-up empties every slot
    post<UsbStatMsg>([](UsbStatMsg& m) { m.m_event = 3; });
    runFor(1.0);
    EXPECT_EQ(display_->Param(227), 2);
    for (uint32_t slot = 0; slot < 20; ++slot) {
        EXPECT_EQ(static_cast<uint32_t>(display_->Param(228 + slot)), 0x20000000u | slot << 22 | 'A' << 8 | 1u << 2 | 2u)
            << slot;
    }
    EXPECT_EQ(framesTo(247), lastSlotSent + 1);
    EXPECT_EQ(framesTo(248), 0u);  // the first 20 only

    // Choosing slot 2 starts the update with that bank; 248 returns to -1.
    press(248, 2);
    EXPECT_EQ(FakeServices::updates, std::vector<std::string>{"/usb/0/bank2.bnk match"});
    EXPECT_EQ(proxy_->GetParam(UiProxy::Controller, 248), -1);
    EXPECT_EQ(display_->Param(248), -1);
    EXPECT_EQ(proxy_->GetParam(UiProxy::Controller, 227), 3);
    // A negative slot is no slot, like one of 20 or more or one without a bank.
    for (int32_t slot : {-1, -7, 20, 24}) {
        press(248, slot);
        EXPECT_EQ(proxy_->GetParam(UiProxy::Controller, 248), -1);
    }
    EXPECT_EQ(FakeServices::updates.size(), 1u);

    // The stick removed: every slot emptied.
    post<UsbStatMsg>([](UsbStatMsg& m) { m.m_event = 0; });
    runFor(1.0);
    EXPECT_EQ(display_->Param(227), 0);
    EXPECT_EQ(display_->Param(228), 0);
    EXPECT_EQ(display_->Param(247), 0);
}

TEST_F(UiProxyTest, ErrorsReachTheDisplaysList)
{
    UiTestErrors early;
    ASSERT_TRUE(inTask([&] { early.SetError(12); }));
    startProxy();
    EXPECT_EQ(display_->Param(171), 12);  // the active errors at start-up

    UiTestErrors errors;
    ASSERT_TRUE(inTask([&] { errors.SetError(38); }));
    runFor(0.5);
    EXPECT_EQ(display_->Param(172), 38);
    ASSERT_TRUE(inTask([&] { errors.ClearError(38); }));
    runFor(0.5);
    for (uint32_t slot = 171; slot <= 190; ++slot) EXPECT_NE(display_->Param(slot), 38) << slot;
    EXPECT_EQ(display_->Param(171), 12);
    ASSERT_TRUE(inTask([&] { early.ClearError(12); }));
}

// A display that never reports its list holds the proxy about one second, then the
// proxy gives up with a console line and works on.
TEST_F(UiProxyTest, SendErrorGivesUp)
{
    startProxy();
    display_->ignoreErrorCommands = true;
    UiTestErrors errors;
    size_t before = framesWithId(0x210000 + 223).size();
    double start = now();
    ASSERT_TRUE(inTask([&] { errors.SetError(40); }));
    runUntil([&] { return console().find("UiProxy::SendError: the display did not show error 40\n") != std::string::npos; },
             now() + 5.0);
    EXPECT_NE(console().find("UiProxy::SendError: the display did not show error 40\n"), std::string::npos);
    EXPECT_EQ(framesWithId(0x210000 + 223).size() - before, 100u);
    EXPECT_LT(now() - start, 1.5);
    // The proxy works on.
    display_->ignoreErrorCommands = false;
    press(30, 1);
    EXPECT_EQ(proxy_->GetParam(UiProxy::Controller, 30), 1);
    ASSERT_TRUE(inTask([&] { errors.ClearError(40); }));
}

TEST_F(UiProxyTest, VersionCodes)
{
    UiBankVersion internal{};
    internal.major = 0x13;
    internal.minor = 0x45;
    internal.revision = 0x4ABC;
    internal.internalBuild = 1;
    internal.projectIndex = 2;
    internal.modified = 1;
    EXPECT_EQ(UiStickUpdate::PackVersionCode(internal), 0x3u << 28 | 0x5u << 22 | 0xABCu << 8 | 2u << 2 | 1u);
    UiBankVersion release{};
    release.major = 1;
    release.minor = 1;
    release.buildCharacter = '0';
    release.projectIndex = 1;
    EXPECT_EQ(UiStickUpdate::PackVersionCode(release), 1u << 28 | 1u << 22 | 0x30u << 8 | 1u << 2 | 2u);
    EXPECT_TRUE(UiStickUpdate::IsFixtureMatch(1u << 2));
    EXPECT_FALSE(UiStickUpdate::IsFixtureMatch(2u << 2));
    EXPECT_NE(console().find("UiProxy::IsFixtureMatch 0x4 returned 1\n"), std::string::npos);
}

// Every class the mirror hears, whether by its own handler or through its binding
// table, is unsubscribed when the proxy goes (a new one comes at each mains start).
TEST_F(UiProxyTest, ADestroyedProxyLeavesNoSubscription)
{
    const MsgClass classes[] = {msgClass<UsbStatMsg>(),    msgClass<FixtureSerialNrConfMsg>(), msgClass<ComDmxConfMsg>(),
                                msgClass<BaseFan4StatMsg>(), msgClass<CmyCalCtrlMsg>(),         msgClass<RdmUidStorMsg>()};
    std::vector<uint32_t> before;
    for (const MsgClass& cls : classes) before.push_back(GeneralObserver::subscriptions(cls));
    startProxy();
    for (size_t i = 0; i < std::size(classes); ++i) {
        EXPECT_EQ(GeneralObserver::subscriptions(classes[i]), before[i] + 1) << classes[i].mangledName();
    }
    ASSERT_TRUE(inTask([this] {
        delete proxy_;
        proxy_ = nullptr;
    }));
    for (size_t i = 0; i < std::size(classes); ++i) {
        EXPECT_EQ(GeneralObserver::subscriptions(classes[i]), before[i]) << classes[i].mangledName();
    }
}

}  // namespace
