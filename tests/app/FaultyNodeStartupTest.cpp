// The mains start-up of the wash fixture with one faulty module node, a row per
// field failure: the start-up still ends with the module reset, every healthy module's
// motors get their set-points, the faulty module's error is raised, and no module
// state runs into its time-out.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "framework/errors/ErrorList.h"
#include "sim/Board.h"
#include "tests/app/ApplicationFixture.h"

namespace {

constexpr uint32_t Bridge = 0xC000000;
constexpr uint32_t ZoomFocus = 0xC100000;
constexpr uint32_t Cmy = 0xC200000;
constexpr uint32_t ModuleBases[] = {Bridge, ZoomFocus, Cmy};
constexpr uint32_t FirstMotor = 0x10000;
constexpr uint32_t Setpoint = 0x010;
constexpr uint32_t FlashProgram = 0x202;

// The lines that end each step of the start-up, with the step's time-out in seconds
// (the module reset's is that of its slowest group).
struct StepLimit {
    const char* line;
    double seconds;
};
constexpr StepLimit StepLimits[] = {
    {"SSQ: set MODULE_STATE_COMMON_INITIALIZATION", 20},
    {"SSQ: set MODULE_STATE_MAINS_VALIDATE_FIRMWARE", 240},
    {"SSQ: set MODULE_STATE_MAINS_INITIALIZATION", 120},
    {"SSQ: set MODULE_STATE_MAINS_START_MOTORS", 60},
    {"SSQ: Reset Complete", 60},
};

// What the test sees while the fixture starts, for the knobs switched on at a time.
struct Startup {
    double now = 0;
    double scanEnd = -1;  // module state 1 over
    std::map<uint32_t, int> programmed;  // flash sectors programmed, by node base
    std::string console;
};

struct FaultRow {
    const char* what;
    uint32_t faulty;                                              // the node base
    std::vector<int32_t> errors;                                  // raised at the end
    std::function<void(std::vector<sim::NodeConfig>&)> configure;  // before the boot
    std::function<void(sim::ModuleNode&, const Startup&)> during;  // at every step of the start-up
    bool driven = false;                                           // the faulty module is driven at the end
};

sim::NodeConfig& config(std::vector<sim::NodeConfig>& nodes, uint32_t base)
{
    for (sim::NodeConfig& node : nodes) {
        if (node.base == base) return node;
    }
    return nodes.front();
}

bool seen(const Startup& startup, const char* line)
{
    return startup.console.find(line) != std::string::npos;
}

const std::vector<FaultRow>& faultRows()
{
    auto none = [](std::vector<sim::NodeConfig>&) {};
    auto olderApplication = [](std::vector<sim::NodeConfig>& nodes) { config(nodes, Bridge).appRevision = 74; };
    static const std::vector<FaultRow> rows = {
        // Never listed: no module error names it (the fixture variant looks at the effect
        // module only).
        {"silent_from_the_start", ZoomFocus, {}, none,
         [](sim::ModuleNode& node, const Startup&) { node.faults.silent = true; }},
        {"silent_after_the_scan", Cmy, {152}, none,
         [](sim::ModuleNode& node, const Startup& s) {
             if (seen(s, "SSQ: set MODULE_STATE_COMMON_INITIALIZATION")) node.faults.silent = true;
         }},
        {"silent_mid_upload", Bridge, {151, 110}, olderApplication,
         [](sim::ModuleNode& node, const Startup& s) {
             if (s.programmed.count(Bridge) != 0 && s.programmed.at(Bridge) >= 256) node.faults.silent = true;
         }},
        // The EEPROM image cannot be read either: the placeholder driver reports it.
        {"short_answers", ZoomFocus, {147}, none,
         [](sim::ModuleNode& node, const Startup&) { node.faults.lengthError = 1; }},
        {"changing_version", Cmy, {152}, none,
         [](sim::ModuleNode& node, const Startup&) { node.faults.versionChanges = true; }},
        {"last_sector_stuck", Bridge, {110},
         [](std::vector<sim::NodeConfig>& nodes) { config(nodes, Bridge).bootRevision = 36; },
         [](sim::ModuleNode& node, const Startup&) { node.faults.stuckSector = 255; }, true},
        // Away for five seconds from the end of the scan (the scan itself lasts less
        // than the four seconds after which a node is dropped), then back: driven.
        {"drop_and_return", Cmy, {}, none,
         [](sim::ModuleNode& node, const Startup& s) {
             node.faults.silent = s.scanEnd >= 0 && s.now < s.scanEnd + 5.0;
         },
         true},
        {"silent_in_state_4", ZoomFocus, {155}, none,
         [](sim::ModuleNode& node, const Startup& s) {
             if (seen(s, "SSQ: set MODULE_STATE_MAINS_INITIALIZATION")) node.faults.silent = true;
         }},
    };
    return rows;
}

}  // namespace

