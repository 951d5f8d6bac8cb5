/*
 * Feeds hand-built 8-byte status frames and watchdog ticks to MotorFeedback and checks the status
 * word, position and flags that come out. Frame() lays out the bytes, OnStatus() decodes them
 * through a MotorCalibration into a Report, and Tick() counts 10 ms of silence. State carries over
 * between calls on one object, so the order of ticks and frames within a test is part of what it
 * checks.
 */
#include <gtest/gtest.h>

#include "modules/motion/motor/MotorFeedback.h"

namespace {

struct Status {
    uint8_t data[8];
};

Status Frame(uint8_t flags, int32_t whole = 0, uint16_t fraction = 0, uint8_t kind = 1)
{
    // The cast keeps the two's complement bits, so the shifts also give the little-endian bytes of
    // a negative number: -41 becomes D7 FF FF FF.
    const auto w = static_cast<uint32_t>(whole);
    return {{kind, flags, static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16),
             static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(fraction), static_cast<uint8_t>(fraction >> 8)}};
}

TEST(MotorFeedbackTest, WatchdogMarksASilentNode)
{
    MotorFeedback feedback;
    EXPECT_EQ(0xFFFF, feedback.Status());
    for (int tick = 0; tick < 500; ++tick) {
        feedback.Tick();
    }
    EXPECT_EQ(0xFFFF, feedback.Status());
    feedback.Tick();  // 501 ticks, just over 5 s
    EXPECT_EQ(0x10, feedback.Status());
    EXPECT_EQ(0u, feedback.Watchdog());

    // A frame that is not a position report still shows the node is alive.
    MotorFeedback alive;
    MotorFeedback::Report report{};
    // These frames come 400 ticks apart, within the 500 that the watchdog allows. OnStatus()
    // returns false for kind 2, and the flags 0x04 do not reach Status(), which stays at 0xFFFF.
    const Status other = Frame(0x04, 0, 0, 2);
    for (int tick = 0; tick < 1000; ++tick) {
        alive.Tick();
        if (tick % 400 == 0) {
            EXPECT_FALSE(alive.OnStatus(other.data, 8, MotorCalibration{}, &report));
        }
    }
    EXPECT_EQ(0xFFFF, alive.Status());
    // A reported status keeps its bits and gains the silent bit.
    const Status busy = Frame(0x05);
    ASSERT_TRUE(alive.OnStatus(busy.data, 8, MotorCalibration{}, &report));
    for (int tick = 0; tick < 501; ++tick) {
        alive.Tick();
    }
    EXPECT_EQ(0x15, alive.Status());
}

TEST(MotorFeedbackTest, PositionThroughTheCalibration)
{
    MotorCalibration calibration;
    calibration.positionOffset = 10.0;
    calibration.stepsPerUnit = 4.0;
    MotorFeedback feedback;
    MotorFeedback::Report report{};
    const Status status = Frame(0x00, -41, 0x8000);  // -40.5 steps
    ASSERT_TRUE(feedback.OnStatus(status.data, 8, calibration, &report));
    EXPECT_DOUBLE_EQ(-40.5 / 4.0 - 10.0, report.position);
    EXPECT_DOUBLE_EQ(report.position, feedback.Position());
    EXPECT_EQ(0, feedback.Status());
    // With a length of 7 the frame is refused whole; decoded, it would have moved the position to
    // 100 / 4 - 10 = 15.
    const Status shortFrame = Frame(0x03, 100);
    EXPECT_FALSE(feedback.OnStatus(shortFrame.data, 7, calibration, &report));
    EXPECT_DOUBLE_EQ(-40.5 / 4.0 - 10.0, feedback.Position());
}

TEST(MotorFeedbackTest, FlagsAreHeldForSomeFrames)
{
    MotorFeedback feedback;
    MotorFeedback::Report report{};
    const Status both = Frame(0x03);
    const Status none = Frame(0x00);
    ASSERT_TRUE(feedback.OnStatus(both.data, 8, MotorCalibration{}, &report));
    EXPECT_TRUE(report.busy);
    EXPECT_TRUE(report.moving);
    // After the last frame with both bits set, bit 0 stays reported for four more frames and bit 1
    // for two.
    const bool bit0[] = {true, true, true, true, false};
    const bool moving[] = {true, true, false, false, false};
    for (int frame = 0; frame < 5; ++frame) {
        ASSERT_TRUE(feedback.OnStatus(none.data, 8, MotorCalibration{}, &report));
        EXPECT_EQ(bit0[frame], report.busy) << "frame " << frame + 1 << " without bit 0";
        EXPECT_EQ(moving[frame], report.moving) << "frame " << frame + 1 << " without bit 1";
    }
    // HoldMoving() raises the moving flag again without a frame that carries bit 1, and leaves
    // busy alone.
    feedback.HoldMoving();
    ASSERT_TRUE(feedback.OnStatus(none.data, 8, MotorCalibration{}, &report));
    EXPECT_TRUE(report.moving);
    EXPECT_FALSE(report.busy);
}

}  // namespace
