// Node firmware upload on the simulated fixture: a node whose application revision
// differs from its job's is updated from the image file in the flash file system,
// and each way the upload can fail ends the job with the node's application started.
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "framework/errors/ErrorList.h"
#include "pjfs_server/PJFSInit.h"
#include "platform/Tasks.h"
#include "tests/modules/can/NodeFixture.h"

namespace {

constexpr uint32_t Bridge = 0xC000000;
constexpr int32_t UploadError = 110;
constexpr int32_t LostError = 151;
constexpr uint32_t ApplicationBytes = 0x20000;
constexpr uint32_t BootLoaderBytes = 0x10000;
const char* const ImageName = "R4F_CanNode_rev75.bin";
const char* const BootLoaderName = "R4F_Bootloader_test_rev37.bin";

struct UploadCase {
    const char* what;
    uint32_t fileBytes;  // 0: no file
    std::function<void(sim::ModuleNode&)> fault;
    bool updated;       // the node's flash equals the file afterwards
    bool errorRaised;
    const char* consoleLine;
    uint8_t kind = 2;            // the image uploaded: 1 the boot loader (the node reports revision 36)
    bool silentHalfway = false;  // the node stops answering at half the image for good
};

std::vector<UploadCase> uploadCases()
{
    auto none = [](sim::ModuleNode&) {};
    return {
        {"older_revision", ApplicationBytes, none, true, false, nullptr},
        {"larger_file_is_cut", ApplicationBytes + 999, none, true, false, nullptr},
        {"four_checksum_faults_are_retried", ApplicationBytes, [](sim::ModuleNode& n) { n.faults.checksumErrors = 4; },
         true, false, " UPLOAD ERROR"},
        {"five_checksum_faults_end_the_job", ApplicationBytes,
         [](sim::ModuleNode& n) { n.faults.checksumErrors = 5; }, false, true, " UPLOAD ERROR"},
        {"geometry_larger_than_the_image", ApplicationBytes, [](sim::ModuleNode& n) { n.faults.extraSector = true; },
         false, true, " Flash geometry does not fit the image"},
        {"file_too_small", 0x1000, none, false, true, " Upload bin file is too small"},
        {"missing_file", 0, none, false, false, "Bommer, file does not exist... (i:/vol0/data/app/bin/R4F_CanNode_rev75.bin)"},
        // The node went on to sector 5: sector 4 can no longer be programmed.
        {"skipped_sector", ApplicationBytes, [](sim::ModuleNode& n) { n.faults.skippedSector = 3; }, false, true,
         " Write error at sector 3 error -1"},
        // The last sector of the boot loader spends the budget like any other.
        {"last_boot_loader_sector_stuck", BootLoaderBytes, [](sim::ModuleNode& n) { n.faults.stuckSector = 255; },
         false, true, " Write error at sector 255 error -2", 1},
        // The machine gives up on the node: no status wait holds it for ever.
        {"silent_halfway", ApplicationBytes, none, false, true, " No answer, left out of the firmware validation", 2,
         true},
    };
}

}  // namespace

class NodeUploadTest : public NodeFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        NodeFixture::SetUp();
        ASSERT_EQ(rtos::Success, PJFSInit_StartAddressSpace());
        runFor(5.0);  // the flash volume is mounted
    }

    std::vector<uint8_t> writeImage(uint32_t bytes, const char* name = ImageName)
    {
        std::vector<uint8_t> image(bytes);
        std::mt19937 random(7);
        for (uint8_t& byte : image) byte = static_cast<uint8_t>(random());
        std::filesystem::path folder = std::filesystem::path(stateFolder()) / "flash/vol0/data/app/bin";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                                    static_cast<std::streamsize>(image.size()));
        return image;
    }
};

