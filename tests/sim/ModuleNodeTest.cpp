/*
 * Drives one simulated module node over a CAN bus, as its controller would, and compares the raw
 * bytes of its answers. The fixture joins a probe and a node to the same bus and gives the node a
 * state folder of its own; the tests send a frame, let 10 ms of virtual time pass and look at what
 * the probe received. Some tests also set values or faults in the node directly, or destroy and
 * rebuild it on the same folder to imitate a power cycle, so what persists is what lies in that
 * folder.
 */
#include "sim/nodes/ModuleNode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/HostFiles.h"
#include "platform/HostSettings.h"
#include "sim/can/CanProbe.h"
#include "tests/support/VirtualTimeFixture.h"

namespace {

using sim::BusFrame;

// The frame length follows from the byte count, which must not exceed the 8 bytes of a CAN
// payload, as the copy has no limit of its own.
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
        // The random suffix keeps runs at the same time from sharing node files.
        state_ = (std::filesystem::temp_directory_path() / ("node-test-" + std::to_string(random()))).string();
        std::vector<sim::NodeConfig> configs;
        ASSERT_TRUE(sim::FixtureNodeSet("wash", &configs));
        node_ = std::make_unique<sim::ModuleNode>(bus_, configs[0], state_);
    }
    void TearDown() override
    {
        // The node goes first, while its bus, its folder and virtual time still exist.
        node_.reset();
        std::filesystem::remove_all(state_);
        VirtualTimeFixture::TearDown();
    }
    // The reply to a frame from the probe, if any came within 10 ms.
    std::vector<BusFrame> exchange(const BusFrame& frame)
    {
        // Frames from earlier steps, such as unasked reports, must not count as replies to this
        // one.
        probe_.received.clear();
        probe_.Send(frame);
        runFor(0.01);
        std::vector<BusFrame> replies;
        for (const BusFrame& received : probe_.received) {
            // A remote request is answered under its own identifier, a command under the one with
            // the bits 0x06F set: 0xC01006E is answered by 0xC01006F. Other traffic of the node is
            // left out.
            if (received.id == frame.id || received.id == (frame.id | 0x06F)) replies.push_back(received);
        }
        return replies;
    }
    std::vector<uint8_t> reply(const BusFrame& frame)
    {
        std::vector<BusFrame> replies = exchange(frame);
        // An empty result means either no reply or a reply without data; a test that must tell
        // them apart uses exchange() and counts the frames.
        if (replies.empty()) return {};
        return std::vector<uint8_t>(replies[0].data, replies[0].data + replies[0].length);
    }

    std::string state_;
    sim::CanBus bus_;
    // Declared after the bus because it is constructed on it; members are destroyed in reverse, so
    // the probe leaves before the bus does.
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
    // These bytes are what the read-back case expects one identifier higher, at 0xC000031. The
    // item at 0xC000041 gets no write and so reads as zeros in the requested length.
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
        // The zero-length case needs the frame count: an empty answer must still be one frame.
        std::vector<BusFrame> replies = exchange(c.request);
        ASSERT_EQ(replies.size(), 1u) << c.what;
        EXPECT_FALSE(replies[0].remote) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(replies[0].data, replies[0].data + replies[0].length), c.answer) << c.what;
    }
    exchange(Data(0xC000006, {1}));
    EXPECT_EQ(node_->Mode(), 1);
    // Repeating the command must leave the mode at 1. The last byte of the announcement is the
    // mode, so it now ends in 1 where the table had 2.
    exchange(Data(0xC000006, {1}));
    EXPECT_EQ(reply(Remote(0xC000000, 5)), (std::vector<uint8_t>{0x02, 0x10, 0x01, 0x00, 0x01}));
}

