// The colour, zoom/focus and effect drivers on the simulated fixture with the effect
// module: the global effect values reach every motor, the zoom/focus node gets its
// dependency macros, the sensors and fans reach the cooling module, and the barndoor
// and dimmer adjust modes with the barndoor's EEPROM entries and error 20.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "framework/errors/ErrorList.h"
#include "framework/bus/MsgDatabase.h"
#include "messages/CalibrationCtrlMsgs.h"
#include "messages/ConfMsgs.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/StatMsgs.h"
#include "modules/can/TResource_Eeprom.h"
#include "modules/cooling/CoolingModule.h"
#include "modules/drivers/BusManagerTask.h"
#include "modules/drivers/TModule_TOrb_CmyColor.h"
#include "modules/drivers/TModule_TOrb_Projection.h"
#include "modules/drivers/TModule_TOrb_ZoomFocus.h"
#include "modules/motion/TResource_Motor.h"
#include "sim/Board.h"
#include "tests/app/ApplicationFixture.h"

namespace {

// Bits 20 and up of an identifier select the node, the lower bits the motor or register on it. The
// tests use this base to reach the simulated effect node directly, for its temperature and motor
// flags.
constexpr uint32_t EffectNode = 0xC300000;

// Each test calls boot() first: driver() can only find drivers that the bus manager has bound by
// then, and frames_ is filled by the observer that boot() adds. After that a test posts messages,
// lets virtual time pass and looks at motors, errors or recorded frames.
class EffectModuleRoadTest : public ApplicationFixture {
protected:
    void boot(const char* nodeSet)
    {
        sim::TheBoard().FitModules(nodeSet);
        // Added before the application boots, so that frames_ also holds the start-up traffic; the
        // dependency macros are checked from it.
        sim::TheBoard().Bus().AddObserver([this](uint64_t, const sim::BusFrame& frame) { frames_.push_back(frame); });
        bootApplication();
        runUntil([&] { return console().find("SSQ: set MODULE_STATE_MAINS_ATTACH_AND_RUN") != std::string::npos; },
                 200.0);
        // The run above also ends at its limit of 200 s, so the console is searched again to tell
        // the state reached from a time-out.
        ASSERT_NE(console().find("SSQ: set MODULE_STATE_MAINS_ATTACH_AND_RUN"), std::string::npos) << console();
    }

    // Gives the first bound driver of the wanted type, or nullptr when the bus manager bound none.
    // The caller must check the result before using it.
    template <class Driver>
    Driver* driver()
    {
        for (TModule_Base* bound : BusManagerTask::GetInstance()->Drivers()) {
            if (auto* found = dynamic_cast<Driver*>(bound)) return found;
        }
        return nullptr;
    }

    // Msg cannot be deduced from a lambda passed as a std::function, so callers name it, as in
    // post<EffectsConfMsg>(...).
    template <class Msg>
    void post(std::function<void(Msg&)> change, double seconds = 2.0)
    {
        spawn("poster", 127, [change] {
            Msg msg;
            // Starting from the newest value keeps the fields that the change leaves alone: a post
            // that sets only m_maxSpeed carries on the m_blackOut posted before it.
            TheDatabase.getLatest(msg);
            change(msg);
            msg.post();
        });
        runFor(seconds);
    }

    // In a task: the cooling module and the EEPROM image take their locks.
    void inTask(std::function<void()> body)
    {
        spawn("reader", 127, body);
        // The body gets its turn only while time runs. Callers let it write to their locals by
        // reference and read these straight after the call, so it has to be done within this 0.1
        // s.
        runFor(0.1);
    }

    // The frames of all nodes in the order sent, since boot() or since a test last cleared them.
    std::vector<sim::BusFrame> frames_;
};

}  // namespace

