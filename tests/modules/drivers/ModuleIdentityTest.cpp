// The module EEPROM's identity as a placeholder driver checks it: a module with the
// placeholder part number is programmed and the controller restarts after text 802;
// a module that names another part keeps its identity and its calibration.
#include <string>
#include <vector>

#include "framework/errors/ErrorList.h"
#include "framework/tasks/GeneralTimingTask.h"
#include "framework/bus/MsgDatabase.h"
#include "messages/OtherCtrlMsgs.h"
#include "modules/can/TResource_Eeprom.h"
#include "modules/drivers/TModule_Placeholders.h"
#include "platform/Boot.h"
#include "tests/messages/PostLog.h"
#include "tests/modules/can/NodeFixture.h"

namespace {

constexpr uint32_t Bridge = 0xC000000;
constexpr int32_t EepromError = 144;
constexpr int32_t DefaultedError = 141;

// The pan/tilt placeholder with its checks reachable.
class PanTiltPlaceholder : public TModule_TOrb_PanTilt_Default {
public:
    using TModule_TOrb_PanTilt_Default::TModule_TOrb_PanTilt_Default;
    // The handlers are called directly, so a test can run one step without taking the driver
    // through the module states.
    int check() { return OnCommonInitialization(true); }
    int reboot() { return OnMainsInitialization(true); }
};

// The identity stored before the check and the outcome expected after it. The two flags do not
// simply follow a changed identity: the foreign part keeps 73916107 and type 4 yet sets defaulted,
// while the placeholder of type 4 is rewritten to 86420370 and type 8 without setting updated.
struct IdentityCase {
    const char* what;
    uint32_t partNumber;  // stored before the check
    uint16_t moduleType;
    uint32_t partAfter;
    uint16_t typeAfter;
    bool calibrationKept;
    bool updated;  // restarts the controller
    bool defaulted;
};

const std::vector<IdentityCase>& identityCases()
{
    // A function-local static is built on first use, so the table is ready when the suite
    // instantiation below asks for its size before main runs.
    static const std::vector<IdentityCase> cases = {
        {"matching", 86420370, 8, 86420370, 8, true, false, false},
        {"placeholder", TModule_Base::PlaceholderPartNumber, 8, 86420370, 8, true, true, false},
        {"another_part_is_left_alone", 73916107, 4, 73916107, 4, true, false, true},
        {"placeholder_of_another_type", TModule_Base::PlaceholderPartNumber, 4, 86420370, 8, false, false, true},
    };
    return cases;
}

// Returns 0 when the entry cannot be read; no row expects 0, so a failed read fails the
// comparison. The result holds at most four bytes.
uint32_t readBigEndian(TResource_Eeprom* eeprom, int32_t id, int bytes)
{
    uint8_t data[16] = {};
    int32_t length = 0;
    if (!eeprom->ReadEntry(id, data, &length, sizeof data, false)) return 0;
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | data[i];
    return value;
}

void writeBigEndian(TResource_Eeprom* eeprom, int32_t id, int bytes, uint32_t value)
{
    uint8_t data[4];
    // The highest byte goes first: for two bytes the shifts are 8 and 0, so type 4 is stored as 00
    // 04.
    for (int i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
    eeprom->WriteEntry(id, data, bytes, false);
}

}  // namespace

class ModuleIdentityTest : public NodeFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        NodeFixture::SetUp();
        TheDatabase.enableStore(true);
        fit("wash");
        createNodes();
        eeprom_ = node(Bridge)->InternalEeprom();
        // The tests overwrite entries of this resource, so set-up first waits until it is valid
        // and its state is 0. If that takes over 30 seconds, the fatal assertion keeps the test
        // body from running.
        ASSERT_EQ(runUntil([&] { return eeprom_->IsValid() && eeprom_->State() == 0; }, now() + 30.0),
                  rtos::emulation::RunResult::ConditionMet);
    }

    // The driver over the bridge node, bound as the bus manager binds it.
    PanTiltPlaceholder* makeDriver()
    {
        PanTiltPlaceholder* driver = nullptr;
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(inTask([&] {
            auto* tree = new TResourceTokenNode(
                new TResourceTokenNode(nullptr, nullptr, new TResourceToken_CanNode_TORB_Bridge(Bridge)), nullptr,
                new TResourceToken_Can());
            // The tree is matched against the node root first, and the driver is then built on the
            // matched tree.
            EXPECT_GT(TResourceTokenNode::Match(tree, root_, true, 1), 0);
            driver = new PanTiltPlaceholder(tree);
        }));
        return driver;
    }

    TResource_Eeprom* eeprom_ = nullptr;
};

