/*
 * Drives the CAN device through its driver interface on the simulated board. Frames go in by
 * status writes, register writes start or stop the work on them, and status reads hand back the
 * queued events. A CanProbe on the bus plays the other station: without one nothing is
 * acknowledged and frames stay pending, which the tests use to fill or stall the queue. Bus
 * traffic moves on only while runFor lets simulated time pass.
 */
#include "kernel/src/at91sam9263_can.h"
#include "kernel/src/canHal.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/Resources.h"
#include "sim/can/CanProbe.h"
#include "sim/can/CanRegisters.h"
#include "sim/chip/RegisterAccess.h"
#include "tests/support/BoardFixture.h"

namespace {

using candev::CanEvent;
using candev::CanFrame;

class CanDeviceTest : public BoardFixture {
protected:
    void SetUp() override
    {
        BoardFixture::SetUp();
        // Comes before the request below, which looks the device up by its name.
        ASSERT_EQ(can_init(), 0);
        ASSERT_EQ(rtos::RequestResource(&device_, "CanDev0", rtos::ResourceManagerPassword()), rtos::Success);
    }

    // The kind selects where the frame goes: 1 appends to the transmit queue, 2 sets up the remote
    // request and 3 the single transmit. Kinds 2 and 3 send nothing until their start register is
    // written.
    rtos::Error status(uint32_t kind, const CanFrame& frame)
    {
        return rtos::WriteIODeviceStatus(device_, kind, &frame, sizeof frame);
    }
    // The register number is the command and the value is unused here: 1 kicks the queue, 2 and 3
    // start and close the remote pair, 4 and 5 switch reception on and off, 6 and 7 start and stop
    // the single transmit.
    rtos::Error reg(uint32_t number) { return rtos::WriteIODeviceRegister(device_, number, 0); }
    static CanFrame Frame(uint32_t id, uint8_t length)
    {
        CanFrame frame{};
        frame.identifier = id;
        frame.length = length;
        // Fills the 8 data bytes whatever the length, so bytes beyond it are known as well.
        for (uint8_t i = 0; i < 8; ++i) frame.data[i] = static_cast<uint8_t>(0x10 + i);
        return frame;
    }
    // Reads until the device refuses, which empties its event queue. A second call therefore
    // returns only what happened since the first.
    std::vector<CanEvent> events()
    {
        std::vector<CanEvent> taken;
        CanEvent event;
        while (rtos::ReadIODeviceStatus(device_, 1, &event, sizeof event) == 0) taken.push_back(event);
        return taken;
    }
    std::vector<uint32_t> codes()
    {
        std::vector<uint32_t> list;
        for (const CanEvent& event : events()) list.push_back(event.code);
        return list;
    }

    rtos::IODevice device_ = nullptr;
};

TEST_F(CanDeviceTest, QueueFillReportsHighFullAndLowInOrder)
{
    // Without another station nothing is acknowledged: mailbox 1 holds the first frame.
    std::vector<std::pair<int, uint32_t>> seen;
    int accepted = 0;
    for (int i = 0; i < 129; ++i) {
        if (status(1, Frame(0x100 + i, 8)) == 0) ++accepted;
        reg(1);
        for (uint32_t code : codes()) seen.push_back({i, code});
    }
    // Mailbox 1 holds the first frame, the queue 128 more; the level counts the queue.
    EXPECT_EQ(accepted, 129);
    // After frame i the queue holds i frames, as frame 0 sits in the mailbox. Code 1 comes at
    // level 90 and code 2 at 127, one before the last frame that still fits.
    EXPECT_EQ(seen, (std::vector<std::pair<int, uint32_t>>{{90, 1}, {127, 2}}));
    // The probe acknowledges from here on, so the pending frames drain in order, from 0x100 to
    // 0x100 + 128 = 0x180.
    sim::CanProbe probe(board().Bus());
    runFor(0.1);
    EXPECT_EQ(probe.received.size(), 129u);
    EXPECT_EQ(reg(1), 1);  // empty queue, idle mailbox: nothing started
    EXPECT_EQ(codes(), std::vector<uint32_t>{0});
    EXPECT_EQ(probe.received.front().id, 0x100u);
    EXPECT_EQ(probe.received.back().id, 0x180u);
}

// Stalled kicks are tolerated 51 times; the next one resets the controller and throws away the
// queued frames. The 100 frames make sure that the queue still holds some by then.
TEST_F(CanDeviceTest, StalledQueueIsResetOnThe52ndStalledKick)
{
    for (int i = 0; i < 100; ++i) status(1, Frame(0x200, 1));
    // Nothing is acknowledged, so every kick is a stalled one.
    for (int kick = 1; kick <= 51; ++kick) reg(1);
    EXPECT_EQ(can_flowCounters().resets, 0u);
    reg(1);
    EXPECT_EQ(can_flowCounters().resets, 1u);
    EXPECT_EQ(can_flowCounters().queued, 0u);
}

TEST_F(CanDeviceTest, RemotePairIsBusyUntilClosedOrAnswered)
{
    sim::CanProbe probe(board().Bus());
    ASSERT_EQ(status(2, Frame(0xC000001, 7)), 0);
    EXPECT_EQ(reg(2), 0);
    // The pair takes one request at a time: a second start is refused until register 3 closes it
    // or an answer arrives. No simulated time passes between these writes, which is why the closed
    // request stays off the bus.
    EXPECT_EQ(reg(2), 1);
    EXPECT_EQ(reg(3), 0);
    EXPECT_EQ(reg(2), 0);
    runFor(0.01);
    // The closed request never reached the wire.
    ASSERT_EQ(probe.received.size(), 1u);
    EXPECT_TRUE(probe.received[0].remote);
    EXPECT_EQ(probe.received[0].length, 7);
    sim::BusFrame answer;
    answer.id = 0xC000001;
    answer.length = 7;
    // The seventh byte is the last one that a length of 7 carries.
    answer.data[6] = 0x77;
    probe.Send(answer);
    runFor(0.01);
    std::vector<CanEvent> taken = events();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].code, 3u);
    EXPECT_EQ(taken[0].frame.identifier, 0xC000001u);
    EXPECT_EQ(taken[0].frame.length, 7);
    EXPECT_EQ(taken[0].frame.data[6], 0x77);
    EXPECT_EQ(reg(2), 0);  // the answer made the pair idle
}

