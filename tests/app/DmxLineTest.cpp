// A console on the simulated line and the whole application: frames travel through
// the USART model, the driver, the port task and the decoder into control messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dmx/input/DmxInput.h"
#include "framework/bus/MsgDatabase.h"
#include "messages/ConfMsgs.h"
#include "messages/EffectCtrlMsgs.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/StatMsgs.h"
#include "sim/Board.h"
#include "sim/dmx/DmxPeer.h"
#include "tests/app/ApplicationFixture.h"
#include "tests/messages/PostLog.h"

using msgdb::latest;

namespace {

class DmxLineTest : public ApplicationFixture {
protected:
    void SetUp() override
    {
        ApplicationFixture::SetUp();
        bootApplication();
        // Past the boot, whose module reset runs the pan/tilt group to its 30 s limit.
        runUntil(70.0);
        peer_ = std::make_unique<sim::DmxPeer>(sim::TheBoard().DmxLineOf(2));
    }
    void TearDown() override
    {
        peer_.reset();
        ApplicationFixture::TearDown();
    }

    // Posts the DMX settings from a task of the test.
    void setAddress(uint32_t address, int32_t mode, int32_t fourRay)
    {
        spawn("Settings", 120, [=] {
            ComDmxConfMsg conf = latest<ComDmxConfMsg>();
            conf.m_dmxAddress = address;
            conf.m_mode = mode;
            conf.m_dmxFourRay = fourRay;
            conf.post();
        });
        runFor(0.2);
    }

    void streamRamp(double rate, size_t size = 513)
    {
        peer_->StartStream(rate, [size](std::vector<uint8_t>& frame) {
            frame.resize(size);
            for (size_t k = 0; k < size; ++k) frame[k] = static_cast<uint8_t>(k % 256);
            frame[0] = 0;
        });
    }

    std::unique_ptr<sim::DmxPeer> peer_;
};

TEST_F(DmxLineTest, TheWindowAtTheLastStartAddressArrivesWithExactBytes)
{
    setAddress(489, 1, 0);
    EXPECT_EQ(latest<ComModeCtrlMsg>().m_dmxChannels, 24);
    streamRamp(44);
    runFor(1.0);
    EXPECT_EQ(latest<DmxFrameReceivedCtrlMsg>().cmd, 24u);
    uint8_t window[50] = {};
    ASSERT_EQ(DmxInput::Instance()->FrameBuffer().read(window), 24u);
    for (uint32_t i = 0; i < 24; ++i) EXPECT_EQ(window[i], (489 + i) % 256) << "slot " << 489 + i;
    // Slot 490 is the dimmer, 491 its fine byte.
    EXPECT_FLOAT_EQ(latest<IntensityCtrlMsg>().intensity.position, (234.0f * 256 + 235) * 100.0f / 65535);
}

TEST_F(DmxLineTest, AnAddressPastTheEndIsCorrected)
{
    setAddress(500, 1, 0);
    EXPECT_EQ(latest<ComDmxConfMsg>().m_dmxAddress, 489u);
    setAddress(0, 1, 0);
    EXPECT_EQ(latest<ComDmxConfMsg>().m_dmxAddress, 1u);
    setAddress(0xFFFFFFF0u, 0, 0);
    EXPECT_EQ(latest<ComDmxConfMsg>().m_dmxAddress, 495u);
    // A personality outside 0 and 1 is taken as 0: 18 slots.
    setAddress(500, 7, 0);
    EXPECT_EQ(latest<ComDmxConfMsg>().m_dmxAddress, 495u);
    EXPECT_EQ(latest<ComModeCtrlMsg>().m_dmxChannels, 18);
}

// A responder plugged into the DMX input gets what the line brings, and a firmware
// start code puts the firmware FIFO into upload mode.
class FakeResponder : public DmxRdmResponder {
public:
    uint32_t HandleRequest(uint32_t event, const uint8_t* request, uint32_t length, uint8_t* response, uint32_t room,
                           uint32_t& action) override
    {
        events.push_back(event);
        lengths.push_back(length);
        EXPECT_EQ(request[0], 0xCC);
        EXPECT_GE(room, 26u);
        for (uint32_t i = 0; i < 26; ++i) response[i] = static_cast<uint8_t>(i == 2 ? 24 : 0xA0 + i);
        action = Respond;
        return 26;
    }
    std::vector<uint32_t> events;
    std::vector<uint32_t> lengths;
};

TEST_F(DmxLineTest, RequestsAndFirmwareReachTheirSeams)
{
    FakeResponder responder;
    DmxInput::Instance()->SetRdmResponder(&responder);
    // A GET of parameter 0x1000 with two bytes of data to 6B51:00010000, the factory UID.
    std::vector<uint8_t> request = {0xCC, 0x01, 26, 0x6B, 0x51, 0x00, 0x01, 0x00, 0x00, 0x7A, 0x70, 0, 0, 0, 1,
                                    0x05, 0x01, 0x00, 0x00, 0x00, 0x20, 0x10, 0x00, 0x02, 0x12, 0x34};
    uint16_t sum = 0;
    for (uint8_t byte : request) sum = static_cast<uint16_t>(sum + byte);
    request.push_back(sum >> 8);
    request.push_back(sum & 0xFF);
    peer_->Send(request);
    runFor(0.01);
    EXPECT_EQ(responder.events, std::vector<uint32_t>{4});
    EXPECT_EQ(responder.lengths, std::vector<uint32_t>{42});
    ASSERT_EQ(peer_->ReceivedTransmissions().size(), 1u);
    EXPECT_GT(peer_->ReceivedTransmissions()[0].breakDuration, 0u);
    EXPECT_EQ(peer_->ReceivedTransmissions()[0].bytes.size(), 26u);
    EXPECT_EQ(peer_->ReceivedTransmissions()[0].bytes[3], 0xA3);

    std::vector<uint8_t> header(17, 0);
    header[0] = 0xBB;
    std::memcpy(header.data() + 1, "QRTWASH", 7);
    peer_->Send(header);
    runFor(0.01);
    EXPECT_TRUE(DmxInput::Instance()->FirmwareFifo().InUploadMode());
    EXPECT_EQ(sim::TheBoard().DmxUsart(2).Baud(), 125030u);
    spawn("Upload", 120, [] { DmxInput::Instance()->RestartReceive(); });
    runFor(0.01);
    EXPECT_EQ(sim::TheBoard().DmxUsart(2).Baud(), 250061u);
    DmxInput::Instance()->SetRdmResponder(nullptr);
}

}  // namespace

