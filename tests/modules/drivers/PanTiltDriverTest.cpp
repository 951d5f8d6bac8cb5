// The pan/tilt driver over the simulated bridge node: the feedback averages, the
// encoder data of a fresh module stored by an init-position request, and the reset
// with its hand-shake.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "framework/errors/ErrorList.h"
#include "framework/tasks/GeneralTimingTask.h"
#include "framework/bus/MsgDatabase.h"
#include "messages/ConfMsgs.h"
#include "messages/EffectCtrlMsgs.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/StatMsgs.h"
#include "modules/drivers/TModule_TOrb_PanTilt.h"
#include "tests/messages/PostChanged.h"
#include "tests/messages/PostLog.h"
#include "tests/modules/motion/MotionFixture.h"

namespace {

using Driver = TModule_TOrb_PanTilt_86420370;
constexpr uint32_t Bridge = 0xC000000;

struct AverageCase {
    const char* what;
    int firstIndex;
    int exactFrom;  // the sample from which the average is exact again
};

}  // namespace

// A huge first sample swamps the running sum: corrections alone never get the small
// samples back. Only the recomputation at write index 0 does, and that comes at a
// different sample for pan and tilt.
TEST(PanTiltFeedbackAverageTest, RecomputesTheSumWhenTheIndexIsBackAtZero)
{
    const AverageCase cases[] = {
        {"pan", 0, 51},
        {"tilt", 25, 76},
    };
    for (const AverageCase& c : cases) {
        Driver::FeedbackAverage average(c.firstIndex);
        average.Add(1e17);
        int exact = 0;
        for (int sample = 2; sample <= 150; ++sample) {
            average.Add(1.0);
            if (average.Value() == 1.0 && exact == 0) exact = sample;
            if (exact != 0) {
                EXPECT_EQ(average.Value(), 1.0) << c.what << " sample " << sample;
            }
        }
        EXPECT_EQ(exact, c.exactFrom) << c.what;
    }
}

class PanTiltDriverTest : public MotionFixture {
protected:
    void SetUp() override
    {
        MotionFixture::SetUp();
        TheDatabase.enableStore(true);
    }

    void TearDown() override
    {
        if (driver_ != nullptr) {
            ASSERT_TRUE(inTask([&] { setState(0); }));
        }
        MotionFixture::TearDown();
    }

    static void setState(int32_t state)
    {
        ModuleStateCtrlMsg request;
        TheDatabase.getLatest(request);
        request.m_state = state;
        request.m_handle = 0;
        request.post();
    }

    // The nodes up, the driver bound to the bridge as the bus manager binds it and
    // taken through the module states to 5.
    void bootDriver(bool calibration = true, const std::function<void(sim::NodeConfig&)>& bridge = {})
    {
        std::vector<sim::NodeConfig> nodes;
        ASSERT_TRUE(sim::FixtureNodeSet("wash", &nodes));
        if (!calibration) nodes[0].calibration.clear();
        if (bridge) bridge(nodes[0]);
        board().FitNodes(nodes);
        createNodes();
        startNodes();
        ASSERT_TRUE(inTask([&] {
            TResourceTokenNode* tree = Driver::RequirementTree();
            ASSERT_GT(TResourceTokenNode::Match(tree, root_, true, 1), 0);
            driver_ = new Driver(tree);
            GeneralTimingTask::getInstance()->start(128, 4096);
            driver_->start(127, Driver::StackBytes);
        }));
        runFor(0.5);
        for (int32_t state : {1, 2, 3, 4, 5}) {
            ASSERT_TRUE(inTask([state] { setState(state); }));
            runFor(0.5);
            ASSERT_EQ(state, driver_->moduleState());
        }
        // In the fixture the start-up's module reset enables the drives.
        post<PanTiltMotorEnabledMsg>([](PanTiltMotorEnabledMsg& m) { m.m_MotorEnabled = 1; });
        startMotorTask();
        runFor(2.0);
    }

    template <class Msg, class Change>
    void post(Change change)
    {
        ASSERT_TRUE(inTask([change] { PostChanged<Msg>(change); }));
    }

    void watchReset()
    {
        log_.watch<ResetMotorsStatMsg>([](const ResetMotorsStatMsg& m) {
            return "status " + std::to_string(m.m_type) + " " + std::to_string(m.m_status);
        });
        log_.watch<PanTiltCtrlMsg>([](const PanTiltCtrlMsg& m) {
            char line[64];
            std::snprintf(line, sizeof line, "pan/tilt %d %.1f %d %.1f", m.pan.mode, m.pan.position, m.tilt.mode,
                          m.tilt.position);
            return std::string(line);
        });
    }