class FaultyNodeStartupTest : public ApplicationFixture, public ::testing::WithParamInterface<int> {
protected:
    // Images the firmware expects, under the flash volume's application folder.
    void writeImage(const char* name, uint32_t bytes)
    {
        const std::filesystem::path folder = std::filesystem::path(stateDirectory_) / "flash/vol0/data/app/bin";
        std::filesystem::create_directories(folder);
        std::vector<char> image(bytes);
        for (uint32_t i = 0; i < bytes; ++i) image[i] = static_cast<char>(i * 7 + i / 256);
        std::ofstream(folder / name, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
    }
};

TEST_P(FaultyNodeStartupTest, TheHealthyModulesRunAndTheFaultyOneIsReported)
{
    const FaultRow& row = faultRows()[static_cast<size_t>(GetParam())];
    std::vector<sim::NodeConfig> nodes;
    ASSERT_TRUE(sim::FixtureNodeSet("wash", &nodes));
    row.configure(nodes);
    if (config(nodes, Bridge).appRevision != 75) writeImage("R4F_CanNode_rev75.bin", 0x20000);
    if (config(nodes, Bridge).bootRevision != 37) writeImage("R4F_Bootloader_test_rev37.bin", 0x10000);
    sim::TheBoard().FitNodes(nodes);
    sim::ModuleNode* faulty = sim::TheBoard().Node(row.faulty);
    ASSERT_NE(faulty, nullptr);

    Startup startup;
    std::map<uint32_t, double> lastSetpoint;  // virtual time of the last set-point, by motor identifier
    sim::TheBoard().Bus().AddObserver([&](uint64_t, const sim::BusFrame& frame) {
        if ((frame.id & 0xFFF) == FlashProgram) ++startup.programmed[frame.id & 0xFFF00000];
        if ((frame.id & 0xFFF) == Setpoint) lastSetpoint[frame.id & ~0xFFFu] = now();
    });
    row.during(*faulty, startup);  // the knobs of a node faulty from the start
    bootApplication();
    std::vector<double> reached(std::size(StepLimits), -1.0);
    auto watch = [&] {
        startup.now = now();
        startup.console = console();
        for (size_t i = 0; i < std::size(StepLimits); ++i) {
            if (reached[i] < 0 && seen(startup, StepLimits[i].line)) reached[i] = now();
        }
        startup.scanEnd = reached[0];
        row.during(*faulty, startup);
        return reached.back() >= 0;
    };
    ASSERT_EQ(runUntil(watch, 400.0), rtos::emulation::RunResult::ConditionMet) << console();
    const double startupSeconds = reached.back();
    RecordProperty("StartupSeconds", std::to_string(startupSeconds));
    std::printf("%s: \"SSQ: Reset Complete\" at %.1f s\n", row.what, startupSeconds);
    EXPECT_NE(console().find("SSQ: Reset Complete: OK"), std::string::npos) << console();
    EXPECT_EQ(console().find(": Error: 7"), std::string::npos) << console();
    for (size_t i = 1; i < std::size(StepLimits); ++i) {
        EXPECT_LT(reached[i] - reached[i - 1], StepLimits[i].seconds) << StepLimits[i].line;
    }


    runFor(2.0);
    for (uint32_t base : ModuleBases) {
        if (base == row.faulty && !row.driven) continue;
        for (uint32_t motor : {FirstMotor, FirstMotor + 0x1000}) {
            const uint32_t id = base | motor;
            EXPECT_GT(lastSetpoint[id], now() - 0.5) << std::hex << "no set-point on 0x" << (id | Setpoint);
        }
    }
    for (int32_t id : row.errors) EXPECT_TRUE(ErrorList::IsErrorActive(id)) << id;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultyNodeStartupTest, ::testing::Range(0, static_cast<int>(faultRows().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(faultRows()[static_cast<size_t>(info.param)].what);
                         });
