// An RDM controller on the simulated line and the whole application: requests travel
// through the USART model, the driver's RDM front, the port task and the responder,
// and the answers come back on the line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dmx/input/DmxInput.h"
#include "framework/bus/MsgDatabase.h"
#include "host/RdmConsole.h"
#include "messages/ConfMsgs.h"
#include "messages/EffectCtrlMsgs.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/StorMsgs.h"
#include "pjfs_server/PJFSInit.h"
#include "platform/Boot.h"
#include "platform/HostSettings.h"
#include "platform/Resources.h"
#include "platform/Tasks.h"
#include "sim/Board.h"
#include "sim/dmx/DmxPeer.h"
#include "sim/nodes/DisplayNode.h"
#include "tests/app/ApplicationFixture.h"
#include "tests/dmx/rdm/RdmWire.h"

namespace {

using rdmtest::Bytes;

template <class Msg>
Msg Latest()
{
    Msg msg;
    TheDatabase.getLatest(msg);
    return msg;
}

Bytes Uid(uint64_t uid)
{
    Bytes b;
    for (int i = 5; i >= 0; --i) b.push_back(static_cast<uint8_t>(uid >> (8 * i)));
    return b;
}

Bytes Branch(uint64_t lower, uint64_t upper)
{
    Bytes data = Uid(lower);
    const Bytes high = Uid(upper);
    data.insert(data.end(), high.begin(), high.end());
    return rdmtest::broadcast(0x10, 0x0001, data);
}

class RdmLineBase : public ApplicationFixture {
protected:
    void startLine()
    {
        bootApplication();
        // Past the boot, whose module reset runs the pan/tilt group to its 30 s limit.
        runUntil(70.0);
        peer_ = std::make_unique<sim::DmxPeer>(sim::TheBoard().DmxLineOf(2));
    }
    void stopLine() { peer_.reset(); }

    // Sends a request and returns what the fixture sent back within 20 ms (empty for
    // nothing).
    Bytes exchange(const Bytes& request)
    {
        peer_->ClearReceived();
        peer_->Send(request);
        runFor(0.02);
        const auto& sent = peer_->ReceivedTransmissions();
        return sent.empty() ? Bytes{} : sent.back().bytes;
    }
    rdmtest::Response answer(const Bytes& request)
    {
        rdmtest::Response r;
        EXPECT_TRUE(rdmtest::parse(exchange(request), r));
        return r;
    }

    // Sends a request and runs until the whole of the fixture's next transmission is on
    // the line, at most 20 ms; that transmission, or empty.
    Bytes sendAndAwait(const Bytes& request)
    {
        peer_->ClearReceived();
        peer_->Send(request);
        for (int step = 0; step < 200; ++step) {
            runFor(0.0001);
            const auto& sent = peer_->ReceivedTransmissions();
            if (!sent.empty() && sent.back().bytes.size() >= 3 && sent.back().bytes.size() >= sent.back().bytes[2] + 2u) {
                return sent.back().bytes;
            }
        }
        return {};
    }

    // A binary-search discovery over the whole UID space: every device found is muted.
    void discover(uint64_t lower, uint64_t upper, std::vector<uint64_t>& found, int depth = 0)
    {
        ASSERT_LT(depth, 49);
        for (;;) {
            const Bytes reply = exchange(Branch(lower, upper));
            if (reply.empty()) return;
            uint64_t uid = 0;
            if (rdmconsole::DecodeDiscovery(reply, uid)) {
                found.push_back(uid);
                const Bytes muted = exchange(rdmtest::request(0x10, 0x0002, {}, 0, 1, uid));
                ASSERT_EQ(muted.size(), 28u);
                EXPECT_EQ(muted[20], 0x11);  // DISCOVERY_COMMAND_RESPONSE
                continue;
            }
            if (lower == upper) return;
            const uint64_t middle = lower + (upper - lower) / 2;
            discover(lower, middle, found, depth + 1);
            discover(middle + 1, upper, found, depth + 1);
            return;
        }
    }

    uint32_t driverMute()
    {
        rtos::IODevice device = nullptr;
        EXPECT_EQ(rtos::RequestResource(&device, "DmxDev1", rtos::ResourceManagerPassword()), rtos::Success);
        rtos::Value value = 99;
        rtos::ReadIODeviceRegister(device, 14, &value);
        return value;
    }