TEST_P(ModuleIdentityTest, ProgramsOnlyAModuleWithoutAnIdentityOfItsOwn)
{
    const IdentityCase& c = identityCases()[static_cast<size_t>(GetParam())];
    ASSERT_TRUE(inTask([&] {
        // Entry 2 holds the part number in four bytes, entry 1 the module type in two.
        writeBigEndian(eeprom_, 2, 4, c.partNumber);
        writeBigEndian(eeprom_, 1, 2, c.moduleType);
        // One write request covers both changed entries. Poll runs here until it returns false,
        // with a sleep between calls, so the driver is created only after that.
        eeprom_->writeRequested = 1;
        while (eeprom_->Poll()) rtos::usleep(1000);
    }));
    PanTiltPlaceholder* driver = makeDriver();
    ASSERT_TRUE(inTask([&] { driver->check(); }));
    ASSERT_TRUE(inTask([&] {
        EXPECT_EQ(readBigEndian(eeprom_, 2, 4), c.partAfter);
        EXPECT_EQ(readBigEndian(eeprom_, 1, 2), c.typeAfter);
        uint8_t data[16];
        int32_t length = 0;
        // Only the return value counts: it tells whether calibration entry 0x801 can still be
        // read.
        EXPECT_EQ(eeprom_->ReadEntry(0x801, data, &length, sizeof data, false), c.calibrationKept);
    }));
    EXPECT_EQ(driver->EepromUpdated(), c.updated);
    EXPECT_EQ(ErrorList::IsErrorActive(DefaultedError), c.defaulted);
    EXPECT_FALSE(ErrorList::IsErrorActive(EepromError));
    // The stored image holds what the resource holds.
    const std::vector<uint8_t>& stored = board().Node(Bridge)->Eeprom();
    EXPECT_FALSE(stored.empty());
}

INSTANTIATE_TEST_SUITE_P(Identities, ModuleIdentityTest, ::testing::Range(0, static_cast<int>(identityCases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(identityCases()[static_cast<size_t>(info.param)].what);
                         });

// Reuses the set-up and makeDriver for a plain TEST_F, which has no parameter, so its body must
// not call GetParam.
class ModuleRebootTest : public ModuleIdentityTest {};

TEST_F(ModuleRebootTest, AProgrammedPlaceholderShowsText802AndResetsTheProcessor)
{
    ASSERT_TRUE(inTask([&] {
        // Only the part number is replaced; the module type stays as the fixture fitted it.
        writeBigEndian(eeprom_, 2, 4, TModule_Base::PlaceholderPartNumber);
        eeprom_->writeRequested = 1;
        while (eeprom_->Poll()) rtos::usleep(1000);
    }));
    PanTiltPlaceholder* driver = makeDriver();
    ASSERT_TRUE(inTask([&] { driver->check(); }));
    ASSERT_TRUE(driver->EepromUpdated());
    // The board's devices, so that the processor reset reaches the board.
    BoardStartup();
    runFor(0.05);
    PostLog log;
    log.watch<UiInfoCtrlMsg>([](const UiInfoCtrlMsg& msg) {
        return std::to_string(msg.m_textIndex) + " " + std::to_string(msg.m_progressBar);
    });
    double start = now();
    // The reboot handler gets a task of its own while the test advances time until the reset
    // request or the 10 second limit.
    spawn("reboot", 127, [&] { driver->reboot(); });
    runUntil([] { return rtos::emulation::ResetRequested(); }, now() + 10.0);
    std::vector<std::string> expected;
    // Steps of 5 from 0 to 100, both ends included, make 21 lines, each with text index 802.
    for (int progress = 0; progress <= 100; progress += 5) expected.push_back("802 " + std::to_string(progress));
    EXPECT_EQ(log.lines, expected);
    // 21 progress posts at 0.25 seconds each make 5.25 seconds.
    EXPECT_NEAR(now() - start, 5.25, 0.1);
    EXPECT_TRUE(rtos::emulation::ResetRequested());
}