    bool hasEntry(int32_t id)
    {
        bool present = false;
        EXPECT_TRUE(inTask([&] {
            uint8_t data[16];
            int32_t length = 0;
            present = node(Bridge)->InternalEeprom()->ReadEntry(id, data, &length, sizeof data, false);
        }));
        return present;
    }

    Driver* driver_ = nullptr;
    PostLog log_;
};

TEST_F(PanTiltDriverTest, FreshModuleGetsItsEncoderDataFromAnInitPosition)
{
    bootDriver(false);
    EXPECT_TRUE(ErrorList::IsErrorActive(72));
    const int32_t entries[] = {0x801, 0x802, 0x804, 0x807, 0x808, 0x809, 0x80A};
    for (int32_t id : entries) EXPECT_FALSE(hasEntry(id)) << std::hex << id;
    EXPECT_TRUE(hasEntry(0x800)) << "the marker is written as 0";
    log_.watch<PanTiltAbsEncoderConfMsg>([](const PanTiltAbsEncoderConfMsg& m) {
        return "encoder " + std::to_string(m.m_TiltPWMadjustOffset);
    });
    post<PanTiltInitPositionMsg>([](PanTiltInitPositionMsg& m) { m.m_InitializePosition = 1; });
    runFor(20.0);
    EXPECT_FALSE(ErrorList::IsErrorActive(72));
    for (int32_t id : entries) EXPECT_TRUE(hasEntry(id)) << std::hex << id;
    EXPECT_EQ(log_.lines, std::vector<std::string>{"encoder 1"}) << "posted once; a tilt PWM value of 0 is stored as 1";
}

struct ResetCase {
    const char* what;
    int32_t safety;
    int32_t kind;
    uint32_t moveOnReset;
    bool silent;  // both motors report no feedback
    std::vector<std::string> lines;
};

class PanTiltResetTest : public PanTiltDriverTest, public ::testing::WithParamInterface<int> {
public:
    static const std::vector<ResetCase>& cases()
    {
        static const std::vector<ResetCase> all = {
            // The head stands at pan 20 %, tilt 30 % when the reset comes.
            {"kind_4_to_the_centre", 0, 4, 1, false, {"status 4 1", "pan/tilt 2 50.0 2 50.0", "status 4 2"}},
            {"kind_5_to_the_centre", 1, 5, 1, false, {"status 4 1", "pan/tilt 2 50.0 2 50.0", "status 4 2"}},
            {"kind_4_stays", 0, 4, 0, false, {"status 4 1", "pan/tilt 2 20.0 2 30.0", "status 4 2"}},
            {"another_group", 0, 3, 1, false, {}},
            {"safety_2", 2, 4, 1, false, {}},
            {"safety_3", 3, 5, 1, false, {}},
            {"no_feedback_ends_without_moving", 0, 4, 1, true, {"status 4 1", "status 4 2"}},
        };
        return all;
    }
};

TEST_P(PanTiltResetTest, RunsTheResetWithItsHandshake)
{
    const ResetCase& c = cases()[static_cast<size_t>(GetParam())];
    bootDriver();
    post<PanTiltCtrlMsg>([](PanTiltCtrlMsg& m) {
        m.pan.position = 20.0f;
        m.tilt.position = 30.0f;
    });
    runFor(10.0);
    post<ResetSettingsConfMsg>([&](ResetSettingsConfMsg& m) { m.m_MoveOnReset = c.moveOnReset; });
    post<PanTiltSafetyCtrlMsg>([&](PanTiltSafetyCtrlMsg& m) { m.state = c.safety; });
    if (c.silent) {
        for (uint8_t motor : {0, 1}) board().Node(Bridge)->SetMotorFlags(motor, 0x10);
        runFor(1.0);
    }
    watchReset();
    post<ResetMotorsCtrlMsg>([&](ResetMotorsCtrlMsg& m) { m.m_ResetType = c.kind; });
    runFor(30.0);
    EXPECT_EQ(log_.lines, c.lines);
    EXPECT_EQ(driver_->ResetStep(), 0);
}