TEST_F(CanDeviceTest, ReceptionOffDropsAndLongLengthsCarryEightBytes)
{
    sim::CanProbe probe(board().Bus());
    sim::BusFrame frame;
    frame.id = 0x1234567;
    frame.length = 2;
    // Reception starts switched off, so this frame leaves no event, not even later when reception
    // is switched on.
    probe.Send(frame);
    runFor(0.01);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(reg(4), 0);
    EXPECT_EQ(reg(4), 0);  // already on: nothing changes
    frame.length = 12;     // a length code above 8 still carries 8 bytes
    for (uint8_t i = 0; i < 8; ++i) frame.data[i] = i;
    probe.Send(frame);
    runFor(0.01);
    std::vector<CanEvent> taken = events();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].code, 4u);
    EXPECT_EQ(taken[0].frame.type, 2u);
    EXPECT_EQ(taken[0].frame.length, 8);
    EXPECT_EQ(taken[0].frame.data[7], 7);
    EXPECT_EQ(taken[0].frame.mask, 0x20000000u);
    EXPECT_EQ(reg(5), 0);
    probe.Send(frame);
    runFor(0.01);
    EXPECT_TRUE(events().empty());
}

TEST_F(CanDeviceTest, SingleTransmitReportsItsFrameOnceSent)
{
    ASSERT_EQ(status(3, Frame(0xC000006, 1)), 0);
    EXPECT_EQ(reg(6), 0);
    EXPECT_EQ(reg(6), 1);
    runFor(0.01);
    EXPECT_TRUE(events().empty());  // nobody acknowledges
    EXPECT_EQ(reg(7), 0);
    sim::CanProbe probe(board().Bus());
    // The frame written at the start is still loaded after the stop, so it can be started again
    // without another status write.
    EXPECT_EQ(reg(6), 0);
    runFor(0.01);
    std::vector<CanEvent> taken = events();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].code, 5u);
    EXPECT_EQ(taken[0].frame.identifier, 0xC000006u);
    EXPECT_EQ(probe.received.size(), 1u);
}

// Sizes must match exactly: a frame write of 20 bytes and an event read of 24 are refused, as are
// unknown kinds and registers. A refused bit rate leaves the register at its former value.
TEST_F(CanDeviceTest, RefusedCallsAndPresets)
{
    CanFrame frame = Frame(1, 1);
    EXPECT_EQ(rtos::WriteIODeviceStatus(device_, 1, &frame, 20), 1);
    EXPECT_EQ(rtos::WriteIODeviceStatus(device_, 4, &frame, sizeof frame), 1);
    EXPECT_EQ(reg(8), 1);
    rtos::Value value = 0;
    EXPECT_EQ(rtos::ReadIODeviceRegister(device_, 0, &value), 0);
    EXPECT_EQ(rtos::ReadIODeviceRegister(device_, 1, &value), 1);
    CanEvent event;
    EXPECT_EQ(rtos::ReadIODeviceStatus(device_, 1, &event, 24), 1);
    EXPECT_EQ(hw::Read32(chip::can::Base + chip::can::BR), 0x00043754u);
    EXPECT_NE(hw::Read32(chip::can::Base + chip::can::SR) & chip::can::WAKEUP, 0u);
    // Only the four presets are taken; the controller is on again either way.
    EXPECT_EQ(canHal_SetBaudrate(0x00012345), 1);
    EXPECT_EQ(hw::Read32(chip::can::Base + chip::can::BR), 0x00043754u);
    EXPECT_EQ(canHal_SetBaudrate(0x00093376), 0);
    EXPECT_EQ(board().Can().BitRate(), 500000u);
    EXPECT_NE(hw::Read32(chip::can::Base + chip::can::MR) & chip::can::CANEN, 0u);
}

}  // namespace