TEST_F(EffectModuleRoadTest, GlobalEffectValuesReachEveryEffectMotor)
{
    boot("dx");
    auto* cmy = driver<TModule_TOrb_CmyColor_73916107>();
    auto* lens = driver<TModule_TOrb_ZoomFocus_73916119>();
    auto* effect = driver<TModule_TOrb_Projection_73916118>();
    ASSERT_TRUE(cmy != nullptr && lens != nullptr && effect != nullptr);
    post<GlobalEffectCtrlMsg>([](GlobalEffectCtrlMsg& m) {
        m.m_maxSpeed = 40.0f;
        m.m_blackOut = 1;
    });
    struct Axis {
        const char* what;
        TResource_Motor* motor;
    };
    // One list for the three modules, so the index printed on a failure runs on from module to
    // module: the zoom/focus motors continue where the colour motors stop.
    std::vector<Axis> axes;
    for (int i = 0; i < TModule_TOrb_CmyColor_73916107::Motors; ++i) axes.push_back({"colour", cmy->Motor(i)});
    for (int i = 0; i < TModule_TOrb_ZoomFocus_73916119::Motors; ++i) axes.push_back({"zoom/focus", lens->Motor(i)});
    for (int i = 0; i < TModule_TOrb_Projection_73916118::Motors; ++i) axes.push_back({"effect", effect->Motor(i)});
    for (size_t i = 0; i < axes.size(); ++i) {
        ASSERT_NE(axes[i].motor, nullptr) << axes[i].what << " " << i;
        EXPECT_FLOAT_EQ(axes[i].motor->GlobalMaxSpeed(), 40.0f) << axes[i].what << " " << i;
        EXPECT_EQ(axes[i].motor->GlobalBlackOut(), 1) << axes[i].what << " " << i;
    }
    // A new speed mode configures the motors again; the limit stays.
    const double limited = effect->Motor(3)->Motion().MaxSpeed();
    post<EffectsConfMsg>([](EffectsConfMsg& m) { m.m_EFFSpeed = 1; });
    EXPECT_DOUBLE_EQ(effect->Motor(3)->Motion().MaxSpeed(), limited);
    post<GlobalEffectCtrlMsg>([](GlobalEffectCtrlMsg& m) { m.m_maxSpeed = 100.0f; });
    // The limit was read at 40 %, so 100 % must give 100 / 40 = 2.5 times as much. The tolerance
    // covers the rounding of that product; the unchanged limit above is compared exactly.
    EXPECT_NEAR(effect->Motor(3)->Motion().MaxSpeed(), limited * 2.5, 1e-9);
}

TEST_F(EffectModuleRoadTest, ZoomFocusNodeGetsItsDependencyMacros)
{
    boot("wash");
    constexpr uint32_t Macro = 0xC100000 + 0xE1000;
    std::map<uint32_t, std::vector<uint8_t>> sent;
    for (const sim::BusFrame& frame : frames_) {
        // Masking the low 12 bits leaves the macro block, and those bits become the key: 0xC1E1014
        // is filed under 0x014. Remote frames only request data and are skipped. A later write to
        // the same register replaces the earlier one.
        if ((frame.id & ~0xFFFu) == Macro && !frame.remote) sent[frame.id & 0xFFF].assign(frame.data, frame.data + frame.length);
    }
    ASSERT_EQ(sent.count(0x000), 1u) << "the link type";
    EXPECT_EQ(sent[0x000], (std::vector<uint8_t>{2})) << "the default link type";
    // Ten entries on even registers, from 0x002 for entry 0 to 0x002 + 18 = 0x014 for entry 9.
    for (uint32_t entry = 0; entry < 10; ++entry) EXPECT_EQ(sent.count(0x002 + 2 * entry), 1u) << entry;
    // The link type and the ten entries make 11, so no other register of the block was written.
    EXPECT_EQ(sent.size(), 11u);
    // Zoom and focus in hundredths of a percent, from zoom 0 to zoom 100: link type 2
    // runs the focus against the zoom.
    EXPECT_EQ(sent[0x002], (std::vector<uint8_t>{0, 0, 0, 0, 0x10, 0x27, 0, 0}));
    // Zoom is in the first four bytes and focus in the last four, low byte first: 0x10, 0x27 is
    // 0x2710 = 10000, or 100.00 %. The last entry thus mirrors the first, with zoom at 100 and
    // focus at 0.
    EXPECT_EQ(sent[0x014], (std::vector<uint8_t>{0x10, 0x27, 0, 0, 0, 0, 0, 0}));
}

TEST_F(EffectModuleRoadTest, SensorsAndFansReachTheCoolingModule)
{
    boot("dx");
    sim::TheBoard().Node(EffectNode)->SetTemperature(0xFF, 42.5);
    runFor(3.0);
    ProjectionPcbTempStatMsg board;
    TheDatabase.getLatest(board);
    EXPECT_EQ(board.sensor.valid, 1u);
    EXPECT_NEAR(board.sensor.temperature, 42.5f, 0.05f);
    std::map<int, float> speeds;
    inTask([&] {
        for (int slot : {2, 3, 4}) speeds[slot] = CoolingModule::GetInstance()->CommandedSpeed(slot);
    });
    EXPECT_GE(speeds[2], 0.0f) << "zoom/focus fan 2: left head fan";
    EXPECT_FLOAT_EQ(speeds[3], 100.0f) << "effect fan: middle head fan";
    EXPECT_GE(speeds[4], 0.0f) << "zoom/focus fan 1: right head fan";
    // At 42.5 degrees none of these errors may be active, so error 59 further down can be put down
    // to the hotter sensor.
    for (int32_t id : {6, 59, 47, 126, 127, 130}) EXPECT_FALSE(ErrorList::IsErrorActive(id)) << id;
    // The effect node's own sensor and thresholds: 86 degC raises its high error on the tenth tick.
    sim::TheBoard().Node(EffectNode)->SetTemperature(0xFF, 86.0);
    // Has to be long enough for the tenth tick, as the error is not raised on the first high
    // reading.
    runFor(12.0);
    EXPECT_TRUE(ErrorList::IsErrorActive(59));
    EXPECT_FALSE(ErrorList::IsErrorActive(47));
}