INSTANTIATE_TEST_SUITE_P(Resets, PanTiltResetTest, ::testing::Range(0, static_cast<int>(PanTiltResetTest::cases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(PanTiltResetTest::cases()[static_cast<size_t>(info.param)].what);
                         });

// The reset request arrives in the poster's task under the bus's direct lock: it must
// return at once, and the register writes of the reset come from the driver's task.
TEST_F(PanTiltDriverTest, ResetRequestReturnsAtOnceAndTheDriverWritesTheRegisters)
{
    constexpr uint32_t PanRunCode = Bridge | 0x10000 | 0x04A;
    bootDriver();
    size_t framesDuringPost = 0;
    double timeDuringPost = -1.0;
    ASSERT_TRUE(inTask([&] {
        const size_t before = framesWithId(PanRunCode).size();
        const double start = now();
        ResetMotorsCtrlMsg reset;
        TheDatabase.getLatest(reset);
        reset.m_ResetType = 4;
        reset.post();
        framesDuringPost = framesWithId(PanRunCode).size() - before;
        timeDuringPost = now() - start;
    }));
    EXPECT_EQ(framesDuringPost, 0u);
    EXPECT_EQ(timeDuringPost, 0.0);
    runFor(1.0);
    EXPECT_FALSE(framesWithId(PanRunCode).empty()) << "the driver's task started the reset run";
}

TEST_F(PanTiltDriverTest, StoredCalibrationOffsetsReachTheEepromAndTheMotors)
{
    constexpr uint32_t PanSetpoint = Bridge | 0x10000 | 0x010;
    bootDriver();
    const int64_t before = setpointOf(framesWithId(PanSetpoint).back().frame);
    post<PanTiltCalConfMsg>([](PanTiltCalConfMsg& m) {
        m.pan.offset = 5.0f;
        m.tilt.offset = -2.0f;
    });
    runFor(1.0);
    EXPECT_NE(setpointOf(framesWithId(PanSetpoint).back().frame), before);
    ASSERT_TRUE(inTask([&] {
        for (auto [id, expected] : {std::pair{0x805, 5.0f}, std::pair{0x806, -2.0f}}) {
            float stored = 0.0f;
            int32_t length = 0;
            EXPECT_TRUE(node(Bridge)->InternalEeprom()->ReadEntry(id, reinterpret_cast<uint8_t*>(&stored), &length,
                                                                  sizeof stored, false));
            EXPECT_EQ(stored, expected) << std::hex << id;
        }
    }));
}

// A pan offset in the module EEPROM that is not a finite 4-byte value within the
// calibration range keeps the working offset, raises the EEPROM error and leaves the
// pan motor driven; a sound one is taken.
namespace {

struct OffsetCase {
    const char* what;
    std::vector<uint8_t> entry;  // entry 0x805 as stored
    bool taken;
};

std::vector<uint8_t> floatBytes(float value)
{
    std::vector<uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

std::vector<OffsetCase> offsetCases()
{
    return {
        {"not_a_number", floatBytes(std::numeric_limits<float>::quiet_NaN()), false},
        {"infinite", floatBytes(std::numeric_limits<float>::infinity()), false},
        {"minus_infinite", floatBytes(-std::numeric_limits<float>::infinity()), false},
        {"huge", floatBytes(1e30f), false},
        {"just_outside", floatBytes(5.01f), false},
        {"one_byte", {0x40}, false},
        {"eight_bytes", {0, 0, 0x20, 0x40, 0, 0, 0, 0}, false},
        {"within_the_range", floatBytes(-2.5f), true},
    };
}

}  // namespace

class PanTiltOffsetTest : public PanTiltDriverTest, public ::testing::WithParamInterface<int> {};

TEST_P(PanTiltOffsetTest, OnlyASoundOffsetIsTaken)
{
    constexpr uint32_t PanSetpoint = Bridge | 0x10000 | 0x010;
    constexpr int32_t EepromError = 144;
    const OffsetCase c = offsetCases()[static_cast<size_t>(GetParam())];
    bootDriver(true, [&](sim::NodeConfig& bridge) {
        for (auto& entry : bridge.calibration) {
            if (entry.id == 0x805) entry.data = c.entry;
        }
    });
    PanTiltCalConfMsg calibration;
    ASSERT_TRUE(inTask([&] { TheDatabase.getLatest(calibration); }));
    EXPECT_TRUE(std::isfinite(calibration.pan.offset));
    EXPECT_EQ(calibration.pan.offset, c.taken ? -2.5f : 0.0f);
    EXPECT_EQ(ErrorList::IsErrorActive(EepromError), !c.taken);
    const size_t sent = framesWithId(PanSetpoint).size();
    runFor(1.0);
    EXPECT_GT(framesWithId(PanSetpoint).size(), sent) << "the pan motor gets its set-points";
}

INSTANTIATE_TEST_SUITE_P(Offsets, PanTiltOffsetTest, ::testing::Range(0, static_cast<int>(offsetCases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(offsetCases()[static_cast<size_t>(info.param)].what);
                         });

// Position feedback of both motors follows PanTiltFeedbackEnabledMsg; the switch-off
// waits for the status tick.
TEST_F(PanTiltDriverTest, FeedbackFollowsTheFeedbackMessage)
{
    constexpr uint32_t Feedback[] = {Bridge | 0x10000 | 0x0D0, Bridge | 0x11000 | 0x0D0};
    bootDriver();
    for (uint32_t enabled : {0u, 1u, 0u}) {
        post<PanTiltFeedbackEnabledMsg>([enabled](PanTiltFeedbackEnabledMsg& m) { m.m_FeedbackEnabled = enabled; });
        runFor(2.0);
        for (uint32_t id : Feedback) {
            ASSERT_FALSE(framesWithId(id).empty());
            EXPECT_EQ(framesWithId(id).back().frame.data[0], enabled) << std::hex << id;
        }
    }
}

// A position that arrives while the reset holds the axes is not applied; the next one
// after the reset is.
TEST_F(PanTiltDriverTest, PositionsDuringAResetAreHeld)
{
    bootDriver();
    post<ResetSettingsConfMsg>([](ResetSettingsConfMsg& m) { m.m_MoveOnReset = 0; });
    post<ResetMotorsCtrlMsg>([](ResetMotorsCtrlMsg& m) { m.m_ResetType = 4; });
    runFor(0.25);
    ASSERT_NE(driver_->ResetStep(), 0);
    post<PanTiltCtrlMsg>([](PanTiltCtrlMsg& m) { m.pan.position = 80.0f; });
    runFor(0.1);
    EXPECT_NE(driver_->Pan()->Motion().Target(), 80.0);
    runFor(10.0);
    ASSERT_EQ(driver_->ResetStep(), 0);
    post<PanTiltCtrlMsg>([](PanTiltCtrlMsg& m) { m.pan.position = 80.0f; });
    runFor(0.1);
    EXPECT_EQ(driver_->Pan()->Motion().Target(), 80.0);
}

// Speed mode 2 loads its own drive record into both motors (register 0x022: speed and
// acceleration) and keeps the position.
TEST_F(PanTiltDriverTest, SpeedModeChangesTheDriveRecords)
{
    constexpr uint32_t Drive[] = {Bridge | 0x10000 | 0x022, Bridge | 0x11000 | 0x022};
    bootDriver();
    post<PanTiltCtrlMsg>([](PanTiltCtrlMsg& m) { m.pan.position = 30.0f; });
    runFor(1.0);
    std::vector<std::vector<uint8_t>> before;
    for (uint32_t id : Drive) {
        ASSERT_FALSE(framesWithId(id).empty());
        const sim::BusFrame frame = framesWithId(id).back().frame;
        before.emplace_back(frame.data, frame.data + 8);
    }
    post<PanTiltSpeedCtrlMsg>([](PanTiltSpeedCtrlMsg& m) { m.m_PTSpeed = 2; });
    runFor(1.0);
    EXPECT_EQ(driver_->SpeedMode(), 2);
    for (size_t i = 0; i < 2; ++i) {
        const sim::BusFrame frame = framesWithId(Drive[i]).back().frame;
        EXPECT_NE(std::vector<uint8_t>(frame.data, frame.data + 8), before[i]) << std::hex << Drive[i];
    }
    EXPECT_EQ(driver_->Pan()->Motion().Target(), 30.0);
}

// Moving on reset: the reset holds the axes, so it centres them itself rather than
// through its own PanTiltCtrlMsg, which the hold would drop.
TEST_F(PanTiltDriverTest, MoveOnResetCentresTheHead)
{
    bootDriver();
    post<PanTiltCtrlMsg>([](PanTiltCtrlMsg& m) { m.pan.position = 20.0f; });
    runFor(10.0);
    post<ResetMotorsCtrlMsg>([](ResetMotorsCtrlMsg& m) { m.m_ResetType = 4; });
    runUntil([&] { return driver_->ResetStep() == 3; }, now() + 10.0);
    ASSERT_EQ(driver_->ResetStep(), 3);
    EXPECT_EQ(driver_->Pan()->Motion().Target(), 50.0);
    EXPECT_EQ(driver_->Tilt()->Motion().Target(), 50.0);
}