TEST_P(NodeUploadTest, UpdatesTheNodeOrEndsTheJobAndStartsTheApplication)
{
    const UploadCase c = uploadCases()[static_cast<size_t>(GetParam())];
    std::vector<uint8_t> image =
        c.fileBytes != 0 ? writeImage(c.fileBytes, c.kind == 1 ? BootLoaderName : ImageName) : std::vector<uint8_t>{};
    std::vector<sim::NodeConfig> configs;
    ASSERT_TRUE(sim::FixtureNodeSet("wash", &configs));
    if (c.kind == 1) configs[0].bootRevision = 36;
    board().FitNodes(configs);
    sim::ModuleNode* simulated = board().Node(Bridge);
    if (c.kind == 2) simulated->SetAppRevision(74);
    const uint32_t imageBytes = c.kind == 1 ? BootLoaderBytes : ApplicationBytes;
    createNodes();
    TResource_CanNode_Base* bridge = node(Bridge);
    ASSERT_NE(bridge, nullptr);
    // The faults hit the upload, not the EEPROM load that shares the block commands.
    ASSERT_EQ(runUntil([&] { return bridge->InternalEeprom()->IsValid() && bridge->InternalEeprom()->State() == 0; }, now() + 30.0),
              rtos::emulation::RunResult::ConditionMet);
    c.fault(*simulated);
    EXPECT_EQ(console().find("IntegrityError"), std::string::npos) << console();
    bridge->SetUploadErrorId(UploadError);
    bridge->SetLostErrorId(LostError);
    TResource_CanNode_Base::SetUploadTargetGroup(0);
    bridge->SetUploadPermitted(true);

    // The job list is read under its lock: from a task.
    std::vector<float> progress;
    bool finished = false;
    const double start = now();
    spawn("sampler", 120, [&] {
        while (!finished) {
            float percent = bridge->GetUploadProgress();
            if (progress.empty() || progress.back() != percent) progress.push_back(percent);
            if (c.silentHalfway && percent >= 50.0f) simulated->faults.silent = true;
            finished = bridge->UploadState() == 0 && (bridge->ApplicationRunning() || bridge->IsLost()) &&
                       bridge->UploadJobCount() == 0;
            rtos::usleep(10000);
        }
    });
    ASSERT_EQ(runUntil([&] { return finished; }, now() + 300.0), rtos::emulation::RunResult::ConditionMet) << console();
    EXPECT_FALSE(bridge->IsUploading());
    EXPECT_EQ(ErrorList::IsErrorActive(UploadError), c.errorRaised);
    EXPECT_EQ(ErrorList::IsErrorActive(LostError), c.silentHalfway);
    EXPECT_EQ(bridge->IsLost(), c.silentHalfway);
    if (!c.silentHalfway) {
        EXPECT_EQ(simulated->Mode(), sim::ModuleNode::ModeApplication);
        EXPECT_FALSE(bridge->IsStatusBlocked());
    }
    std::vector<uint8_t> flash = simulated->Flash(c.kind);
    if (c.updated) {
        image.resize(imageBytes);
        EXPECT_TRUE(flash == image) << "the node's flash differs from the file";
        EXPECT_GT(progress.size(), 10u) << "the progress rises in steps";
        EXPECT_EQ(progress.back(), 100.0f);
        // Each of the 512 sectors takes a send step and a program step of the node task.
        const double seconds = now() - start;
        RecordProperty("UploadSeconds", std::to_string(seconds));
        EXPECT_GE(seconds, 512 * 0.02);
        EXPECT_LE(seconds, 60.0);
    } else {
        EXPECT_FALSE(flash.size() == image.size() && flash == image);
    }
    EXPECT_EQ(console().find("IntegrityError"), std::string::npos) << console();
    if (c.consoleLine != nullptr) {
        EXPECT_NE(console().find(c.consoleLine), std::string::npos) << console();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NodeUploadTest, ::testing::Range(0, static_cast<int>(uploadCases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(uploadCases()[static_cast<size_t>(info.param)].what);
                         });

class NodePermittedEarlyTest : public NodeFixture {};

TEST_F(NodePermittedEarlyTest, ANodePermittedBeforeItSettledStillStartsItsApplication)
{
    // The status poll goes on while the node waits for its permission: without it the
    // node would never settle and never leave state 0.
    fit("wash");
    createNodes();
    TResource_CanNode_Base* bridge = node(Bridge);
    ASSERT_NE(bridge, nullptr);
    ASSERT_FALSE(bridge->IsSettled());
    TResource_CanNode_Base::SetUploadTargetGroup(0);
    bridge->SetUploadPermitted(true);
    ASSERT_EQ(runUntil([&] { return bridge->ApplicationRunning() && bridge->UploadState() == 0; }, now() + 30.0),
              rtos::emulation::RunResult::ConditionMet);
    EXPECT_FALSE(bridge->IsStatusBlocked());
}

// A node permitted to upload that never settles (answers one byte short, a version
// that changes with each read, silent once listed) is left out after a bounded number
// of status passes, with its lost error raised.
class NodeNeverSettlesTest : public NodeFixture, public ::testing::WithParamInterface<int> {};

namespace {

struct UnsettledCase {
    const char* what;
    std::function<void(sim::ModuleNode&)> fault;
};

std::vector<UnsettledCase> unsettledCases()
{
    return {
        {"short_answers", [](sim::ModuleNode& n) { n.faults.lengthError = 1; }},
        {"changing_version", [](sim::ModuleNode& n) { n.faults.versionChanges = true; }},
        {"silent", [](sim::ModuleNode& n) { n.faults.silent = true; }},
    };
}

}  // namespace

TEST_P(NodeNeverSettlesTest, IsLeftOutOfTheValidationAsLost)
{
    const UnsettledCase c = unsettledCases()[static_cast<size_t>(GetParam())];
    fit("wash");
    c.fault(*board().Node(Bridge));
    createNodes();
    TResource_CanNode_Base* bridge = node(Bridge);
    ASSERT_NE(bridge, nullptr);
    bridge->SetLostErrorId(LostError);
    TResource_CanNode_Base::SetUploadTargetGroup(0);
    bridge->SetUploadPermitted(true);
    ASSERT_EQ(runUntil([&] { return !bridge->IsUploading(); }, now() + 30.0), rtos::emulation::RunResult::ConditionMet);
    EXPECT_FALSE(bridge->IsSettled());
    EXPECT_TRUE(bridge->IsLost());
    EXPECT_TRUE(ErrorList::IsErrorActive(LostError));
    EXPECT_EQ(bridge->UploadState(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, NodeNeverSettlesTest, ::testing::Range(0, static_cast<int>(unsettledCases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(unsettledCases()[static_cast<size_t>(info.param)].what);
                         });