// Follows the adjust values through configuration, trial, exit and reset, comparing the EEPROM
// entries with what the blade motors use. The steps build on each other: the 3 and 7 stored first
// are what exit and reset must return to.
TEST_F(EffectModuleRoadTest, BarndoorAdjustModeStoresItsValues)
{
    boot("dx");
    auto* effect = driver<TModule_TOrb_Projection_73916118>();
    ASSERT_NE(effect, nullptr);
    TResource_Motor* blades[2] = {effect->Motor(1), effect->Motor(2)};
    ASSERT_TRUE(blades[0] != nullptr && blades[1] != nullptr);
    EXPECT_TRUE(ErrorList::IsErrorActive(20)) << "the module leaves the factory without adjust values";
    // Reads both blades' entries back from the EEPROM. A failed read or a length other than one
    // byte gives -1, which cannot be mistaken for a stored byte.
    auto stored = [&] {
        std::vector<int> values;
        inTask([&] {
            for (int32_t id : {0x806, 0x807}) {
                uint8_t data[16] = {};
                int32_t length = 0;
                values.push_back(effect->Eeprom()->ReadEntry(id, data, &length, sizeof data, false) && length == 1
                                     ? data[0]
                                     : -1);
            }
        });
        return values;
    };
    // The limit of 224 is expected in and out of adjust mode; only the mode and the values change
    // between steps.
    auto adjusting = [&](bool mode, double first, double second) {
        EXPECT_EQ(blades[0]->AdjustMode(), mode);
        EXPECT_EQ(blades[1]->AdjustMode(), mode);
        EXPECT_DOUBLE_EQ(blades[0]->AdjustLimit(), 224.0);
        EXPECT_DOUBLE_EQ(blades[0]->AdjustValue(), first);
        EXPECT_DOUBLE_EQ(blades[1]->AdjustValue(), second);
    };
    // A configuration message does three things at once: it stores the values, clears error 20 and
    // puts both blades in adjust mode.
    post<BarndoorAdjustConfMsg>([](BarndoorAdjustConfMsg& m) {
        m.barndoor1 = 3;
        m.barndoor2 = 7;
    });
    EXPECT_EQ(stored(), (std::vector<int>{3, 7}));
    EXPECT_FALSE(ErrorList::IsErrorActive(20));
    adjusting(true, 3.0, 7.0);
    // A value being tried is not stored; the exit goes back to the stored ones.
    post<BarndoorAdjustCtrlMsg>([](BarndoorAdjustCtrlMsg& m) {
        m.barndoor1 = 9;
        m.barndoor2 = 11;
    });
    adjusting(true, 9.0, 11.0);
    EXPECT_EQ(stored(), (std::vector<int>{3, 7}));
    // The message is itself the request, so there is no field to set. The 9 and 11 on trial give
    // way to the stored 3 and 7.
    post<BarndoorAdjustExitCtrlMsg>([](BarndoorAdjustExitCtrlMsg&) {});
    adjusting(false, 3.0, 7.0);
    // Unlike the exit, the reset turns adjust mode on again, still with the stored values.
    post<BarndoorAdjustResetCtrlMsg>([](BarndoorAdjustResetCtrlMsg&) {});
    adjusting(true, 3.0, 7.0);
    // One zero is enough for error 20, even with a valid 7 beside it, and the zero is stored all
    // the same.
    post<BarndoorAdjustConfMsg>([](BarndoorAdjustConfMsg& m) {
        m.barndoor1 = 0;
        m.barndoor2 = 7;
    });
    EXPECT_TRUE(ErrorList::IsErrorActive(20));
    EXPECT_EQ(stored(), (std::vector<int>{0, 7}));
}

