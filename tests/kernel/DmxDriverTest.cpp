// The DMX driver over the USART model, with a console on the line.
#include "kernel/src/at91sam926x_dmx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "kernel/src/KernelClock.h"
#include "platform/DriverServices.h"
#include "platform/Resources.h"
#include "platform/Semaphores.h"
#include "sim/dmx/DmxPeer.h"
#include "tests/support/BoardFixture.h"

namespace {

// The identity that start() gives the driver through registers 12 and 13. The discovery test
// relies on its first byte, 0x6B, and on the device number being above 0.
constexpr uint16_t OwnManufacturer = 0x6B51;
constexpr uint32_t OwnDevice = 0x00010000;

// Builds a packet of the given size including the start code, so 513 bytes carry 512 slots. Each
// byte holds its own position modulo 256, which lets a window show where it was cut from. The size
// must be at least 1.
std::vector<uint8_t> Frame(size_t bytes, uint8_t startCode = 0)
{
    std::vector<uint8_t> frame(bytes);
    for (size_t k = 0; k < bytes; ++k) frame[k] = static_cast<uint8_t>(k % 256);
    frame[0] = startCode;
    return frame;
}

// Appends the six bytes of an identity, high byte first, as they go over the line.
void PutUid(std::vector<uint8_t>& b, uint16_t manufacturer, uint32_t device)
{
    b.push_back(manufacturer >> 8);
    b.push_back(manufacturer & 0xFF);
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back((device >> shift) & 0xFF);
}

// An E1.20 request from controller 7A70:00000001.
std::vector<uint8_t> RdmRequest(uint16_t manufacturer, uint32_t device, uint8_t commandClass, uint16_t pid,
                                const std::vector<uint8_t>& data = {})
{
    // The length field counts the 24 header bytes and the data but not the checksum: two data
    // bytes give 26, and 28 bytes go out in all.
    std::vector<uint8_t> b = {0xCC, 0x01, static_cast<uint8_t>(24 + data.size())};
    PutUid(b, manufacturer, device);
    PutUid(b, 0x7A70, 1);
    b.insert(b.end(), {0x05, 0x01, 0x00, 0x00, 0x00, commandClass, static_cast<uint8_t>(pid >> 8),
                       static_cast<uint8_t>(pid), static_cast<uint8_t>(data.size())});
    b.insert(b.end(), data.begin(), data.end());
    // A plain sum over the bytes from the start code on, kept to 16 bits and appended high byte
    // first.
    uint16_t sum = 0;
    for (uint8_t byte : b) sum = static_cast<uint16_t>(sum + byte);
    b.push_back(sum >> 8);
    b.push_back(sum & 0xFF);
    return b;
}

// Sets up one driver port with a peer on its line and a task that records what the driver reports.
// The tests send from the peer, let simulated time run and then look at the recorded events,
// windows and chunks.
class DmxDriverTest : public BoardFixture {
protected:
    void SetUp() override
    {
        BoardFixture::SetUp();
        // Must come before the driver starts, which needs the memory region of its port: port 2
        // uses "_dmxbuf1", and a port whose region is missing is refused.
        ASSERT_EQ(rtos::RegisterMemoryRegion("_dmxbuf1", region_, sizeof region_), rtos::Success);
        SetKernelMasterClock(board().Pmc().MasterClockHz());
        ASSERT_EQ(dev_at91sam926x_dmx_init(2, 250000), 0);
        ASSERT_EQ(rtos::RequestResource(&device_, "DmxDev1", rtos::ResourceManagerPassword()), rtos::Success);
        peer_ = std::make_unique<sim::DmxPeer>(board().DmxLineOf(2));
        // Stands in for the application: it sleeps until the driver sends a message and takes the
        // event code from the third word of status block 1. Windows are copied at once, because
        // the driver writes later data to the same memory.
        spawn("Port", 136, [this] {
            for (;;) {
                rtos::SynchronousReceive(device_, nullptr);
                uint32_t status[6] = {};
                rtos::ReadIODeviceStatus(device_, 1, status, sizeof status);
                events_.push_back(status[2]);
                if (status[2] == 1) windows_.emplace_back(region_, region_ + read(11));
                // Events 8 and 9 are firmware chunks, the full and the last one; register 17 tells
                // how many bytes they hold.
                if (status[2] == 8 || status[2] == 9) chunks_.push_back(read(17));
            }
        });
    }
    void TearDown() override
    {
        // The peer is attached to the board's line, so it has to go before the board does.
        peer_.reset();
        BoardFixture::TearDown();
    }

