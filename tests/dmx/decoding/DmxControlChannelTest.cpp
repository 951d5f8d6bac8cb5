// The control channel on the virtual clock: frames every 100 ms hold a value, and the
// resets and posts they trigger are logged with their order.
#include "dmx/decoding/DmxControlChannel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dmx/decoding/DmxPersonalityMap.h"
#include "dmx/decoding/deDmx.h"
#include "framework/util/DoubleBuffer50.h"
#include "framework/bus/MsgDatabase.h"
#include "messages/ConfMsgs.h"
#include "messages/EffectCtrlMsgs.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/StorMsgs.h"
#include "platform/Tasks.h"
#include "tests/messages/PostLog.h"
#include "tests/support/VirtualTimeFixture.h"

namespace {

// LogReset is a free function without access to the fixture, so it reaches the running test's
// lines_ through this pointer. It is set only between SetUp and TearDown, and a reset outside that
// span would go through null.
std::vector<std::string>* resets = nullptr;

void LogReset(uint32_t kind)
{
    resets->push_back("reset " + std::to_string(kind));
}

// Two decimals are what the expected lines are written in: 4.9609375 becomes 4.96.
std::string Float(float value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Frames 100 ms apart; the extra microsecond keeps the sum of 50 periods from falling
// short of 5 s through the clock's rounding.
constexpr uint32_t FramePeriodUs = 100001;

// A value held for a number of frames, 100 ms apart.
struct Step {
    uint8_t value;
    // The first frame is decoded at time 0, so n frames span n - 1 periods. 51 frames reach a hold
    // of 5 s, while 50 frames stop at 4.9 s; likewise 11 frames reach 1 s and 10 do not.
    uint32_t frames;
    // 128 is the middle of the calibration range and gives an offset of 0.
    uint8_t dimmer = 128;
};

// Feeds DMX values straight to one control channel on the virtual clock and turns what it does
// into lines of text. The channel lives for the whole test, so holds and arming carry over from
// one play() to the next.
class DmxControlChannelTest : public VirtualTimeFixture {
protected:
    void SetUp() override
    {
        VirtualTimeFixture::SetUp();
        TheDatabase.enableStore(true);
        resets = &lines_;
    }
    void TearDown() override
    {
        resets = nullptr;
        VirtualTimeFixture::TearDown();
    }

    void setDmx(uint32_t reset, uint32_t lampOff)
    {
        inTask([=] {
            ComDmxConfMsg dmx;
            // Starts from the latest settings so that only the two permissions change.
            TheDatabase.getLatest(dmx);
            dmx.m_dmxReset = reset;
            dmx.m_dmxLampOff = lampOff;
            dmx.post();
        });
    }

    // Plays the steps with one evaluation per frame; every reset and post of the
    // watched messages is a line, a post's with its time from the first frame.
    std::vector<std::string> play(const std::vector<Step>& steps)
    {
        // Only this run's lines are returned; the state of the channel is not reset.
        lines_.clear();
        inTask([&] {
            PostLog log;
            log.lines.clear();
            const double start = now();
            // The time is added only for messages whose moment matters to a case. It counts from
            // the first frame, not from the start of the test.
            auto at = [&] { return " @" + Float(static_cast<float>(now() - start)); };
            log.watch<BalastIntensityCtrlMsg>([&](const BalastIntensityCtrlMsg& m) {
                return "lamp " + Float(m.balastIntensity.position) + " " + std::to_string(m.ballastLampState) + at();
            });
            log.watch<DimmerCurveConfMsg>([](const DimmerCurveConfMsg& m) { return "curve " + std::to_string(m.m_dimmercurve); });
            log.watch<PanTiltSettingConfMsg>([](const PanTiltSettingConfMsg& m) { return "speed " + std::to_string(m.m_PTSpeed); });
            log.watch<ParameterShortcutsConfMsg>(
                [](const ParameterShortcutsConfMsg& m) { return "shortcuts " + std::to_string(m.m_ParameterShortcuts); });
            log.watch<LinkedZoomFocusConfMsg>([](const LinkedZoomFocusConfMsg& m) { return "link " + std::to_string(m.m_LinkType); });
            log.watch<ParameterShutterBlackoutConfMsg>([&](const ParameterShutterBlackoutConfMsg& m) {
                return "blackout " + std::to_string(m.m_ParameterShutterBlackout) + at();
            });
            log.watch<UiBacklightCtrlMsg>([&](const UiBacklightCtrlMsg& m) { return "backlight " + std::to_string(m.intensity) + at(); });
            log.watch<DimmerCalConfMsg>([](const DimmerCalConfMsg& m) { return "dimmer cal " + Float(m.dimmer.offset); });
            log.watch<CmyCalConfMsg>([](const CmyCalConfMsg& m) {
                return "cmy cal " + Float(m.cyan.offset) + " " + Float(m.magenta.offset) + " " + Float(m.yellow.offset) +
                       " " + Float(m.ctc.offset);
            });
            log.watch<PanTiltCalConfMsg>(
                [](const PanTiltCalConfMsg& m) { return "pan/tilt cal " + Float(m.pan.offset) + " " + Float(m.tilt.offset); });
            log.watch<FixedColorCalConfMsg>([](const FixedColorCalConfMsg& m) { return "color cal " + Float(m.colorFlag.offset); });
            log.watch<IrisCalConfMsg>([](const IrisCalConfMsg& m) { return "iris cal " + Float(m.iris.offset); });
            log.watch<ZoomFocusCalConfMsg>(
                [](const ZoomFocusCalConfMsg& m) { return "zoom/focus cal " + Float(m.zoom.offset) + " " + Float(m.focus.offset); });
            log.watch<FourRayCalConfMsg>([](const FourRayCalConfMsg& m) {
                return "ray cal " + Float(m.Ray1.offset) + " " + Float(m.Ray4.offset);
            });
            log.watch<BarndoorPositionCalConfMsg>([](const BarndoorPositionCalConfMsg& m) {
                return "barndoor cal " + Float(m.barndoor1.offset) + " " + Float(m.barndoor2.offset);
            });
            log.watch<BarndoorRotationCalConfMsg>(
                [](const BarndoorRotationCalConfMsg& m) { return "rotation cal " + Float(m.rotation.offset); });
            for (const Step& step : steps) {
                // The values are spread so that the offsets can be told apart: 0 gives -5.00, 32
                // gives -3.75, 64 gives -2.50, 128 gives 0.00, 192 gives 2.50 and 255 gives 4.96.
                ControlContext context;
                context.dimmer = step.dimmer;
                context.cyan = 0;
                context.magenta = 255;
                context.yellow = 128;
                context.ctc = 64;
                context.pan = 192;
                context.tilt = 32;
                context.rays[0] = 0;
                context.rays[3] = 255;
                for (uint32_t frame = 0; frame < step.frames; ++frame) {
                    // Resets go straight into lines_ while posts collect in log. Copying over just
                    // the posts of this frame keeps both in the order of the frames; within a
                    // frame, a reset comes before the posts.
                    const size_t before = log.lines.size();
                    channel_.Decode(step.value, context);
                    lines_.insert(lines_.end(), log.lines.begin() + static_cast<std::ptrdiff_t>(before), log.lines.end());
                    rtos::usleep(FramePeriodUs);
                }
            }
        }, 600.0);
        return lines_;
    }

    // Runs the body in a task, since it may sleep, and moves the clock until it is done. The limit
    // is in virtual seconds: the default of 1 suits a few posts, while playing frames needs more.
    void inTask(std::function<void()> body, double limit = 1.0)
    {
        bool done = false;
        spawn("FixtureDmx", 127, [&] {
            body();
            done = true;
        });
        runUntil([&] { return done; }, now() + limit);
        ASSERT_TRUE(done);
    }

    DmxControlChannel channel_{LogReset};
    std::vector<std::string> lines_;
};

using Lines = std::vector<std::string>;

TEST_F(DmxControlChannelTest, HoldsFireTheirCommands)
{
    struct Case {
        const char* what;
        uint32_t reset;
        uint32_t lampOff;
        std::vector<Step> steps;
        Lines expected;
    };
    // Values within one range share a hold: 10 for 30 frames and 14 for 21 make 51 frames and one
    // reset. Leaving the range starts over, so twice 40 frames give none. Lamp on acts at once and
    // then every second, so 25 frames, up to 2.4 s, give three lines. Shutter blackout is posted
    // only on a change: 35 frames of 137 give one line, and the switch to 142 comes at 3.5 s.
    const Case cases[] = {
        {"12 held 4.9 s, then 0", 1, 0, {{12, 50}, {0, 10}}, {}},
        {"12 held 5 s with DMX resets off", 0, 0, {{12, 80}}, {}},
        {"12 held 8 s: one reset", 1, 0, {{12, 80}}, {"reset 5"}},
        {"10 then 14: one hold", 1, 0, {{10, 30}, {14, 21}}, {"reset 5"}},
        {"12, leaving and coming back restarts", 1, 0, {{12, 40}, {0, 1}, {12, 40}}, {}},
        {"reset kind 0", 1, 0, {{17, 51}}, {"reset 0"}},
        {"reset kind 1", 1, 0, {{22, 51}}, {"reset 1"}},
        {"reset kind 2", 1, 0, {{27, 51}}, {"reset 2"}},
        {"reset kind 4", 1, 0, {{32, 51}}, {"reset 4"}},
        {"lamp on at once and every second", 0, 0, {{42, 25}}, {"lamp 99.00 1 @0.00", "lamp 99.00 1 @1.00", "lamp 99.00 1 @2.00"}},
        {"lamp on with power 90", 0, 0, {{127, 12}}, {"lamp 90.00 1 @0.00", "lamp 90.00 1 @1.00"}},
        {"lamp on with power 60", 0, 0, {{134, 1}}, {"lamp 60.00 1 @0.00"}},
        {"lamp on 125", 0, 0, {{126, 1}}, {"lamp 99.00 1 @0.00"}},
        {"lamp off with DMX lamp-off off", 0, 0, {{47, 60}}, {}},
        {"lamp off held 5 s", 0, 1, {{47, 60}}, {"lamp 20.00 2 @5.00"}},
        {"dimmer curves held 1 s", 0, 0, {{62, 11}, {67, 11}, {72, 11}, {79, 11}}, {"curve 0", "curve 1", "curve 2", "curve 3"}},
        {"dimmer curve held 0.9 s", 0, 0, {{62, 10}}, {}},
        {"pan/tilt speeds", 0, 0, {{80, 11}, {85, 11}, {94, 11}}, {"speed 0", "speed 1", "speed 2"}},
        {"shortcuts", 0, 0, {{100, 11}, {95, 11}}, {"shortcuts 0", "shortcuts 1"}},
        {"zoom/focus links", 0, 0, {{105, 11}, {110, 11}, {115, 11}, {124, 11}}, {"link 0", "link 1", "link 2", "link 3"}},
        // Sent on the tick, but as a setting only when it changes.
        {"shutter blackout on, then off", 0, 0, {{137, 35}, {142, 35}}, {"blackout 1 @0.00", "blackout 0 @3.50"}},
        {"backlight", 0, 0, {{150, 12}, {159, 1}}, {"backlight 100 @0.00", "backlight 100 @1.00", "backlight 0 @1.20"}},
        {"ranges that never act", 1, 1, {{37, 60}, {52, 60}, {147, 60}, {162, 60}, {202, 60}, {212, 60}, {217, 60}}, {}},
        {"calibration without arming", 1, 1, {{172, 60}, {252, 60}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both flags are set for every case because the settings stay in the database from the
        // case before.
        setDmx(c.reset, c.lampOff);
        EXPECT_EQ(play(c.steps), c.expected);
        // One frame of 0 ends any hold still running. Otherwise a case that starts with the same
        // value as the last one would continue its hold.
        play({{0, 1}});
    }
}

TEST_F(DmxControlChannelTest, TheCalibrationGestureArmsStoresOnceAndDisarms)
{
    // Holding 57 for 5 s arms the channel without posting anything. The store itself needs a
    // second hold of 5 s, in the range of the calibration wanted.
    EXPECT_EQ(play({{57, 51}}), Lines{});
    EXPECT_TRUE(channel_.CalibrationArmed());
    // Held 5 s: stored once; staying in the range stores nothing more.
    EXPECT_EQ(play({{172, 70, 128}}), Lines{"dimmer cal 0.00"});
    EXPECT_FALSE(channel_.CalibrationArmed());
    // The store has disarmed the channel, so another hold in the same range does nothing, even
    // with a different dimmer value. Only after arming again does dimmer 0 store -5.00.
    EXPECT_EQ(play({{0, 1}, {172, 60, 0}}), Lines{});
    EXPECT_EQ(play({{57, 51}, {172, 51, 0}}), Lines{"dimmer cal -5.00"});

    struct Case {
        uint8_t value;
        Lines expected;
    };
    // Context: cyan 0, magenta 255, yellow 128, ctc 64, pan 192, tilt 32, ray 1 0,
    // ray 4 255, the others 0; the pan/tilt offsets start at 0.
    const Case cases[] = {
        {167, {"pan/tilt cal 2.50 -3.75"}},
        {177, {"cmy cal -5.00 0.00 0.00 0.00"}},
        {182, {"cmy cal -5.00 4.96 0.00 0.00"}},
        {187, {"cmy cal -5.00 4.96 0.00 0.00"}},
        {192, {"cmy cal -5.00 4.96 0.00 -2.50"}},
        {197, {"cmy cal -5.00 4.96 0.00 -2.50"}},
        {207, {"ray cal -5.00 4.96"}},
        {222, {"barndoor cal -5.00 -5.00", "rotation cal -5.00"}},
        {227, {"iris cal -5.00"}},
        {232, {"zoom/focus cal 0.00 -5.00"}},
        {237, {"zoom/focus cal -5.00 -5.00"}},
        {242, {"pan/tilt cal 2.50 -3.75"}},
        {247, {"pan/tilt cal 2.50 -3.75"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Each case arms anew, as each store disarms. The order of the cases matters, because a
        // message also carries the offsets stored before: 182 sets magenta to 4.96 and still shows
        // the cyan of -5.00 from 177, and 237 adds zoom to the focus stored by 232.
        EXPECT_EQ(play({{57, 51}, {c.value, 51}}), c.expected);
    }
}

TEST_F(DmxControlChannelTest, TheLastRangeRestoresTheFactoryCalibration)
{
    // Three factory values differ from zero, each in a different message, so the lines below show
    // where and when each one is restored.
    inTask([] {
        DimmerCalibrationStorMsg dimmer;
        TheDatabase.getLatest(dimmer);
        dimmer.value = 1.5f;
        dimmer.post();
        MagentaCalibrationStorMsg magenta;
        TheDatabase.getLatest(magenta);
        magenta.value = -2.0f;
        magenta.post();
        Barndoor2PositionCalibrationStorMsg barndoor;
        TheDatabase.getLatest(barndoor);
        barndoor.value = 3.25f;
        barndoor.post();
    });
    // Without arming, even 5.9 s in the last range restore nothing.
    EXPECT_EQ(play({{252, 60}}), Lines{});
    const Lines restored = play({{57, 51}, {252, 51}});
    // Each stored value is restored with a post of its own, so a message with several offsets
    // appears several times and fills up step by step. The first CMY line comes from cyan and
    // still has magenta at 0.00; from the second on it is -2.00. Likewise 3.25 shows only in the
    // second barndoor position line.
    const Lines expected = {
        "dimmer cal 1.50",           "cmy cal 0.00 0.00 0.00 0.00", "cmy cal 0.00 -2.00 0.00 0.00",
        "cmy cal 0.00 -2.00 0.00 0.00", "cmy cal 0.00 -2.00 0.00 0.00", "color cal 0.00",
        "iris cal 0.00",             "zoom/focus cal 0.00 0.00",    "zoom/focus cal 0.00 0.00",
        "pan/tilt cal 0.00 0.00",    "pan/tilt cal 0.00 0.00",      "ray cal 0.00 0.00",
        "ray cal 0.00 0.00",         "ray cal 0.00 0.00",           "ray cal 0.00 0.00",
        "rotation cal 0.00",         "barndoor cal 0.00 0.00",      "barndoor cal 0.00 3.25",
    };
    EXPECT_EQ(restored, expected);
    EXPECT_FALSE(channel_.CalibrationArmed());
}

TEST_F(DmxControlChannelTest, OffsetsAndRanges)
{
    EXPECT_FLOAT_EQ(deDmx::CalOffset(0), -5.0f);
    EXPECT_FLOAT_EQ(deDmx::CalOffset(128), 0.0f);
    // The offset is (value - 128) * 5 / 128. 255 therefore gives 127 * 5 / 128 = 4.9609375, and
    // the upper end stays one step short of 5.
    EXPECT_FLOAT_EQ(deDmx::CalOffset(255), 4.9609375f);
}

// The decoder hands the channel its slot and the effect slots of the personality.
TEST_F(DmxControlChannelTest, TheDecoderHandsOverTheControlSlotAndTheContext)
{
    const Lines lines = [&] {
        lines_.clear();
        inTask([&] {
            PostLog log;
            // Only the dimmer calibration is watched, so posts caused by the other slots of the
            // frame do not show up in the result.
            log.watch<DimmerCalConfMsg>([](const DimmerCalConfMsg& m) { return "dimmer cal " + Float(m.dimmer.offset); });
            DmxPersonalityMap map(&channel_);
            map.Configure(0, 1, false, false);
            // The slots are looked up after Configure, so the test does not depend on where the
            // personality places them.
            const uint8_t control = map.ChannelOf(KeyControl);
            const uint8_t dimmer = map.ChannelOf(KeyDimmer);
            DoubleBuffer50 buffer;
            std::vector<uint8_t> frame(24, 0);
            frame[dimmer] = 0;
            for (int i = 0; i < 102; ++i) {
                // The first 51 frames hold 57 and arm the channel; the next 51 hold 172 and store
                // the dimmer slot's 0 as -5.00. Together they take about 10.2 s, hence the limit
                // of 60 s below.
                frame[control] = i < 51 ? 57 : 172;
                buffer.write(frame.data(), static_cast<uint32_t>(frame.size()));
                map.DecodeAll(buffer, 1, false);
                buffer.setCompareFlag(false);
                buffer.arm();
                rtos::usleep(FramePeriodUs);
            }
            // The log ends with the task body, so its lines are copied out before that.
            lines_ = log.lines;
        }, 60.0);
        return lines_;
    }();
    EXPECT_EQ(lines, Lines{"dimmer cal -5.00"});
}

}  // namespace