TEST_F(ModuleNodeTest, MotorsFansSensorsAndBallast)
{
    // Set-point 2.5 steps: taken at the sync, reported in the status.
    exchange(Data(0xC010010, {2, 0, 0, 0, 0x00, 0x80, 0, 0}));
    // The set-point alone moves nothing: before the sync frame 0x100 the status still reports
    // position zero.
    EXPECT_EQ(reply(Data(0xC01006E, {1})), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
    exchange(Data(0x100, {1}));
    // The position has 16 fraction bits: 2.5 * 65536 = 163840 = 0x28000.
    EXPECT_EQ(node_->MotorPosition(0), 0x28000);
    // The whole steps start at byte 2 and the fraction at byte 6, both low byte first: 2 and
    // 0x8000, which is half a step.
    EXPECT_EQ(reply(Data(0xC01006E, {1})), (std::vector<uint8_t>{1, 0, 2, 0, 0, 0, 0x00, 0x80}));
    exchange(Data(0xC01004A, {0xFF}));
    // Byte 1 is 1 while the motion started by this command lasts; after another 0.6 s it is back
    // to 0 and so is the position.
    EXPECT_EQ(reply(Data(0xC01006E, {1}))[1], 0x01);
    runFor(0.6);
    EXPECT_EQ(reply(Data(0xC01006E, {1})), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));

    exchange(Data(0xC081000, {40}));
    EXPECT_EQ(reply(Remote(0xC081003, 2)), (std::vector<uint8_t>{0xB0, 0x04}));  // 1200
    // A value set directly replaces the one derived from the command: 777 is 0x0309, sent low byte
    // first.
    node_->SetFanSpeed(1, 777);
    EXPECT_EQ(reply(Remote(0xC081003, 2)), (std::vector<uint8_t>{0x09, 0x03}));
    // Temperatures travel as signed tenths of a degree in 16 bits, low byte first: -12.5 becomes
    // -125, which is 0xFF83. The 250 in the register test is 25.0 degrees.
    node_->SetTemperature(2, -12.5);
    EXPECT_EQ(reply(Remote(0xC062000, 2)), (std::vector<uint8_t>{0x83, 0xFF}));

    // The ballast reports unasked; the lamp is on a strike time after power came.
    exchange(Data(0xC0B0000, {0xDE, 0x03}));
    runFor(1.6);
    // Reports from the strike time are dropped, so that the one examined below dates from after
    // it.
    probe_.received.clear();
    runFor(0.6);
    ASSERT_FALSE(probe_.received.empty());
    const BusFrame& status = probe_.received.back();
    EXPECT_EQ(status.id, 0xC0B006Fu);
    EXPECT_EQ(status.data[2], 0);
    node_->faults.flicker = true;
    std::vector<uint8_t> seen;
    // With one report in each half-second window, four windows give four samples, and bit 0 has to
    // alternate between them.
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
    // The fault shortens the reply by this many bytes: 7 requested, 5 sent.
    node_->faults.lengthError = 2;
    EXPECT_EQ(reply(Remote(0xC000001, 7)).size(), 5u);
    node_->faults.lengthError = 0;
    node_->faults.shortVersion = true;
    EXPECT_EQ(reply(Remote(0xC000003, 7)), (std::vector<uint8_t>{0x01, 0x00}));
    node_->faults.shortVersion = false;
    node_->faults.extraDelay = 0.02;
    EXPECT_TRUE(reply(Remote(0xC000001, 7)).empty());  // not within 10 ms
    // Lets the delayed reply arrive now. Otherwise it would fall into the next exchange and look
    // like an answer from the silent node.
    runFor(0.02);
    node_->faults.extraDelay = 0;
    node_->faults.silent = true;
    EXPECT_TRUE(reply(Remote(0xC000001, 7)).empty());
}

// Every node announces itself within its first second, whatever its number.
TEST_F(ModuleNodeTest, AnnouncesWithinTheFirstSecond)
{
    std::vector<sim::NodeConfig> configs;
    ASSERT_TRUE(sim::FixtureNodeSet("wash", &configs));
    for (uint16_t number : {1, 5, 7, 16, 100, 0xFFFF}) {
        // The old node must be gone before the new one is built. Assigning alone would construct
        // the new node first, and for a moment two would share the bus and the folder.
        node_.reset();
        sim::NodeConfig config = configs[1];
        config.number = number;
        node_ = std::make_unique<sim::ModuleNode>(bus_, config, state_);
        probe_.received.clear();
        runFor(1.0);
        bool announced = false;
        // The announcement comes under the identifier of the second configuration for all these
        // numbers; changing the number does not move the node to another address.
        for (const BusFrame& frame : probe_.received) announced = announced || frame.id == 0xC100000;
        EXPECT_TRUE(announced) << number;
    }
}