    rtos::Error write(uint32_t reg, uint32_t value) { return rtos::WriteIODeviceRegister(device_, reg, value); }
    // Some registers are cleared by reading them, 4, 8 and 9 among them. Tests use a read whose
    // result is dropped to forget what came before.
    uint32_t read(uint32_t reg)
    {
        rtos::Value value = 0;
        EXPECT_EQ(rtos::ReadIODeviceRegister(device_, reg, &value), 0) << "register " << reg;
        return value;
    }
    // The window of count slots from the first, DMX delivered every frame, RDM on.
    void start(uint32_t first, uint32_t count)
    {
        // The port is set to mode 1 while window, divider and identity are written, and to mode 3
        // as the last step, when the settings are complete. Register 10 takes the end of the
        // window as the position after its last slot.
        write(3, 1);
        write(11, count);
        write(10, first + count);
        write(7, 1);
        write(15, 1);
        write(12, OwnManufacturer);
        write(13, OwnDevice);
        write(3, 3);
    }
    void send(const std::vector<uint8_t>& bytes, bool withBreak = true, uint32_t baud = 250000)
    {
        peer_->Send(bytes, withBreak, baud);
        // 0.03 s outlasts the longest frame used at full rate: 513 characters of 44 us take about
        // 22.6 ms. The line is idle again before the next packet.
        runFor(0.03);
    }
    // Frames delivered so far need the break of the next frame to be judged.
    void sendFrames(const std::vector<uint8_t>& frame, int count)
    {
        for (int i = 0; i < count; ++i) send(frame);
    }

