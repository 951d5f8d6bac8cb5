// The personalities and decoders: which message each slot moves, and the values the
// post functions compute.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dmx/decoding/DmxPersonalityMap.h"
#include "dmx/decoding/deDmx.h"
#include "framework/util/DoubleBuffer50.h"
#include "framework/bus/MsgDatabase.h"
#include "messages/EffectCtrlMsgs.h"
#include "tests/messages/PostLog.h"
#include "tests/support/VirtualTimeFixture.h"

using msgdb::latest;

namespace {

class DmxDecodingTest : public VirtualTimeFixture {
protected:
    // The body gets its turn while runFor moves the virtual clock on. Lambdas that capture locals
    // by reference rely on the body finishing within these 0.01 s.
    void inTask(std::function<void()> body)
    {
        spawn("Decoder", 127, std::move(body));
        runFor(0.01);
    }

    // The fold registers one handler per message type, and each handler returns its class name as
    // the log line. A decode thus leaves a list of names in posting order, which compares directly
    // with a Names entry.
    template <class... Msgs>
    static void watch(PostLog& log)
    {
        (log.watch<Msgs>([](const Msgs&) { return std::string(Msgs::className()); }), ...);
    }
};

using Names = std::vector<std::string>;

// N is the empty list, for slots that must post nothing. Rays holds four names because a change in
// one ray slot posts all four ray messages again.
const Names I = {"IntensityCtrlMsg"}, C = {"CyanMixerCtrlMsg"}, M = {"MagentaMixerCtrlMsg"},
            Y = {"YellowMixerCtrlMsg"}, T = {"CtcColorCtrlMsg"}, W = {"ColorWheelMixerCtrlMsg"}, R = {"IrisCtrlMsg"},
            B = {"BarndoorPositionCtrlMsg"}, O = {"BarndoorRotationCtrlMsg"}, Z = {"ZoomFocusCtrlMsg"},
            P = {"PanTiltCtrlMsg"}, N = {},
            Rays = {"Ray1CtrlMsg", "Ray2CtrlMsg", "Ray3CtrlMsg", "Ray4CtrlMsg"};

TEST_F(DmxDecodingTest, EachSlotAloneMovesItsMessage)
{
    struct Case {
        const char* what;
        int32_t fixtureType;
        uint32_t personality;
        std::vector<Names> slots;  // by offset from the start address
    };
    // The longer personalities have a third intensity slot, so C moves from offset 2 to offset 3
    // and everything behind it shifts by one. Type 1 keeps the same offsets but must stay silent
    // on five slots, for example 6 to 10 in the 18-slot row, where type 0 has W, R, B, B and O.
    const Case cases[] = {
        {"18 slots", 0, 0, {I, I, C, M, Y, T, W, R, B, B, O, Z, Z, P, P, P, P, N}},
        {"24 slots", 0, 1, {I, I, I, C, M, Y, T, W, R, B, B, O, Z, Z, P, P, P, P, N, N, N, N, N, N}},
        {"29 slots", 0, 2, {I, I, I, C, M, Y, T, W, R, B, B, O, Z, Z, P, P, P, P, N, N, N, N, N, N, Rays, Rays, Rays, Rays, Rays}},
        {"18 slots, type 1", 1, 0, {I, I, C, M, Y, T, N, N, N, N, N, Z, Z, P, P, P, P, N}},
        {"24 slots, type 1", 1, 1, {I, I, I, C, M, Y, T, N, N, N, N, N, Z, Z, P, P, P, P, N, N, N, N, N, N}},
        {"29 slots, type 1", 1, 2, {I, I, I, C, M, Y, T, N, N, N, N, N, Z, Z, P, P, P, P, N, N, N, N, N, N, Rays, Rays, Rays, Rays, Rays}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        inTask([&c] {
            PostLog log;
            watch<IntensityCtrlMsg, CyanMixerCtrlMsg, MagentaMixerCtrlMsg, YellowMixerCtrlMsg, CtcColorCtrlMsg,
                  ColorWheelMixerCtrlMsg, IrisCtrlMsg, BarndoorPositionCtrlMsg, BarndoorRotationCtrlMsg,
                  ZoomFocusCtrlMsg, PanTiltCtrlMsg, Ray1CtrlMsg, Ray2CtrlMsg, Ray3CtrlMsg, Ray4CtrlMsg>(log);
            DmxPersonalityMap map;
            // The 29-slot personality is configured as mode 1, the 24-slot one, with the last
            // argument switched on. DecodeAll still gets the plain index 2.
            map.Configure(c.fixtureType, c.personality == 2 ? 1 : static_cast<int32_t>(c.personality), false,
                          c.personality == 2);
            DoubleBuffer50 buffer;
            const std::vector<uint8_t> zeros(c.slots.size(), 0);
            // Clearing the compare flag after each decode makes the next one post only what
            // differs from the frame before.
            auto decode = [&](const std::vector<uint8_t>& frame) {
                buffer.write(frame.data(), static_cast<uint32_t>(frame.size()));
                map.DecodeAll(buffer, c.personality, false);
                buffer.setCompareFlag(false);
                buffer.arm();
            };
            decode(zeros);  // the compare flag starts set: everything once
            log.lines.clear();
            decode(zeros);
            EXPECT_TRUE(log.lines.empty()) << "an unchanged frame posts nothing";
            // One slot goes to 200 while the others stay 0, so whatever is logged comes from that
            // slot alone. Decoding the zeros afterwards restores the baseline; without it the next
            // frame would differ in two slots. The posts of that step are dropped by the clear at
            // the top of the next round.
            for (size_t offset = 0; offset < c.slots.size(); ++offset) {
                std::vector<uint8_t> frame = zeros;
                frame[offset] = 200;
                log.lines.clear();
                decode(frame);
                EXPECT_EQ(log.lines, c.slots[offset]) << "offset " << offset;
                decode(zeros);
            }
            log.lines.clear();
            buffer.setCompareFlag(true);
            decode(zeros);
            EXPECT_GE(log.lines.size(), c.fixtureType == 0 ? 11u : 7u) << "a refresh posts every group";
        });
    }
}

TEST_F(DmxDecodingTest, PostFunctionsComputeTheirFields)
{
    TheDatabase.enableStore(true);
    inTask([] {
        // The first argument gates the level: at 19 a full 255 still gives 0, at 20 it gives 100.
        // With the last argument true, full scale is 65535 instead of 255.
        deDmx::PostIntensity(19, 255, false);
        EXPECT_EQ(latest<IntensityCtrlMsg>().intensity.position, 0.0f);
        deDmx::PostIntensity(20, 255, false);
        EXPECT_EQ(latest<IntensityCtrlMsg>().intensity.position, 100.0f);
        deDmx::PostIntensity(20, 65535, true);
        EXPECT_EQ(latest<IntensityCtrlMsg>().intensity.position, 100.0f);
        deDmx::PostIntensity(100, 0, false);
        EXPECT_EQ(latest<IntensityCtrlMsg>().intensity.function, 3);
        EXPECT_FLOAT_EQ(latest<IntensityCtrlMsg>().intensity.functionSpeed, 51.0f * 100 / 152);

        // Zoom runs against its slot, 0 giving 100 and 255 giving 0, while focus follows its slot
        // upwards.
        deDmx::PostZoomFocus(0, 255, false);
        EXPECT_EQ(latest<ZoomFocusCtrlMsg>().zoom.position, 100.0f);
        EXPECT_EQ(latest<ZoomFocusCtrlMsg>().focus.position, 100.0f);
        deDmx::PostZoomFocus(255, 0, false);
        EXPECT_EQ(latest<ZoomFocusCtrlMsg>().zoom.position, 0.0f);

        deDmx::PostBarndoorRotation(100);
        deDmx::PostBarndoorRotation(201);
        EXPECT_EQ(latest<BarndoorRotationCtrlMsg>().barndoorRotationIndex.position, 50.0f);

        // The border lies between 120 and 121: one step changes the mode from 2 to 0 and the
        // position from 0 to 1.
        deDmx::PostColorWheel(120);
        EXPECT_EQ(latest<ColorWheelMixerCtrlMsg>().colorFlag.mode, 2);
        EXPECT_EQ(latest<ColorWheelMixerCtrlMsg>().colorFlag.position, 0.0f);
        deDmx::PostColorWheel(121);
        EXPECT_EQ(latest<ColorWheelMixerCtrlMsg>().colorFlag.mode, 0);
        EXPECT_EQ(latest<ColorWheelMixerCtrlMsg>().colorFlag.position, 1.0f);
        deDmx::PostColorWheel(250);
        EXPECT_TRUE(latest<ColorWheelMixerCtrlMsg>().colormix.randomColor);
        EXPECT_EQ(latest<ColorWheelMixerCtrlMsg>().colormix.randomSpeed, 5.0f);

        deDmx::PostCyan(100, 60);
        EXPECT_TRUE(latest<CyanMixerCtrlMsg>().colormix.randomColor);
        EXPECT_FLOAT_EQ(latest<CyanMixerCtrlMsg>().colormix.randomMin, 99.0f * 100 / 126);
        // A second argument of 0 turns the random colour of the previous call off again, and the
        // first then sets the position: 51 * 100 / 255 = 20.
        deDmx::PostCyan(51, 0);
        EXPECT_FALSE(latest<CyanMixerCtrlMsg>().colormix.randomColor);
        EXPECT_EQ(latest<CyanMixerCtrlMsg>().cyan.position, 20.0f);

        deDmx::PostRays(0, 255, 2, 3, 50);
        EXPECT_EQ(latest<Ray1CtrlMsg>().rayEffect.mode, 3);
        EXPECT_EQ(latest<Ray1CtrlMsg>().rayEffect.speed, 0.0f);
        EXPECT_EQ(latest<Ray2CtrlMsg>().rayEffect.speed, 0.0f);
        EXPECT_EQ(latest<Ray4CtrlMsg>().rayEffect.speed, 100.0f);
        deDmx::PostRays(51, 0, 0, 0, 0);
        EXPECT_EQ(latest<Ray1CtrlMsg>().rayEffect.mode, 2);
        EXPECT_EQ(latest<Ray1CtrlMsg>().rayEffect.position, 20.0f);

        deDmx::PostPanTilt(65535, 0);
        EXPECT_EQ(latest<PanTiltCtrlMsg>().pan.position, 100.0f);
        EXPECT_EQ(latest<PanTiltCtrlMsg>().tilt.position, 0.0f);
    });
}

TEST_F(DmxDecodingTest, RangesAreFoundInTheirTable)
{
    // The table holds six ascending borders, which make five ranges. Each range includes its lower
    // border and excludes the next: 200 is in range 2 because 50 <= 200 < 201, and 20 already
    // belongs to range 1. The last border has no range behind it, so 256 gives 255, the answer for
    // not found.
    const uint16_t table[] = {0, 20, 50, 201, 211, 256};
    struct Case {
        uint32_t value;
        uint32_t range;
    };
    for (const Case c : {Case{0, 0}, Case{19, 0}, Case{20, 1}, Case{200, 2}, Case{210, 3}, Case{255, 4}, Case{256, 255}}) {
        EXPECT_EQ(deDmx::FindRange(c.value, 6, table), c.range) << c.value;
    }
    EXPECT_EQ(deDmx::Scale(5, 5, 3), 0.0f);
}

}  // namespace