// The application the node runs follows its flash file: the revision of the image's
// version record, the boot loader when the image is incomplete.
TEST_F(ModuleNodeTest, ApplicationFollowsItsFlash)
{
    constexpr uint32_t Area = 0x20000;
    const std::string flashFile = state_ + "/can/node-C000000-flash-2.bin";
    // Builds a full flash area whose last 8 bytes are the version record: "REV", a zero and the
    // revision, low byte first. Without the record the filler runs to the end.
    auto image = [](bool record, uint32_t revision) {
        std::vector<uint8_t> bytes(Area, 0x3C);
        if (record) {
            const uint8_t tail[8] = {'R', 'E', 'V', 0, static_cast<uint8_t>(revision), static_cast<uint8_t>(revision >> 8),
                                     static_cast<uint8_t>(revision >> 16), static_cast<uint8_t>(revision >> 24)};
            std::copy(tail, tail + 8, bytes.end() - 8);
        }
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> flash;  // empty: no flash file
        uint8_t mode;
        std::vector<uint8_t> version;
    };
    std::vector<uint8_t> interrupted = image(true, 75);
    // Blanks the second half, as if programming had stopped there. The record sits at the very
    // end, so it is lost too and the node has no valid application.
    std::fill(interrupted.begin() + Area / 2, interrupted.end(), 0xFF);
    // The revision fills bytes 2 to 5 of the version reply, low byte first: 0x01000035 gives 0x35,
    // 0, 0, 0x01. In mode 1, the boot loader, the seven bytes all read 0xFF.
    const Case cases[] = {
        {"factory application", {}, 2, {0x01, 0x00, 75, 0, 0, 0, 0x01}},
        {"older image", image(true, 74), 2, {0x01, 0x00, 74, 0, 0, 0, 0x01}},
        {"wide revision", image(true, 0x01000035), 2, {0x01, 0x00, 0x35, 0, 0, 0x01, 0x01}},
        {"interrupted upload", interrupted, 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"image without a record", image(false, 0), 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"file cut short", std::vector<uint8_t>(Area / 2, 0x3C), 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    std::vector<sim::NodeConfig> configs;
    ASSERT_TRUE(sim::FixtureNodeSet("wash", &configs));
    for (const Case& c : cases) {
        node_.reset();
        // Otherwise the image of the previous case would still be there for the factory case,
        // which writes none. Removing a file that does not exist is no error.
        std::filesystem::remove(flashFile);
        if (!c.flash.empty()) {
            // The temporary stream closes at the end of the statement, so the file is complete
            // before the node below reads it.
            std::ofstream(flashFile, std::ios::binary)
                .write(reinterpret_cast<const char*>(c.flash.data()), static_cast<std::streamsize>(c.flash.size()));
        }
        node_ = std::make_unique<sim::ModuleNode>(bus_, configs[0], state_);
        EXPECT_EQ(node_->Mode(), c.mode) << c.what;
        EXPECT_EQ(reply(Remote(0xC000000, 5)), (std::vector<uint8_t>{0x02, 0x10, 0x01, 0x00, c.mode})) << c.what;
        EXPECT_EQ(reply(Remote(0xC000003, 7)), c.version) << c.what;
    }

    // Selecting the application for programming erases it: a node switched off then
    // starts in its boot loader; programmed to the end, it runs the new image.
    node_.reset();
    std::filesystem::remove(flashFile);
    node_ = std::make_unique<sim::ModuleNode>(bus_, configs[0], state_);
    // The running application is left for the boot loader before the flash is selected. After the
    // restart below this step is not needed, as the node is already in mode 1.
    exchange(Data(0xC000006, {1}));
    exchange(Data(0xC000200, {2}));
    EXPECT_EQ(node_->Flash(2), std::vector<uint8_t>(Area, 0xFF));
    node_.reset();
    node_ = std::make_unique<sim::ModuleNode>(bus_, configs[0], state_);
    EXPECT_EQ(node_->Mode(), 1);
    exchange(Data(0xC000200, {2}));
    const std::vector<uint8_t> update = image(true, 76);
    // 0x20000 bytes make 512 sectors, each sent as 32 frames of 8 bytes. The data frames carry no
    // offset, so their order alone places the bytes; the frame after them names the sector, low
    // byte first (511 is 0xFF, 0x01). At 10 ms an exchange the upload takes about 169 s of virtual
    // time.
    for (uint32_t sector = 0; sector < Area / 256; ++sector) {
        for (uint32_t i = 0; i < 256; i += 8) {
            exchange(Data(0xC000080, std::vector<uint8_t>(update.begin() + sector * 256 + i, update.begin() + sector * 256 + i + 8)));
        }
        exchange(Data(0xC000202, {static_cast<uint8_t>(sector), static_cast<uint8_t>(sector >> 8)}));
    }
    EXPECT_EQ(node_->Flash(2), update);
    node_.reset();
    node_ = std::make_unique<sim::ModuleNode>(bus_, configs[0], state_);
    EXPECT_EQ(node_->Mode(), 2);
    EXPECT_EQ(node_->AppRevision(), 76u);
}

}  // namespace

// A kill while the node saves its EEPROM image leaves the last image whole: the old
// file stands untouched until the new one, written in full, replaces it.
TEST_F(ModuleNodeTest, ASaveReplacesTheImageWhole)
{
    const std::string path = state_ + "/can/node-C000000-eeprom.bin";
    // The file exists as soon as the node is built. Blanking does not change its size, so one
    // number serves for the old and the new image.
    const uintmax_t size = std::filesystem::file_size(path);
    std::vector<std::string> replaced;
    rtos::host::SetReplaceFileHook([&](const std::string& saved) {
        replaced.push_back(saved);
        EXPECT_EQ(std::filesystem::file_size(saved), size);  // at the kill: still the old image, whole
    });
    node_->BlankEeprom();
    // The hook refers to locals of this test and must be removed before they go out of scope.
    rtos::host::SetReplaceFileHook(nullptr);
    EXPECT_EQ(replaced, std::vector<std::string>{path});
    EXPECT_EQ(std::filesystem::file_size(path), size);
}
