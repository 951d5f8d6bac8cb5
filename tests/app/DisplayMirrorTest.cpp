// The display's mirror in the whole application on the wash fixture: settings made
// over RDM reach the display, and a burst of key presses on every entry is applied
// without a lost message while the mirror keeps serving the rest of the fixture.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/bus/GeneralObserver.h"
#include "framework/bus/MsgDatabase.h"
#include "messages/ConfMsgs.h"
#include "modules/drivers/BusManagerTask.h"
#include "sim/Board.h"
#include "sim/dmx/DmxPeer.h"
#include "tests/app/ApplicationFixture.h"
#include "tests/dmx/rdm/RdmWire.h"
#include "ui/TModule_TOrb_Ui_86420370.h"
#include "ui/UiProxy.h"

namespace {

constexpr uint32_t Entries = 463;
constexpr uint32_t ToDisplay = 0x210000;
constexpr uint32_t ModeIndex = 221;

class DisplayMirrorTest : public ApplicationFixture {
protected:
    void SetUp() override
    {
        ApplicationFixture::SetUp();
        sim::TheBoard().FitModules("wash");
        bus_ = sim::TheBoard().Bus().AddObserver([this](uint64_t ticks, const sim::BusFrame& frame) {
            uint32_t index = frame.id - ToDisplay;
            if (!frame.remote && frame.id >= ToDisplay && index < Entries && index != ModeIndex) {
                sent_.push_back(static_cast<double>(ticks) / 4294967296.0);
            }
        });
        bootApplication();
        runUntil([this] { return console().find("SSQ: set MODULE_STATE_MAINS_ATTACH_AND_RUN: OK\n") != std::string::npos; },
                 240.0);
        // Past the boot's module reset.
        runUntil(70.0);
        peer_ = std::make_unique<sim::DmxPeer>(sim::TheBoard().DmxLineOf(2));
    }
    void TearDown() override
    {
        peer_.reset();
        sim::TheBoard().Bus().RemoveObserver(bus_);
        ApplicationFixture::TearDown();
    }

    sim::DisplayNode& display() { return *sim::TheBoard().Display(); }
    UiProxy& proxy()
    {
        BusManagerTask* manager = BusManagerTask::GetInstance();
        UiProxy* found = nullptr;
        for (TModule_Base* driver : manager->Drivers()) {
            if (auto* ui = dynamic_cast<TModule_TOrb_Ui_86420370*>(driver)) found = ui->Proxy();
        }
        BusManagerTask::ReleaseInstance();
        EXPECT_NE(found, nullptr);
        return *found;
    }
    // The indexes on which the display and the controller's side disagree.
    std::vector<uint32_t> disagreeing()
    {
        std::vector<uint32_t> found;
        UiProxy& mirror = proxy();
        for (uint32_t index = 0; index < Entries; ++index) {
            if (display().Param(index) != mirror.GetParam(UiProxy::Controller, index)) found.push_back(index);
        }
        return found;
    }
    rdmtest::Response rdm(const rdmtest::Bytes& request)
    {
        peer_->ClearReceived();
        peer_->Send(request);
        runFor(0.02);
        rdmtest::Response r;
        const auto& sent = peer_->ReceivedTransmissions();
        EXPECT_TRUE(!sent.empty() && rdmtest::parse(sent.back().bytes, r));
        return r;
    }
    // The longest time between two frames (the mode's aside) that the mirror sent the
    // display from one instant to another, and when it sent the last of them.
    struct Silence {
        double longest = 0;
        double last = 0;
    };
    Silence silence(double from, double to) const
    {
        Silence s{0, from};
        for (double at : sent_) {
            if (at < from || at > to) continue;
            s.longest = std::max(s.longest, at - s.last);
            s.last = at;
        }
        return s;
    }

    std::unique_ptr<sim::DmxPeer> peer_;
    std::vector<double> sent_;
    int bus_ = 0;
};

TEST_F(DisplayMirrorTest, AnRdmSettingShowsOnTheDisplay)
{
    EXPECT_EQ(rdm(rdmtest::set(0x00F0, {0x00, 77})).responseType, 0x00);
    runFor(0.5);
    EXPECT_EQ(display().Param(20), 77);
    EXPECT_EQ(proxy().GetParam(UiProxy::Controller, 20), 77);
}

// A setting changed on the display is what RDM answers, converted as RDM shows it.
TEST_F(DisplayMirrorTest, ADisplaySettingIsAnsweredOverRdm)
{
    struct Case {
        uint32_t index;
        int32_t value;
        uint16_t pid;
        rdmtest::Bytes answer;
    };
    const Case cases[] = {
        {27, 2, 0x8301, {2}},   // effect speed
        {42, 1, 0x8308, {0}},   // error mode 1: DISPLAY_ERRORS_ENABLE off
        {389, 1, 0x8603, {1}},  // fan clean
    };
    for (const Case& c : cases) {
        display().Press(c.index, c.value);
        runFor(1.0);
        EXPECT_EQ(rdm(rdmtest::get(c.pid)).data, c.answer) << "display entry " << c.index;
    }
}

TEST_F(DisplayMirrorTest, ABurstOfPressesOnEveryEntryIsAppliedWithoutLoss)
{
    const uint32_t lostBefore = GeneralObserver::lostMessages();
    const uint32_t retriesBefore = GeneralObserver::allocationRetries();
    const double burst = now();
    for (uint32_t index = 0; index < Entries; ++index) display().Press(index, static_cast<int32_t>(index * 7 + 3));
    runFor(5.0);
    const Silence burstSent = silence(burst, now());
    const rdmtest::Response answer = rdm(rdmtest::set(0x00F0, {0x00, 50}));
    const double asked = now();
    runUntil([this] { return display().Param(20) == 50; }, now() + 200.0);
    const double shown = now();
    runFor(5.0);
    const std::vector<uint32_t> differ = disagreeing();
    std::printf("burst: %u messages lost, %u posts held, longest pause of the mirror's frames %.3f s, its last frame at +%.3f s, "
                "RDM SET to display %.3f s\n",
                GeneralObserver::lostMessages() - lostBefore, GeneralObserver::allocationRetries() - retriesBefore,
                burstSent.longest, burstSent.last - burst, shown - asked);
    EXPECT_EQ(GeneralObserver::lostMessages(), lostBefore);
    EXPECT_EQ(GeneralObserver::allocationRetries(), retriesBefore);  // no poster waited for room
    EXPECT_EQ(answer.responseType, 0x00);
    ComDmxConfMsg dmx;
    TheDatabase.getLatest(dmx);
    EXPECT_EQ(dmx.m_dmxAddress, 50u);
    EXPECT_EQ(display().Param(20), 50);
    EXPECT_LT(shown - asked, 1.0);
    EXPECT_LT(burstSent.longest, 1.0);
    std::string listed;
    for (uint32_t index : differ) {
        listed += std::to_string(index) + " (display " + std::to_string(display().Param(index)) + ", controller " +
                  std::to_string(proxy().GetParam(UiProxy::Controller, index)) + ") ";
    }
    EXPECT_TRUE(differ.empty()) << listed;
}

}  // namespace