    std::unique_ptr<sim::DmxPeer> peer_;
};

class RdmLineTest : public RdmLineBase {
protected:
    void SetUp() override
    {
        ApplicationFixture::SetUp();
        startLine();
    }
    void TearDown() override
    {
        stopLine();
        ApplicationFixture::TearDown();
    }
};

TEST_F(RdmLineTest, DiscoveryFindsTheFixtureAndMuteSilencesIt)
{
    std::vector<uint64_t> found;
    discover(0, 0xFFFFFFFFFFFE, found);
    EXPECT_EQ(found, std::vector<uint64_t>{0x6B5100010000});
    EXPECT_EQ(driverMute(), 1u);
    EXPECT_TRUE(exchange(Branch(0, 0xFFFFFFFFFFFE)).empty());

    // Un-muted it answers a branch again; a broadcast mute sends nothing and mutes.
    rdmtest::Response r = answer(rdmtest::request(0x10, 0x0003, {}, 0, 2));
    EXPECT_EQ(r.commandClass, 0x11);
    EXPECT_EQ(driverMute(), 0u);
    EXPECT_FALSE(exchange(Branch(0x6B5100000000, 0x6B51FFFFFFFF)).empty());
    EXPECT_TRUE(exchange(rdmtest::broadcast(0x10, 0x0002)).empty());
    EXPECT_EQ(driverMute(), 1u);
    EXPECT_TRUE(exchange(Branch(0, 0xFFFFFFFFFFFE)).empty());
}

TEST_F(RdmLineTest, ANewlyStoredUidReachesTheDriver)
{
    spawn("Production", 120, [] {
        RdmUidStorMsg uid;
        TheDatabase.getLatest(uid);
        const uint8_t bytes[6] = {0x6B, 0x51, 0x00, 0xAB, 0xCD, 0xEF};
        uid.setUid(bytes);
        uid.post();
    });
    runFor(0.5);
    std::vector<uint64_t> found;
    discover(0, 0xFFFFFFFFFFFE, found);
    EXPECT_EQ(found, std::vector<uint64_t>{0x6B5100ABCDEF});
    EXPECT_FALSE(exchange(rdmtest::request(0x20, 0x0060, {}, 0, 3, 0x6B5100ABCDEF)).empty());
    EXPECT_TRUE(exchange(rdmtest::get(0x0060)).empty());
}

TEST_F(RdmLineTest, DeviceInfoComesBackOnTheLine)
{
    const rdmtest::Response r = answer(rdmtest::get(0x0060));
    EXPECT_EQ(r.commandClass, 0x21);
    EXPECT_EQ(r.responseType, 0x00);
    ASSERT_EQ(r.data.size(), 19u);
    EXPECT_EQ(rdmtest::be(r.data, 0, 2), 0x0100u);  // protocol 1.0
    EXPECT_EQ(rdmtest::be(r.data, 14, 2), Latest<ComDmxConfMsg>().m_dmxAddress);
}

TEST_F(RdmLineTest, TheStartAddressSetByRdmMovesTheWindow)
{
    const rdmtest::Response r = answer(rdmtest::set(0x00F0, {0x00, 100}));
    EXPECT_EQ(r.commandClass, 0x31);
    EXPECT_EQ(r.responseType, 0x00);
    runFor(0.5);
    EXPECT_EQ(Latest<ComDmxConfMsg>().m_dmxAddress, 100u);
    EXPECT_EQ(rdmtest::be(answer(rdmtest::get(0x00F0)).data, 0, 2), 100u);
    peer_->StartStream(40, [](std::vector<uint8_t>& frame) {
        frame.resize(200);
        for (size_t k = 0; k < frame.size(); ++k) frame[k] = static_cast<uint8_t>(k);
        frame[0] = 0;
    });
    runFor(1.0);
    peer_->StopStream();
    uint8_t window[50] = {};
    ASSERT_GT(DmxInput::Instance()->FrameBuffer().read(window), 0u);
    EXPECT_EQ(window[0], 100);
    EXPECT_EQ(window[1], 101);
}

std::string Number(uint32_t v) { return std::to_string(v); }
std::string Number(int32_t v) { return std::to_string(v); }
std::string Number(float v) { return std::to_string(static_cast<int>(v)); }

std::string DeviceLabel()
{
    char label[RdmDeviceLabelStorMsg::LabelLength + 1];
    Latest<RdmDeviceLabelStorMsg>().getLabel(label);
    return std::string(label);
}

// A SET the fixture accepts, what it makes of the setting that holds it, the value
// that setting then has, and what a GET answers when that differs from the SET's data.
struct SetCase {
    uint16_t pid;
    Bytes data;
    std::string (*applied)();
    std::string expected;
    Bytes readBack = {};
};

const SetCase SetCases[] = {
    {0x00F0, {0x00, 100}, [] { return Number(Latest<ComDmxConfMsg>().m_dmxAddress); }, "100"},
    {0x00E0, {0x02}, [] { return Number(Latest<ComDmxConfMsg>().m_mode); }, "1", {0x02, 0x02}},
    {0x0082, {'S', 't', 'a', 'g', 'e', ' ', 'L'}, DeviceLabel, "Stage L"},
    {0x0400, {0, 0, 0, 5}, [] { return Number(Latest<PowerOnCounterStorMsg>().m_resetCounter); }, "300"},
    {0x0401, {0, 0, 0, 7}, [] { return Number(Latest<LampOnCounterStorMsg>().m_resetCounter); }, "420"},
    {0x0402, {0, 0, 0, 9}, [] { return Number(Latest<LampStrikesCounterStorMsg>().m_resetCounter); }, "9"},
    {0x0403, {0x03}, [] { return Number(Latest<BalastIntensityCtrlMsg>().balastIntensity.position); }, "60"},
    {0x0404, {0x01}, [] { return Number(Latest<ComDmxConfMsg>().m_autoLampOn); }, "2"},
    {0x0405, {0, 0, 0, 0}, [] { return Number(Latest<PowerCycleCounterStorMsg>().m_resetCounter); }, "0"},
    {0x0500, {0x01}, [] { return Number(Latest<DisplayCtrlMsg>().m_displayOrientation); }, "2"},
    {0x0501, {40}, [] { return Number(Latest<UiBacklightCtrlMsg>().intensity); }, "40"},
    {0x0600, {0x01}, [] { return Number(Latest<PanTiltSettingConfMsg>().m_PanInvert); }, "1"},
    {0x0601, {0x01}, [] { return Number(Latest<PanTiltSettingConfMsg>().m_TiltInvert); }, "1"},
    {0x8000, {0x00}, [] { return Number(Latest<ComDmxConfMsg>().m_dmxLampOff); }, "0"},
    {0x8001, {0x00}, [] { return Number(Latest<ComDmxConfMsg>().m_dmxReset); }, "0"},
    {0x8003, {0x00, 42}, [] { return Number(Latest<ComDmxConfMsg>().m_fixtureID); }, "42"},
    {0x8300, {0x00}, [] { return Number(Latest<ParameterShutterBlackoutConfMsg>().m_ParameterShutterBlackout); }, "0"},
    {0x8301, {0x02}, [] { return Number(Latest<EffectsConfMsg>().m_EFFSpeed); }, "2"},
    {0x8302, {0x00}, [] { return Number(Latest<ParameterShortcutsConfMsg>().m_ParameterShortcuts); }, "0"},
    {0x8308, {0x00}, [] { return Number(Latest<ErrorModeConfMsg>().m_errorMode); }, "1"},
    {0x8310, {0x03}, [] { return Number(Latest<DimmerCurveConfMsg>().m_dimmercurve); }, "3"},
    {0x8311, {0x01}, [] { return Number(Latest<LinkedZoomFocusConfMsg>().m_LinkType); }, "1"},
    {0x8312, {0x02}, [] { return Number(Latest<DisplayConfMsg>().m_displayMode); }, "2"},
    {0x831F, {0x03}, [] { return Number(Latest<Gobo3SlotsConfMsg>().m_Start); }, "3"},
    {0x8320, {0x07}, [] { return Number(Latest<Gobo3SlotsConfMsg>().m_End); }, "7"},
    {0x8400, {0x01}, [] { return Number(Latest<PanTiltSettingConfMsg>().m_PTSpeed); }, "1"},
    {0x8408, {0x00}, [] { return Number(Latest<PanTiltFeedbackEnabledMsg>().m_FeedbackEnabled); }, "0"},
    {0x8603, {0x01}, [] { return Number(Latest<FanCleanModeCtrlMsg>().m_mode); }, "1"},
    {0x8700, {'(', '1', '2', ')', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2'},
     [] { return std::string(Latest<FixtureSerialNrConfMsg>().serialNr.nr); }, "(12)3456789012"},
    {0x1000, {0x01}, [] { return Number(static_cast<uint32_t>(Latest<SequenceCtrlMsg>().m_SequenceType)); }, "5"},
    {0x1000, {0x00}, [] { return Number(static_cast<uint32_t>(Latest<SequenceCtrlMsg>().m_Activated)); }, "0"},
};

// A console sets a value and reads it back at once: the read-back, sent 0 to 3 ms after
// the SET's answer, is answered with the new value, and the setting is applied.
TEST_F(RdmLineTest, EverySetIsAnsweredAndReadBackAtOnce)
{
    uint32_t delayMs = 0;
    for (const SetCase& c : SetCases) {
        SCOPED_TRACE(testing::Message() << "PID " << std::hex << c.pid << " read back after " << std::dec << delayMs
                                        << " ms");
        rdmtest::Response set;
        ASSERT_TRUE(rdmtest::parse(sendAndAwait(rdmtest::set(c.pid, c.data)), set));
        EXPECT_EQ(set.commandClass, 0x31);
        EXPECT_EQ(set.responseType, 0x00);
        runFor(delayMs / 1000.0);
        const rdmtest::Response get = answer(rdmtest::get(c.pid));
        EXPECT_EQ(get.responseType, 0x00);
        EXPECT_EQ(get.data, c.readBack.empty() ? c.data : c.readBack);
        runFor(0.5);
        EXPECT_EQ(c.applied(), c.expected);
        delayMs = (delayMs + 1) % 4;
    }
}

// FACTORY_DEFAULTS restores the user settings, the DMX settings among them, and is
// answered; so is the GET sent at once behind it.
TEST_F(RdmLineTest, FactoryDefaultsAreAnsweredAndRestoreTheSettings)
{
    EXPECT_EQ(answer(rdmtest::set(0x00F0, {0x00, 100})).responseType, 0x00);
    EXPECT_EQ(answer(rdmtest::set(0x8310, {0x03})).responseType, 0x00);
    runFor(0.5);
    ASSERT_EQ(Latest<ComDmxConfMsg>().m_dmxAddress, 100u);
    rdmtest::Response set;
    ASSERT_TRUE(rdmtest::parse(sendAndAwait(rdmtest::set(0x0090)), set));
    EXPECT_EQ(set.commandClass, 0x31);
    EXPECT_EQ(set.responseType, 0x00);
    EXPECT_EQ(answer(rdmtest::get(0x00F0)).responseType, 0x00);
    runFor(1.0);
    EXPECT_EQ(Latest<ComDmxConfMsg>().m_dmxAddress, 1u);
    EXPECT_EQ(Latest<DimmerCurveConfMsg>().m_dimmercurve, 1);
    EXPECT_EQ(rdmtest::be(answer(rdmtest::get(0x00F0)).data, 0, 2), 1u);
    EXPECT_EQ(answer(rdmtest::get(0x0090)).data, (Bytes{0x01}));
}

// Two SETs back to back, the second sent as soon as the first is answered: both are
// answered and applied, at every gap a console leaves.
TEST_F(RdmLineTest, ASecondSetSentAtOnceIsNotLost)
{
    for (uint32_t gapMs = 0; gapMs <= 3; ++gapMs) {
        SCOPED_TRACE(testing::Message() << "gap " << gapMs << " ms");
        const uint8_t address = static_cast<uint8_t>(10 + 2 * gapMs);
        rdmtest::Response first;
        ASSERT_TRUE(rdmtest::parse(sendAndAwait(rdmtest::set(0x00F0, {0x00, address})), first));
        EXPECT_EQ(first.responseType, 0x00);
        runFor(gapMs / 1000.0);
        rdmtest::Response second;
        ASSERT_TRUE(rdmtest::parse(sendAndAwait(rdmtest::set(0x8003, {0x00, address})), second));
        EXPECT_EQ(second.responseType, 0x00);
        runFor(0.5);
        EXPECT_EQ(Latest<ComDmxConfMsg>().m_dmxAddress, address);
        EXPECT_EQ(Latest<ComDmxConfMsg>().m_fixtureID, address);
    }
}

// The fixture's responder, 2 ms late with every request.
class LateResponder : public DmxRdmResponder {
public:
    uint32_t HandleRequest(uint32_t event, const uint8_t* request, uint32_t length, uint8_t* response, uint32_t room,
                           uint32_t& action) override
    {
        rtos::usleep(2000);
        return DmxInput::Instance()->Responder().HandleRequest(event, request, length, response, room, action);
    }
};

// A request the application answers too late gets the driver's ACK_TIMER, and its
// answer waits as a queued message.
TEST_F(RdmLineTest, ALateAnswerIsQueuedBehindTheDriversAckTimer)
{
    LateResponder late;
    DmxInput::Instance()->SetRdmResponder(&late);
    const Bytes request = rdmtest::set(0x00F0, {0x00, 42});
    peer_->ClearReceived();
    peer_->Send(request);
    runFor(0.05);
    const auto& sent = peer_->ReceivedTransmissions();
    ASSERT_EQ(sent.size(), 1u);
    rdmtest::Response timer;
    ASSERT_TRUE(rdmtest::parse(sent[0].bytes, timer));
    EXPECT_EQ(timer.responseType, 0x01);
    EXPECT_EQ(timer.commandClass, 0x31);
    runFor(0.5);
    DmxInput::Instance()->SetRdmResponder(nullptr);
    EXPECT_EQ(Latest<ComDmxConfMsg>().m_dmxAddress, 42u);
    // The changed address is queued as its GET answer when it is applied, the late
    // SET answer behind it.
    std::vector<std::string> queued;
    for (int i = 0; i < 3; ++i) {
        const rdmtest::Response r = answer(rdmtest::get(0x0020, {0x02}));
        char line[32];
        std::snprintf(line, sizeof line, "%02X %04X %02X", r.commandClass, r.pid, r.responseType);
        queued.push_back(line);
    }
    EXPECT_EQ(queued, (std::vector<std::string>{"21 00F0 00", "31 00F0 00", "21 0030 00"}));
}

// The settings that RDM can change and the parameters that change them.
struct Watched {
    uint16_t pid;
    std::string (*value)();
};

const Watched WatchedSettings[] = {
    {0x00F0, [] { return Number(Latest<ComDmxConfMsg>().m_dmxAddress); }},
    {0x00E0, [] { return Number(static_cast<uint32_t>(Latest<ComDmxConfMsg>().m_mode)); }},
    {0x8000, [] { return Number(static_cast<uint32_t>(Latest<ComDmxConfMsg>().m_dmxLampOff)); }},
    {0x8001, [] { return Number(static_cast<uint32_t>(Latest<ComDmxConfMsg>().m_dmxReset)); }},
    {0x8310, [] { return Number(static_cast<uint32_t>(Latest<DimmerCurveConfMsg>().m_dimmercurve)); }},
    {0x0082, DeviceLabel},
};

// Parameters whose SET restarts, resets or tests the fixture: a mutation that makes
// one of them valid is sent as a GET instead.
bool Disruptive(uint16_t pid)
{
    return pid == 0x1001 || pid == 0x0090 || pid == 0x1020 || pid == 0x1000 || pid == 0x8603 || pid >= 0xA000;
}

uint32_t FuzzPackets()
{
    const char* count = std::getenv("RDM_FUZZ_PACKETS");
    return count != nullptr ? static_cast<uint32_t>(std::strtoul(count, nullptr, 10)) : 10000;
}

// Random and mutated packets through the driver's front: wrong lengths, checksums,
// UIDs, command classes, PIDs, sub-devices and data lengths. RDM_FUZZ_PACKETS sets
// the count (100000 for the full run).
TEST_F(RdmLineTest, MutatedPacketsChangeNoSettingThatNoValidSetMade)
{
    std::vector<std::string> before;
    for (const Watched& w : WatchedSettings) before.push_back(w.value());
    const Bytes seeds[] = {
        rdmtest::get(0x0060),       rdmtest::get(0x0050),        rdmtest::get(0x0201, {0x00}),
        rdmtest::get(0x0121, {0, 1}), rdmtest::get(0x0030, {0x04}), rdmtest::get(0x0020, {0x02}),
        rdmtest::set(0x00F0, {0, 7}), rdmtest::set(0x00E0, {1}),    rdmtest::set(0x0082, {'a', 'b'}),
        rdmtest::set(0x8310, {1}),  rdmtest::set(0x8001, {1}),     Branch(0, 0xFFFFFFFFFFFF),
        rdmtest::request(0x10, 0x0002, {}), rdmtest::get(0x0051, {0x80, 0x00}),
    };
    std::mt19937 random(20261226);
    std::set<uint16_t> acknowledgedSets;
    uint32_t answers = 0;
    const uint32_t packets = FuzzPackets();
    for (uint32_t n = 0; n < packets; ++n) {
        Bytes b;
        const uint32_t kind = random() % 8;
        if (kind == 0) {
            b.resize(random() % 60);
            for (uint8_t& x : b) x = static_cast<uint8_t>(random());
            if (!b.empty()) b[0] = 0xCC;
        } else {
            b = seeds[random() % std::size(seeds)];
            const uint32_t mutations = 1 + random() % 4;
            for (uint32_t m = 0; m < mutations; ++m) {
                switch (random() % 6) {
                case 0: b[random() % b.size()] = static_cast<uint8_t>(random()); break;  // any byte
                case 1: b[2] = static_cast<uint8_t>(random()); break;                    // message length
                case 2: b[23] = static_cast<uint8_t>(random()); break;                   // data length
                case 3: b[20] = static_cast<uint8_t>(0x10 * (random() % 5)); break;      // command class
                case 4: b[18 + random() % 2] = static_cast<uint8_t>(random()); break;    // sub-device
                default: b.resize(random() % (b.size() + 8), static_cast<uint8_t>(random())); break;
                }
                if (b.size() < 26) b.resize(26, 0);
            }
            // Mostly with a checksum that fits the message length it claims.
            if (kind != 1 && b[2] >= 24 && b[2] + 2u <= b.size()) {
                uint16_t sum = 0;
                for (size_t i = 0; i < b[2]; ++i) sum = static_cast<uint16_t>(sum + b[i]);
                b[b[2]] = static_cast<uint8_t>(sum >> 8);
                b[b[2] + 1] = static_cast<uint8_t>(sum);
                const uint16_t pid = static_cast<uint16_t>(b[21] << 8 | b[22]);
                if (b[20] == 0x30 && Disruptive(pid)) {
                    b[20] = 0x20;
                    sum = static_cast<uint16_t>(sum - 0x10);
                    b[b[2]] = static_cast<uint8_t>(sum >> 8);
                    b[b[2] + 1] = static_cast<uint8_t>(sum);
                }
            }
        }
        peer_->ClearReceived();
        peer_->Send(b);
        runFor(0.004);
        answers += static_cast<uint32_t>(peer_->ReceivedTransmissions().size());
        for (const auto& sent : peer_->ReceivedTransmissions()) {
            const Bytes& r = sent.bytes;
            if (r.size() >= 26 && r[0] == 0xCC && r[20] == 0x31 && r[16] == 0x00) {
                acknowledgedSets.insert(static_cast<uint16_t>(r[21] << 8 | r[22]));
            }
        }
    }
    runFor(1.0);
    // Enough of them were valid to reach the responder and its SET handlers.
    EXPECT_GT(answers, packets / 10);
    EXPECT_FALSE(acknowledgedSets.empty());
    RecordProperty("answers", static_cast<int>(answers));
    // Still answering, and nothing changed that no acknowledged SET changed.
    EXPECT_EQ(answer(rdmtest::get(0x0060)).responseType, 0x00);
    for (size_t i = 0; i < std::size(WatchedSettings); ++i) {
        if (acknowledgedSets.count(WatchedSettings[i].pid) != 0) continue;
        EXPECT_EQ(WatchedSettings[i].value(), before[i]) << "parameter " << WatchedSettings[i].pid;
    }
}

// The start address set by RDM survives a restart: two runs over one state folder
// (rdm_restart.sh); both skip unless RDM_RESTART_STATE names the folder.
class RdmRestartTest : public RdmLineBase {
protected:
    void SetUp() override
    {
        openState();
        if (IsSkipped()) return;
        startLine();
    }
    // The board on the state folder that RDM_RESTART_STATE names; skipped without it.
    void openState()
    {
        const char* folder = std::getenv("RDM_RESTART_STATE");
        if (folder == nullptr) GTEST_SKIP() << "run by rdm_restart.sh";
        std::filesystem::create_directories(folder);
        rtos::host::SetStateDirectory(folder);
        VirtualTimeFixture::SetUp();
        BoardStartup();
        PJFSInit_StartAddressSpace();
    }
    void TearDown() override
    {
        stopLine();
        VirtualTimeFixture::TearDown();
    }
};

TEST_F(RdmRestartTest, FirstRunSetsTheStartAddress)
{
    EXPECT_EQ(answer(rdmtest::set(0x00F0, {0x00, 100})).responseType, 0x00);
    runFor(2.0);
    EXPECT_EQ(Latest<ComDmxConfMsg>().m_dmxAddress, 100u);
}

TEST_F(RdmRestartTest, SecondRunAnswersTheStoredAddress)
{
    EXPECT_EQ(Latest<ComDmxConfMsg>().m_dmxAddress, 100u);
    EXPECT_EQ(rdmtest::be(answer(rdmtest::get(0x00F0)).data, 0, 2), 100u);
}

// The same over the wash fixture with its modules and its display, which keeps its own
// copy of the settings over the restart.
class RdmSettingsRestartTest : public RdmRestartTest {
protected:
    void SetUp() override
    {
        openState();
        if (IsSkipped()) return;
        sim::TheBoard().FitModules("wash");
        bootApplication();
        runUntil([this] { return console().find("SSQ: set MODULE_STATE_MAINS_ATTACH_AND_RUN: OK\n") != std::string::npos; },
                 240.0);
        runFor(5.0);
        peer_ = std::make_unique<sim::DmxPeer>(sim::TheBoard().DmxLineOf(2));
    }
};

// The settings of the table that a restart keeps: all but the lamp state and identify,
// which are states, the power cycles, which the restart counts, and display level,
// display invert and fan clean, whose control messages are never saved.
bool Kept(const SetCase& c)
{
    for (uint16_t notKept : {0x0403, 0x1000, 0x0405, 0x0501, 0x0500, 0x8603}) {
        if (c.pid == notKept) return false;
    }
    return true;
}

TEST_F(RdmSettingsRestartTest, FirstRunSetsEverySetting)
{
    for (const SetCase& c : SetCases) {
        if (!Kept(c)) continue;
        SCOPED_TRACE(testing::Message() << "PID " << std::hex << c.pid);
        EXPECT_EQ(answer(rdmtest::set(c.pid, c.data)).responseType, 0x00);
        runFor(0.2);
    }
    runFor(5.0);
    for (const SetCase& c : SetCases) {
        if (Kept(c)) {
            EXPECT_EQ(c.applied(), c.expected) << std::hex << c.pid;
        }
    }
    // The display, which keeps its own copy over the restart, has the new effect speed.
    EXPECT_EQ(sim::TheBoard().Display()->Param(27), 2);
}

TEST_F(RdmSettingsRestartTest, SecondRunReadsEverySettingBack)
{
    for (const SetCase& c : SetCases) {
        if (!Kept(c)) continue;
        SCOPED_TRACE(testing::Message() << "PID " << std::hex << c.pid);
        EXPECT_EQ(c.applied(), c.expected);
        EXPECT_EQ(answer(rdmtest::get(c.pid)).data, c.readBack.empty() ? c.data : c.readBack);
    }
}

}  // namespace