    // The driver's shared memory as the tests see it: DMX windows and firmware chunks at 0, a
    // received request at 512 and the response to send at 1024.
    alignas(8) uint8_t region_[4096] = {};
    rtos::IODevice device_ = nullptr;
    std::unique_ptr<sim::DmxPeer> peer_;
    std::vector<uint32_t> events_;
    std::vector<std::vector<uint8_t>> windows_;
    std::vector<uint32_t> chunks_;
};

TEST_F(DmxDriverTest, AFullFrameDeliversTheWindowAtTheEnd)
{
    // The last 24 slots of a full frame: 489 + 24 = 513, one past slot 512, which is the value
    // that reads back.
    start(489, 24);
    EXPECT_EQ(read(10), 512u);
    // The first break judges nothing, the first 513-byte frame is a new length, and
    // the last frame waits for the next break.
    sendFrames(Frame(513), 4);
    ASSERT_EQ(windows_.size(), 2u);
    for (uint32_t i = 0; i < 24; ++i) EXPECT_EQ(windows_[1][i], (489 + i) % 256);
    EXPECT_EQ(read(5), 513u);
    // Counts accepted frames and starts again from 0 on each read.
    EXPECT_EQ(read(4), 2u);
    EXPECT_EQ(read(4), 0u);
}

TEST_F(DmxDriverTest, FrameLengthsAreJudgedAtTheNextBreak)
{
    struct Case {
        const char* what;
        size_t bytes;
        int frames;
        uint32_t errorKind;
        bool delivered;
    };
    const Case cases[] = {
        {"31 bytes", 31, 1, 2, false},
        {"shorter than the window end", 39, 1, 2, false},
        {"the window end exactly, first of its length", 40, 1, 2, false},
        {"the window end twice", 40, 2, 0, true},
    };
    // The window covers slots 30 to 39, so a frame needs at least 40 bytes with its start code.
    start(30, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Makes 513 the accepted length again, so that the row's frame arrives as a change of
        // length.
        sendFrames(Frame(513), 3);
        sendFrames(Frame(c.bytes), c.frames);
        // Drops the error kind left by earlier frames. With two frames of 40 bytes this includes
        // the rejection of the first, so only the verdict on the second remains.
        read(9);
        const size_t before = windows_.size();
        send(Frame(513));  // its break judges the last frame of the case
        EXPECT_EQ(windows_.size() > before, c.delivered);
        EXPECT_EQ(read(9), c.errorKind);
    }
}

TEST_F(DmxDriverTest, ANewLengthIsTakenOnItsSecondFrame)
{
    start(1, 24);
    sendFrames(Frame(513), 3);
    // Clears the error counted for the first 513-byte frame, which was itself a new length.
    read(8);
    const size_t before = windows_.size();
    send(Frame(301));  // judges the last 513 frame: delivered
    send(Frame(301));  // judges the first 301 frame: rejected
    EXPECT_EQ(read(9), 2u);
    send(Frame(301));  // judges the second: accepted
    EXPECT_EQ(windows_.size(), before + 2);
    EXPECT_EQ(read(5), 301u);
    EXPECT_EQ(read(8), 1u);
}

TEST_F(DmxDriverTest, DividerDeliversEveryNthFrame)
{
    start(1, 24);
    write(7, 3);
    sendFrames(Frame(100), 11);  // ten judged
    // Eleven breaks judge ten frames and the first is rejected, which leaves nine good ones; a
    // divider of 3 hands on every third.
    EXPECT_EQ(windows_.size(), 3u);  // the first frame of a new length is rejected: 3, 6, 9 of nine
    // A divider of 0 stops the deliveries but not the counting: of 15 frames 14 are judged and 13
    // accepted.
    write(7, 0);
    sendFrames(Frame(100), 4);
    EXPECT_EQ(windows_.size(), 3u);
    EXPECT_EQ(read(4), 13u);
}

TEST_F(DmxDriverTest, AnUnknownStartCodeCountsOneErrorAndNoEvent)
{
    start(1, 24);
    read(8);
    send(Frame(100, 0x17));
    // The error is there after a single packet, so an unknown start code is judged without waiting
    // for another break.
    EXPECT_EQ(read(8), 1u);
    EXPECT_TRUE(events_.empty());
}

TEST_F(DmxDriverTest, AWindowLongerThanTheFrameEndIsRefused)
{
    start(1, 24);
    // A window of 24 slots ending at 10 would have to begin before the frame. The frames still
    // count as good, but no window is delivered.
    write(10, 10);  // window end before the window's length
    sendFrames(Frame(100), 4);
    EXPECT_TRUE(windows_.empty());
    EXPECT_EQ(read(4), 2u);
}

// Block 1 has 24 bytes and block 2 has 44; the filler byte just behind each must survive a larger
// read. An unknown block or a write to an unknown register returns success, while reads of
// registers 2 and 18 are refused.
TEST_F(DmxDriverTest, StatusReadsAreCutToTheirBlock)
{
    start(1, 24);
    uint8_t buffer[100];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(rtos::ReadIODeviceStatus(device_, 1, buffer, sizeof buffer), 0);
    EXPECT_EQ(buffer[24], 0xEE);
    EXPECT_EQ(rtos::ReadIODeviceStatus(device_, 2, buffer, sizeof buffer), 0);
    EXPECT_EQ(buffer[44], 0xEE);
    EXPECT_EQ(rtos::ReadIODeviceStatus(device_, 7, buffer, 4), 0);
    rtos::Value value = 0;
    EXPECT_EQ(rtos::ReadIODeviceRegister(device_, 2, &value), 1);
    EXPECT_EQ(rtos::ReadIODeviceRegister(device_, 18, &value), 1);
    EXPECT_EQ(write(99, 1), 0);
}

TEST_F(DmxDriverTest, AnUnansweredGetGetsTheDriversAckTimer)
{
    start(1, 24);
    send(RdmRequest(OwnManufacturer, OwnDevice, 0x20, 0x1000));
    // Event 4 announces the request. Event 5 follows when the application has not answered in time
    // and the driver has replied in its place.
    ASSERT_EQ(events_.size(), 2u);
    EXPECT_EQ(events_[0], 4u);
    EXPECT_EQ(events_[1], 5u);
    EXPECT_EQ(region_[512], 0xCC);
    EXPECT_EQ(region_[512 + 28], 0x00);  // parameter id 0x1000 in host order
    EXPECT_EQ(region_[512 + 29], 0x10);
    const auto& sent = peer_->ReceivedTransmissions();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].breakDuration, 5 * sim::CharacterTimeNs(250061, 2));
    // 24 header bytes, 2 of data and 2 of checksum. The data is the time until the controller
    // should ask again, 0x000A in tenths of a second, so one second.
    ASSERT_EQ(sent[0].bytes.size(), 28u);
    // The length field counts the message without its checksum, which follows it.
    EXPECT_EQ(sent[0].bytes[2], 0x1A);
    uint16_t sum = 0;
    for (size_t i = 0; i < 26; ++i) sum = static_cast<uint16_t>(sum + sent[0].bytes[i]);
    EXPECT_EQ(sent[0].bytes[26] * 256 + sent[0].bytes[27], sum);
    EXPECT_EQ(sent[0].bytes[16], 0x01);  // ACK_TIMER
    EXPECT_EQ(sent[0].bytes[20], 0x21);  // GET response
    EXPECT_EQ(sent[0].bytes[24], 0x00);
    EXPECT_EQ(sent[0].bytes[25], 0x0A);
    // A response written now is not sent.
    region_[1024 + 2] = 24;
    // Mode 7 sends the response prepared at 1024, but the request has been answered already, so a
    // second reply would disturb the line.
    write(3, 7);
    runFor(0.01);
    EXPECT_EQ(peer_->ReceivedTransmissions().size(), 1u);
}

