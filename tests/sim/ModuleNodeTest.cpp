#include "sim/nodes/ModuleNode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "platform/HostFiles.h"
#include "platform/HostSettings.h"
#include "sim/can/CanProbe.h"
#include "tests/support/VirtualTimeFixture.h"

namespace {

using sim::BusFrame;

BusFrame Data(uint32_t id, std::vector<uint8_t> bytes)
{
    BusFrame frame;
    frame.id = id;
    frame.length = static_cast<uint8_t>(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) frame.data[i] = bytes[i];
    return frame;
}

BusFrame Remote(uint32_t id, uint8_t length)
{
    BusFrame frame;
    frame.id = id;
    frame.remote = true;
    frame.length = length;
    return frame;
}

class ModuleNodeTest : public VirtualTimeFixture {
protected:
    void SetUp() override
    {
        VirtualTimeFixture::SetUp();
        std::random_device random;
        state_ = (std::filesystem::temp_directory_path() / ("node-test-" + std::to_string(random()))).string();
        std::vector<sim::NodeConfig> configs;
        ASSERT_TRUE(sim::FixtureNodeSet("wash", &configs));
        node_ = std::make_unique<sim::ModuleNode>(bus_, configs[0], state_);
    }
    void TearDown() override
    {
        node_.reset();
        std::filesystem::remove_all(state_);
        VirtualTimeFixture::TearDown();
    }
    // The reply to a frame from the probe, if any came within 10 ms.
    std::vector<BusFrame> exchange(const BusFrame& frame)
    {
        probe_.received.clear();
        probe_.Send(frame);
        runFor(0.01);
        std::vector<BusFrame> replies;
        for (const BusFrame& received : probe_.received) {
            if (received.id == frame.id || received.id == (frame.id | 0x06F)) replies.push_back(received);
        }
        return replies;
    }
    std::vector<uint8_t> reply(const BusFrame& frame)
    {
        std::vector<BusFrame> replies = exchange(frame);
        if (replies.empty()) return {};
        return std::vector<uint8_t>(replies[0].data, replies[0].data + replies[0].length);
    }

    std::string state_;
    sim::CanBus bus_;
    sim::CanProbe probe_{bus_};
    std::unique_ptr<sim::ModuleNode> node_;
};

TEST_F(ModuleNodeTest, RegistersAndNodeCommands)
{
    struct Case {
        const char* what;
        BusFrame request;
        std::vector<uint8_t> answer;
    };
    exchange(Data(0xC000030, {7, 8}));
    const Case cases[] = {
        {"announcement", Remote(0xC000000, 5), {0x02, 0x10, 0x01, 0x00, 0x02}},
        {"boot loader version", Remote(0xC000001, 7), {0x01, 0x00, 37, 0x00, 0x00, 0x00, 0x01}},
        {"application version", Remote(0xC000003, 7), {0x01, 0x00, 75, 0x00, 0x00, 0x00, 0x01}},
        {"item 1", Remote(0xC000023, 8), {0x02, 0x02, 0, 0, 0, 0, 0, 0}},
        {"read-back", Remote(0xC000031, 2), {7, 8}},
        {"never written", Remote(0xC000041, 3), {0, 0, 0}},
        {"zero length", Remote(0xC00003F, 0), {}},
        {"node temperature", Remote(0xC000007, 2), {250, 0}},
        {"board sensor", Remote(0xC061000, 2), {250, 0}},
        {"EEPROM engine idle", Remote(0xC000061, 1), {0}},
    };
    for (const Case& c : cases) {
        std::vector<BusFrame> replies = exchange(c.request);
        ASSERT_EQ(replies.size(), 1u) << c.what;
        EXPECT_FALSE(replies[0].remote) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(replies[0].data, replies[0].data + replies[0].length), c.answer) << c.what;
    }
    exchange(Data(0xC000006, {1}));
    EXPECT_EQ(node_->Mode(), 1);
    exchange(Data(0xC000006, {1}));
    EXPECT_EQ(reply(Remote(0xC000000, 5)), (std::vector<uint8_t>{0x02, 0x10, 0x01, 0x00, 0x01}));
}

