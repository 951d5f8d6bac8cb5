// Pan and tilt from a console on the simulated line, through the decoder and the
// pan/tilt driver to the motors' set-point frames on the bus of the wash fixture.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/Board.h"
#include "sim/dmx/DmxPeer.h"
#include "tests/app/ApplicationFixture.h"

namespace {

constexpr uint32_t Bridge = 0xC000000;
constexpr uint32_t SetpointRecord = 0x010;

// Each axis: its motor's set-point identifier and its coarse and fine slots in the
// factory personality at address 1.
struct Axis {
    const char* name;
    uint32_t setpoint;
    size_t coarse;
    size_t fine;
};
const Axis Axes[] = {
    {"pan", Bridge | 0x10000 | SetpointRecord, 15, 16},
    {"tilt", Bridge | 0x11000 | SetpointRecord, 17, 18},
};

using Setpoint = std::vector<uint8_t>;

class PanTiltLineTest : public ApplicationFixture {
protected:
    void SetUp() override
    {
        ApplicationFixture::SetUp();
        sim::TheBoard().FitModules("wash");
        sim::TheBoard().Bus().AddObserver([this](uint64_t, const sim::BusFrame& frame) {
            for (const Axis& axis : Axes) {
                if (frame.id == axis.setpoint) setpoints_[axis.setpoint].emplace_back(frame.data, frame.data + 6);
            }
        });
        bootApplication();
        runUntil([&] { return console().find("SSQ: set MODULE_STATE_MAINS_ATTACH_AND_RUN") != std::string::npos; }, 200.0);
        ASSERT_NE(console().find("SSQ: set MODULE_STATE_MAINS_ATTACH_AND_RUN"), std::string::npos) << console();
        peer_ = std::make_unique<sim::DmxPeer>(sim::TheBoard().DmxLineOf(2));
        peer_->StartStream(44, [this](std::vector<uint8_t>& frame) {
            frame.assign(513, 0);
            for (size_t i = 0; i < std::size(Axes); ++i) frame[Axes[i].coarse] = frame[Axes[i].fine] = levels_[i];
        });
    }
    void TearDown() override
    {
        peer_.reset();
        ApplicationFixture::TearDown();
    }

    // Holds pan and tilt at their slot values for ten seconds and returns each axis'
    // last set-point, checked steady: the last twenty frames carry the same set-point.
    std::map<uint32_t, Setpoint> holdAt(uint8_t pan, uint8_t tilt)
    {
        levels_[0] = pan;
        levels_[1] = tilt;
        setpoints_.clear();
        runFor(10.0);
        std::map<uint32_t, Setpoint> result;
        for (const Axis& axis : Axes) {
            const std::vector<Setpoint>& seen = setpoints_[axis.setpoint];
            EXPECT_GT(seen.size(), 100u) << axis.name << " at " << int{pan} << "/" << int{tilt};
            if (seen.size() < 20) continue;
            for (size_t i = seen.size() - 20; i < seen.size(); ++i) {
                EXPECT_EQ(seen[i], seen.back()) << axis.name << " at " << int{pan} << "/" << int{tilt} << " is not steady";
            }
            result[axis.setpoint] = seen.back();
        }
        return result;
    }

    std::unique_ptr<sim::DmxPeer> peer_;
    uint8_t levels_[std::size(Axes)] = {};
    std::map<uint32_t, std::vector<Setpoint>> setpoints_;
};

// Pan goes to full travel first, then tilt, so each motor follows its own slots.
TEST_F(PanTiltLineTest, PanTiltFromTheConsoleSettleAtTwoSetpointsEach)
{
    const std::map<uint32_t, Setpoint> low = holdAt(0, 0);
    const std::map<uint32_t, Setpoint> panFull = holdAt(255, 0);
    const std::map<uint32_t, Setpoint> bothFull = holdAt(255, 255);
    const std::map<uint32_t, Setpoint> back = holdAt(0, 0);
    for (const auto* seen : {&low, &panFull, &bothFull, &back}) ASSERT_EQ(seen->size(), std::size(Axes));
    const uint32_t pan = Axes[0].setpoint;
    const uint32_t tilt = Axes[1].setpoint;
    EXPECT_NE(panFull.at(pan), low.at(pan)) << "full travel moves the pan motor";
    EXPECT_EQ(panFull.at(tilt), low.at(tilt)) << "the pan slots leave tilt alone";
    EXPECT_NE(bothFull.at(tilt), low.at(tilt)) << "full travel moves the tilt motor";
    EXPECT_EQ(bothFull.at(pan), panFull.at(pan)) << "the tilt slots leave pan alone";
    EXPECT_EQ(back, low) << "back at 0, the same set-points";
}

}  // namespace