TEST_F(DmxDriverTest, AResponseInTimeGoesOutWithBreakAndMark)
{
    start(1, 24);
    // Bypasses send(), whose 0.03 s are enough for the driver's own reply to go out first. The run
    // stops at the first event instead, while the answer is still awaited.
    peer_->Send(RdmRequest(OwnManufacturer, OwnDevice, 0x20, 0x1000));
    ASSERT_EQ(runUntil([this] { return !events_.empty(); }, 1.0), rtos::emulation::RunResult::ConditionMet);
    const std::vector<uint8_t> response = RdmRequest(0x7A70, 1, 0x21, 0x1000, {1, 2});
    // The response must be complete in memory before the register write below releases it.
    std::memcpy(region_ + 1024, response.data(), response.size());
    write(3, 7);
    runFor(0.01);
    const auto& sent = peer_->ReceivedTransmissions();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_GT(sent[0].breakDuration, 0u);
    EXPECT_EQ(sent[0].bytes, response);
    EXPECT_EQ(events_, std::vector<uint32_t>{4});
}

TEST_F(DmxDriverTest, DiscoveryAnswersUnlessMuted)
{
    start(1, 24);
    // Lower and upper bound of the search, six bytes each, so this range takes in any identity.
    const std::vector<uint8_t> everything = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    send(RdmRequest(0xFFFF, 0xFFFFFFFF, 0x10, 0x0001, everything));
    ASSERT_EQ(peer_->ReceivedTransmissions().size(), 1u);
    const auto& answer = peer_->ReceivedTransmissions()[0];
    EXPECT_EQ(answer.breakDuration, 0u);
    // Seven lead bytes and the separator 0xAA come first, then the six identity bytes doubled to
    // 12 and the checksum doubled to 4. Each byte goes out once combined with 0xAA and once with
    // 0x55, so 0x6B becomes 0xEB and 0x7F. A discovery answer carries no break.
    ASSERT_EQ(answer.bytes.size(), 24u);
    EXPECT_EQ(answer.bytes[7], 0xAA);
    EXPECT_EQ(answer.bytes[8], 0x6B | 0xAA);
    EXPECT_EQ(answer.bytes[9], 0x6B | 0x55);
    // The upper bound is device 0 of the own maker, just too low for device 0x00010000, so the
    // driver stays silent.
    const std::vector<uint8_t> below = {0, 0, 0, 0, 0, 0, 0x6B, 0x51, 0, 0, 0, 0};
    send(RdmRequest(0xFFFF, 0xFFFFFFFF, 0x10, 0x0001, below));
    EXPECT_EQ(peer_->ReceivedTransmissions().size(), 1u);
    // Register 14 mutes the port, after which even the full range gets no answer.
    write(14, 1);
    send(RdmRequest(0xFFFF, 0xFFFFFFFF, 0x10, 0x0001, everything));
    EXPECT_EQ(peer_->ReceivedTransmissions().size(), 1u);
    EXPECT_TRUE(events_.empty());
}