TEST_F(EffectModuleRoadTest, DimmerAdjustModeAndItsExit)
{
    boot("wash");
    auto* cmy = driver<TModule_TOrb_CmyColor_73916107>();
    ASSERT_NE(cmy, nullptr);
    TResource_Motor* dimmers[2] = {cmy->Motor(4), cmy->Motor(5)};
    ASSERT_TRUE(dimmers[0] != nullptr && dimmers[1] != nullptr);
    // The module reset of the start-up has started the drives.
    EXPECT_TRUE(dimmers[0]->IsStarted() && cmy->Motor(0)->IsStarted());
    // Dimmer adjust values may be fractional and negative, unlike the whole numbers of the
    // barndoor.
    post<DimmerAdjustCtrlMsg>([](DimmerAdjustCtrlMsg& m) {
        m.dimmer1 = 1.5;
        m.dimmer2 = -2.0;
    });
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(dimmers[i]->AdjustMode()) << i;
    EXPECT_DOUBLE_EQ(dimmers[0]->AdjustValue(), 1.5);
    EXPECT_DOUBLE_EQ(dimmers[1]->AdjustValue(), -2.0);
    // Leaving adjust mode must also leave both dimmers started, or they would no longer follow the
    // intensity.
    post<DimmerAdjustExitCtrlMsg>([](DimmerAdjustExitCtrlMsg&) {});
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(dimmers[i]->AdjustMode()) << i;
        EXPECT_TRUE(dimmers[i]->IsStarted()) << "restarted " << i;
    }
}

// A reset request arrives in the poster's task under the bus's direct lock: the drivers
// only record it there, and their own tasks restart the motors and report the groups.
TEST_F(EffectModuleRoadTest, ResetRequestsAreCarriedOutInTheDriversTasks)
{
    boot("dx");
    auto* cmy = driver<TModule_TOrb_CmyColor_73916107>();
    auto* effect = driver<TModule_TOrb_Projection_73916118>();
    ASSERT_TRUE(cmy != nullptr && effect != nullptr);
    // Drops the start-up frames, whose motor starts would otherwise be counted with those of this
    // request.
    frames_.clear();
    double before = -1.0;
    double after = -1.0;
    spawn("reset", 127, [&] {
        before = now();
        ResetMotorsCtrlMsg reset;
        reset.m_ResetType = 5;
        reset.post();
        after = now();
    });
    runFor(10.0);
    // Virtual time moves on only while tasks wait, so two equal readings show that post() returned
    // without waiting.
    EXPECT_DOUBLE_EQ(after, before) << "the poster waited for register writes";
    for (int i = 0; i < TModule_TOrb_CmyColor_73916107::Motors; ++i) EXPECT_TRUE(cmy->Motor(i)->IsStarted()) << i;
    for (int i = 0; i < TModule_TOrb_Projection_73916118::Motors; ++i) EXPECT_TRUE(effect->Motor(i)->IsStarted()) << i;
    size_t runCodes = 0;
    for (const sim::BusFrame& frame : frames_) {
        // Counts writes to register 0x04A. The node part must be 0xC200000 or higher, which admits
        // the colour and effect nodes and leaves out the bridge at 0xC000000 and zoom/focus at
        // 0xC100000.
        if ((frame.id & 0xFFF) == 0x04A && !frame.remote && (frame.id & 0xFF00000) >= 0xC200000) ++runCodes;
    }
    EXPECT_EQ(runCodes, 11u) << "six colour and five effect motors restarted once";
    ResetMotorsStatMsg status;
    TheDatabase.getLatest(status);
    // Only the newest status is kept for reading, so this is the report that came last.
    EXPECT_EQ(status.m_status, 2) << "the last group reported done";
}

// The two barndoor blades share error 97: it stays raised while either blade is faulty
// and clears only once both are sound again, whichever recovers first.
TEST_F(EffectModuleRoadTest, TheBladesErrorStaysWhileEitherBladeIsFaulty)
{
    constexpr uint8_t Blade1 = 1;
    constexpr uint8_t Blade2 = 2;
    constexpr uint8_t Fault = 0x20;
    boot("dx");
    sim::ModuleNode* node = sim::TheBoard().Node(EffectNode);
    ASSERT_FALSE(ErrorList::IsErrorActive(97));
    // Both orders of recovery are run, since an error cleared by whichever blade recovers would
    // pass with a single order. Each round ends with both flags at 0 and error 97 clear, which is
    // where the next must start.
    for (auto [first, second] : {std::pair{Blade1, Blade2}, std::pair{Blade2, Blade1}}) {
        node->SetMotorFlags(first, Fault);
        node->SetMotorFlags(second, Fault);
        runFor(3.0);
        EXPECT_TRUE(ErrorList::IsErrorActive(97));
        node->SetMotorFlags(first, 0);
        runFor(3.0);
        // The cast makes the blade print as a number; a uint8_t would be streamed as a character.
        EXPECT_TRUE(ErrorList::IsErrorActive(97)) << "blade " << int(second) << " is still faulty";
        node->SetMotorFlags(second, 0);
        runFor(3.0);
        EXPECT_FALSE(ErrorList::IsErrorActive(97));
    }
}