namespace {

// Steady streams: the rate averaged over four seconds and the divider it sets.
TEST_F(DmxLineTest, SteadyStreamsGiveTheirRatesAndDividers)
{
    setAddress(1, 1, 0);
    struct Case {
        double rate;
        double seconds;
        uint32_t divider;
    };
    const Case cases[] = {{100, 2.6, 1}, {100, 0.5, 2}, {180, 5.0, 3}, {40, 2.0, 2}, {40, 2.0, 1}};
    PostLog log;
    log.watch<DmxQualityStatMsg>([](const DmxQualityStatMsg& m) {
        return std::to_string(m.m_frameRate) + " " + std::to_string(m.m_frameSize) + " " +
               std::to_string(static_cast<int>(m.m_quality)) + " " + std::to_string(m.m_dmxActivity);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        streamRamp(c.rate, 100);
        runFor(c.seconds);
        EXPECT_EQ(DmxInput::Instance()->FrameDivider(), c.divider);
    }
    peer_->StopStream();
    runFor(4.0);
    const DmxQualityStatMsg quality = latest<DmxQualityStatMsg>();
    EXPECT_EQ(quality.m_frameRate, 0u);
    EXPECT_EQ(quality.m_quality, 0.0f);
    EXPECT_EQ(quality.m_dmxActivity, 0);
    EXPECT_EQ(DmxInput::Instance()->FrameDivider(), 1u);
    // Posted only when a field changed: after the stream stopped, one more post at most.
    ASSERT_GE(log.lines.size(), 3u);
    for (size_t i = 1; i < log.lines.size(); ++i) EXPECT_NE(log.lines[i], log.lines[i - 1]);
    EXPECT_EQ(log.lines.back(), "0 100 0 0");
}

}  // namespace

namespace {

// Live values go out on every seventh decoded frame; while a sequence is active, DMX
// frames move nothing and publish no live values.
TEST_F(DmxLineTest, LiveValuesAndTheSequenceGate)
{
    setAddress(1, 1, 0);
    PostLog log;
    log.watch<DmxLiveStatMsg>([](const DmxLiveStatMsg&) { return std::string("live"); });
    log.watch<IntensityCtrlMsg>([](const IntensityCtrlMsg&) { return std::string("intensity"); });
    log.watch<DmxFrameReceivedCtrlMsg>([](const DmxFrameReceivedCtrlMsg&) { return std::string("frame"); });
    uint8_t level = 0;
    peer_->StartStream(40, [&level](std::vector<uint8_t>& frame) {
        frame.assign(100, ++level);
        frame[0] = 0;
    });
    runFor(2.0);
    auto count = [&log](const char* what) { return std::count(log.lines.begin(), log.lines.end(), what); };
    const auto frames = count("frame");
    ASSERT_GT(frames, 60);
    EXPECT_NEAR(static_cast<double>(count("live")), frames / 7.0, 1.0);
    EXPECT_NEAR(static_cast<double>(count("intensity")), static_cast<double>(frames), 1.0);

    spawn("Sequence", 120, [] {
        SequenceCtrlMsg request = latest<SequenceCtrlMsg>();
        request.m_Activated = true;
        request.m_PlayAction = 1;
        request.post();
    });
    runFor(0.2);
    log.lines.clear();
    runFor(1.0);
    EXPECT_GT(count("frame"), 30);
    EXPECT_EQ(count("intensity"), 0);
    EXPECT_EQ(count("live"), 0);
}

}  // namespace