// Broadcasts reach the application as event 6, and no reply is sent to them, since several devices
// answering at once would collide. Requests for others or with damage raise no event.
TEST_F(DmxDriverTest, BroadcastsAndForeignOrBrokenRequests)
{
    start(1, 24);
    struct Case {
        const char* what;
        std::vector<uint8_t> request;
        std::vector<uint32_t> events;
    };
    std::vector<uint8_t> badSum = RdmRequest(OwnManufacturer, OwnDevice, 0x30, 0x1000);
    // Flips one bit of the checksum and leaves the message itself intact.
    badSum.back() ^= 1;
    std::vector<uint8_t> longLength = RdmRequest(OwnManufacturer, OwnDevice, 0x30, 0x1000);
    longLength[2] = 200;
    const Case cases[] = {
        {"to all", RdmRequest(0xFFFF, 0xFFFFFFFF, 0x30, 0x1000), {6}},
        {"to the own maker", RdmRequest(OwnManufacturer, 0xFFFFFFFF, 0x30, 0x1000), {6}},
        {"to another device", RdmRequest(OwnManufacturer, 2, 0x20, 0x1000), {}},
        {"a wrong checksum", badSum, {}},
        {"a length past the packet", longLength, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events_.clear();
        send(c.request);
        EXPECT_EQ(events_, c.events);
        EXPECT_TRUE(peer_->ReceivedTransmissions().empty());
    }
    uint32_t counters[11] = {};
    rtos::ReadIODeviceStatus(device_, 2, counters, sizeof counters);
    // Both damaged rows count here, the overlong length too, as no valid checksum is found for it.
    EXPECT_EQ(counters[0], 2u);  // checksum errors
    EXPECT_EQ(counters[1], 2u);  // requests for this device
}

// The checksum over the message length the packet claims, written behind it.
std::vector<uint8_t> Resummed(std::vector<uint8_t> b)
{
    // The claimed length b[2] must not exceed the bytes present, because the sum reads that many.
    // The resize then cuts or extends the packet to make room for exactly two checksum bytes.
    uint16_t sum = 0;
    for (size_t i = 0; i < b[2]; ++i) sum = static_cast<uint16_t>(sum + b[i]);
    b.resize(b[2] + 2u);
    b[b[2]] = sum >> 8;
    b[b[2] + 1] = sum & 0xFF;
    return b;
}

// What E1.20 does not allow is dropped at the front, however well its checksum fits:
// neither handed on nor answered.
TEST_F(DmxDriverTest, MalformedRequestsWithAFittingChecksumAreDropped)
{
    start(1, 24);
    std::vector<uint8_t> subStart = RdmRequest(OwnManufacturer, OwnDevice, 0x30, 0x00F0, {0x00, 0x07});
    subStart[1] = 0x02;
    std::vector<uint8_t> shortData = RdmRequest(OwnManufacturer, OwnDevice, 0x30, 0x00F0, {0x00, 0x07});
    // Byte 23 is the data count. Set to 1 it implies 25 bytes, while the length field still says
    // 26, and the two must agree.
    shortData[23] = 1;
    std::vector<uint8_t> noData = RdmRequest(OwnManufacturer, OwnDevice, 0x30, 0x00F0, {0x00, 0x07});
    noData[23] = 0;
    const std::vector<uint8_t> everything = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // The builder adjusts lengths and checksum to these, so the only thing wrong is the data size:
    // a search takes exactly 12 bytes.
    std::vector<uint8_t> longer = everything;
    longer.push_back(0);
    std::vector<uint8_t> shorter = everything;
    shorter.pop_back();
    struct Case {
        const char* what;
        std::vector<uint8_t> request;
    };
    const Case cases[] = {
        {"sub-start code 0x02", Resummed(subStart)},
        {"sub-start code 0x02 to all", Resummed([&] {
             std::vector<uint8_t> b = RdmRequest(0xFFFF, 0xFFFFFFFF, 0x30, 0x00F0, {0x00, 0x07});
             b[1] = 0x02;
             return b;
         }())},
        {"a message longer than its data", Resummed(shortData)},
        {"a message with data it does not count", Resummed(noData)},
        {"DISC_UNIQUE_BRANCH with 13 bytes", RdmRequest(0xFFFF, 0xFFFFFFFF, 0x10, 0x0001, longer)},
        {"DISC_UNIQUE_BRANCH with 11 bytes", RdmRequest(0xFFFF, 0xFFFFFFFF, 0x10, 0x0001, shorter)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events_.clear();
        peer_->ClearReceived();
        send(c.request);
        EXPECT_TRUE(events_.empty());
        EXPECT_TRUE(peer_->ReceivedTransmissions().empty());
    }
    // The same requests well formed are served (the first, unanswered here, gets the
    // driver's ACK_TIMER).
    send(RdmRequest(OwnManufacturer, OwnDevice, 0x30, 0x00F0, {0x00, 0x07}));
    EXPECT_EQ(events_, (std::vector<uint32_t>{4, 5}));
    peer_->ClearReceived();
    send(RdmRequest(0xFFFF, 0xFFFFFFFF, 0x10, 0x0001, everything));
    ASSERT_EQ(peer_->ReceivedTransmissions().size(), 1u);
    EXPECT_EQ(peer_->ReceivedTransmissions()[0].bytes.size(), 24u);
}

TEST_F(DmxDriverTest, FirmwareForThisProductSwitchesTheRate)
{
    start(1, 24);
    // Firmware headers are looked for once this is set. A header is then accepted by its start
    // code 0xBB and the product text behind it; another text changes neither the events nor the
    // rate.
    write(16, 1);
    std::vector<uint8_t> header(17, 0);
    header[0] = 0xBB;
    std::memcpy(header.data() + 1, "QRTWASH", 7);
    std::vector<uint8_t> other = header;
    other[1] = 'X';
    send(other);
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(board().DmxUsart(2).Baud(), 250061u);

    send(header);
    EXPECT_EQ(events_, std::vector<uint32_t>{7});
    EXPECT_EQ(board().DmxUsart(2).Baud(), 125030u);
    // Firmware data follows as a plain stream without a break, at half the rate. 1200 characters
    // of 88 us take about 106 ms, which the 0.15 s below cover.
    peer_->Send(Frame(1200), false, 125000);
    runFor(0.15);
    // Ends the transfer and hands over what is left: 1200 bytes give two chunks of 500, and the
    // last 200 come with event 9.
    write(18, 1);
    runFor(0.01);
    EXPECT_EQ(events_, (std::vector<uint32_t>{7, 8, 8, 9}));
    EXPECT_EQ(chunks_, (std::vector<uint32_t>{500, 500, 200}));
    // Each chunk starts at the beginning of the region, so byte 1000 of the stream, with value
    // 232, now lies at 0. A chunk not copied by then is lost.
    EXPECT_EQ(region_[0], 1000 % 256);
    // Going back to mode 3 restores the normal line rate as well.
    write(3, 3);
    EXPECT_EQ(board().DmxUsart(2).Baud(), 250061u);
}

}  // namespace

namespace {

// Only failed starts happen here, after the port set up by the fixture. A refused port returns 1,
// leaves no device to request by name and prints nothing.
TEST_F(DmxDriverTest, StartUpRefusesWhatItCannotServe)
{
    EXPECT_EQ(dev_at91sam926x_dmx_init(0, 250000), 1);
    EXPECT_EQ(dev_at91sam926x_dmx_init(4, 250000), 1);
    // Port 3's region "_dmxbuf2" is not in this board's memory map.
    EXPECT_EQ(dev_at91sam926x_dmx_init(3, 250000), 1);
    rtos::Object object = nullptr;
    EXPECT_NE(rtos::RequestResource(&object, "DmxDev2", rtos::ResourceManagerPassword()), rtos::Success);
    EXPECT_EQ(console(), "");
}

}  // namespace