TEST_F(ModuleNodeTest, MotorsFansSensorsAndBallast)
{
    // Set-point 2.5 steps: taken at the sync, reported in the status.
    exchange(Data(0xC010010, {2, 0, 0, 0, 0x00, 0x80, 0, 0}));
    EXPECT_EQ(reply(Data(0xC01006E, {1})), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
    exchange(Data(0x100, {1}));
    EXPECT_EQ(node_->MotorPosition(0), 0x28000);
    EXPECT_EQ(reply(Data(0xC01006E, {1})), (std::vector<uint8_t>{1, 0, 2, 0, 0, 0, 0x00, 0x80}));
    exchange(Data(0xC01004A, {0xFF}));
    EXPECT_EQ(reply(Data(0xC01006E, {1}))[1], 0x01);
    runFor(0.6);
    EXPECT_EQ(reply(Data(0xC01006E, {1})), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));

    exchange(Data(0xC081000, {40}));
    EXPECT_EQ(reply(Remote(0xC081003, 2)), (std::vector<uint8_t>{0xB0, 0x04}));  // 1200
    node_->SetFanSpeed(1, 777);
    EXPECT_EQ(reply(Remote(0xC081003, 2)), (std::vector<uint8_t>{0x09, 0x03}));
    node_->SetTemperature(2, -12.5);
    EXPECT_EQ(reply(Remote(0xC062000, 2)), (std::vector<uint8_t>{0x83, 0xFF}));

    // The ballast reports unasked; the lamp is on a strike time after power came.
    exchange(Data(0xC0B0000, {0xDE, 0x03}));
    runFor(1.6);
    probe_.received.clear();
    runFor(0.6);
    ASSERT_FALSE(probe_.received.empty());
    const BusFrame& status = probe_.received.back();
    EXPECT_EQ(status.id, 0xC0B006Fu);
    EXPECT_EQ(status.data[2], 0);
    node_->faults.flicker = true;
    std::vector<uint8_t> seen;
    for (int i = 0; i < 4; ++i) {
        probe_.received.clear();
        runFor(0.5);
        for (const BusFrame& frame : probe_.received) {
            if (frame.id == 0xC0B006F) seen.push_back(frame.data[2] & 1);
        }
    }
    EXPECT_EQ(seen, (std::vector<uint8_t>{1, 0, 1, 0}));
}

TEST_F(ModuleNodeTest, FaultsOfTheReplies)
{
    node_->faults.lengthError = 2;
    EXPECT_EQ(reply(Remote(0xC000001, 7)).size(), 5u);
    node_->faults.lengthError = 0;
    node_->faults.shortVersion = true;
    EXPECT_EQ(reply(Remote(0xC000003, 7)), (std::vector<uint8_t>{0x01, 0x00}));
    node_->faults.shortVersion = false;
    node_->faults.extraDelay = 0.02;
    EXPECT_TRUE(reply(Remote(0xC000001, 7)).empty());  // not within 10 ms
    runFor(0.02);
    node_->faults.extraDelay = 0;
    node_->faults.silent = true;
    EXPECT_TRUE(reply(Remote(0xC000001, 7)).empty());
}

}  // namespace

// A kill while the node saves its EEPROM image leaves the last image whole: the old
// file stands untouched until the new one, written in full, replaces it.
TEST_F(ModuleNodeTest, ASaveReplacesTheImageWhole)
{
    const std::string path = state_ + "/can/node-C000000-eeprom.bin";
    const uintmax_t size = std::filesystem::file_size(path);
    std::vector<std::string> replaced;
    rtos::host::SetReplaceFileHook([&](const std::string& saved) {
        replaced.push_back(saved);
        EXPECT_EQ(std::filesystem::file_size(saved), size);  // at the kill: still the old image, whole
    });
    node_->BlankEeprom();
    rtos::host::SetReplaceFileHook(nullptr);
    EXPECT_EQ(replaced, std::vector<std::string>{path});
    EXPECT_EQ(std::filesystem::file_size(path), size);
}
