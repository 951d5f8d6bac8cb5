/*
 * Checks the simulated CAN bus and its log. Probes exchange frames in virtual time while an
 * observer records stamps and identifiers, which shows the arbitration order, the need for an
 * acknowledging partner and the frame length. The log test turns fixed instants and frames into
 * text lines and needs no bus.
 */
#include "sim/can/CanBus.h"

#include <gtest/gtest.h>

#include "sim/can/CanLog.h"
#include "sim/can/CanProbe.h"
#include "tests/support/VirtualTimeFixture.h"

namespace {

using sim::BusFrame;

BusFrame Frame(uint32_t id, uint8_t length, bool remote = false)
{
    BusFrame frame;
    frame.id = id;
    frame.length = length;
    frame.remote = remote;
    for (uint8_t i = 0; i < 8; ++i) frame.data[i] = static_cast<uint8_t>(0xA0 + i);
    return frame;
}

class CanBusTest : public VirtualTimeFixture {};

TEST_F(CanBusTest, ArbitrationTimingAndAcknowledge)
{
    sim::CanBus bus;
    std::vector<std::pair<double, uint32_t>> seen;
    // Stamps are fixed-point seconds with 32 fraction bits, so dividing by 2^32 gives seconds.
    bus.AddObserver([&](uint64_t ticks, const BusFrame& frame) { seen.push_back({ticks / 4294967296.0, frame.id}); });
    sim::CanProbe a(bus);
    a.Send(Frame(0x300, 8));
    runFor(0.01);
    EXPECT_TRUE(seen.empty());  // nobody to acknowledge
    sim::CanProbe b(bus);
    b.Send(Frame(0x200, 8));
    sim::CanProbe c(bus);
    c.Send(Frame(0x200, 0, true));
    runFor(0.01);
    ASSERT_EQ(seen.size(), 3u);
    // The lower identifier first, its data frame before its remote frame.
    EXPECT_EQ(seen[0].second, 0x200u);
    EXPECT_EQ(seen[1].second, 0x200u);
    EXPECT_EQ(seen[2].second, 0x300u);
    // The probe gets the data frame 0x200 and the waiting 0x300, but not its own remote frame.
    EXPECT_EQ(c.received.size(), 2u);
    EXPECT_FALSE(c.received[0].remote);
    // 8 data bytes: 118 stuffable bits + 14 stuff bits + 13 trailer bits at 1 Mbit/s.
    EXPECT_EQ(sim::CanBus::FrameBits(Frame(1, 8)), 145u);
    // The gap equals the 145 bits of the last frame, not the shorter remote frame before it:
    // stamps mark the end of a frame.
    EXPECT_NEAR(seen[2].first - seen[1].first, 145e-6, 1e-7);
}

TEST_F(CanBusTest, LogLinesAreCandumpLines)
{
    const uint64_t ticks = (uint64_t{12} << 32) | 0x80000000u;  // 12.5 s
    EXPECT_EQ(sim::CanLog::Line(ticks, Frame(0xC000000, 5)), "(0000000012.500000) can0 0C000000#A0A1A2A3A4");
    EXPECT_EQ(sim::CanLog::Line(ticks, Frame(0xC000001, 7, true)), "(0000000012.500000) can0 0C000001#R7");
    EXPECT_EQ(sim::CanLog::Line(ticks, Frame(0x6002, 0, true)), "(0000000012.500000) can0 00006002#R");
    EXPECT_EQ(sim::CanLog::Line(0, Frame(0x100, 0)), "(0000000000.000000) can0 00000100#");
}

}  // namespace
