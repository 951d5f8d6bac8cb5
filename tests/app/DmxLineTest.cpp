// A console on the simulated line and the whole application: frames travel through
// the USART model, the driver, the port task and the decoder into control messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dmx/input/DmxInput.h"
#include "framework/MsgDatabase.h"
#include "messages/ConfMsgs.h"
#include "messages/EffectCtrlMsgs.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/StatMsgs.h"
#include "sim/Board.h"
#include "sim/dmx/DmxPeer.h"
#include "tests/app/ApplicationFixture.h"
#include "tests/messages/PostLog.h"

namespace {

template <class Msg>
Msg Latest()
{
    Msg msg;
    TheDatabase.getLatest(msg);
    return msg;
}

class DmxLineTest : public ApplicationFixture {
protected:
    void SetUp() override
    {
        ApplicationFixture::SetUp();
        bootApplication();
        runUntil(20.0);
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
            ComDmxConfMsg conf = Latest<ComDmxConfMsg>();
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
    EXPECT_EQ(Latest<ComModeCtrlMsg>().m_dmxChannels, 24);
    streamRamp(44);
    runFor(1.0);
    EXPECT_EQ(Latest<DmxFrameReceivedCtrlMsg>().cmd, 24u);
    uint8_t window[50] = {};
    ASSERT_EQ(DmxInput::Instance()->FrameBuffer().read(window), 24u);
    for (uint32_t i = 0; i < 24; ++i) EXPECT_EQ(window[i], (489 + i) % 256) << "slot " << 489 + i;
    // Slot 490 is the dimmer, 491 its fine byte.
    EXPECT_FLOAT_EQ(Latest<IntensityCtrlMsg>().intensity.position, (234.0f * 256 + 235) * 100.0f / 65535);
}

TEST_F(DmxLineTest, AnAddressPastTheEndIsCorrected)
{
    setAddress(500, 1, 0);
    EXPECT_EQ(Latest<ComDmxConfMsg>().m_dmxAddress, 489u);
    setAddress(0, 1, 0);
    EXPECT_EQ(Latest<ComDmxConfMsg>().m_dmxAddress, 1u);
    setAddress(0xFFFFFFF0u, 0, 0);
    EXPECT_EQ(Latest<ComDmxConfMsg>().m_dmxAddress, 495u);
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
    const DmxQualityStatMsg quality = Latest<DmxQualityStatMsg>();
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
