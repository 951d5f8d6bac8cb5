// The upload progress task: module state 2 stays busy until the progress it reads
// reaches 100, and the console shows the progress when its tenth changes.
#include <string>
#include <vector>

#include "dmx/upload/UploadProgressTask.h"
#include "tests/modules/fixture/ModuleTaskFixture.h"

namespace {

// Stands in for the upload's progress: the task reads it through the service passed below, and the
// tests set it between stretches of emulated time.
float g_progress = 0.0f;

class ProgressTask : public UploadProgressTask {
public:
    ProgressTask() : UploadProgressTask(UploadProgressServices{[] { return g_progress; }}) {}
};

}  // namespace

class UploadProgressTaskTest : public ModuleTaskFixture<ProgressTask> {
protected:
    void SetUp() override
    {
        // The global outlives a test, so the 100 left by one would end the next test's wait at
        // once.
        g_progress = 0.0f;
        ModuleTaskFixture::SetUp();
    }

    // Cuts each line from its prefix to the line break; searching on from at + 1 avoids finding
    // the same line again.
    std::vector<std::string> progressLines() const
    {
        std::vector<std::string> lines;
        for (size_t at = console().find("Upload progress: "); at != std::string::npos;
             at = console().find("Upload progress: ", at + 1)) {
            lines.push_back(console().substr(at, console().find('\n', at) - at));
        }
        return lines;
    }
};

TEST_F(UploadProgressTaskTest, PrintsEachTenthOnceAndEndsStateTwoAtOneHundred)
{
    setModuleState(MODULE_STATE_MAINS_VALIDATE_FIRMWARE);
    EXPECT_EQ(module.status(), MODULE_STATUS_BUSY);
    // 0, 5 and 9 share tenth 0, 10 and 19 share tenth 1, and 20 starts tenth 2: six values, three
    // lines.
    for (float percent : {0.0f, 5.0f, 9.0f, 10.0f, 19.0f, 20.0f}) {
        g_progress = percent;
        runFor(1.0);
        EXPECT_EQ(module.status(), MODULE_STATUS_BUSY) << percent;
    }
    EXPECT_EQ(progressLines(), (std::vector<std::string>{"Upload progress: 0", "Upload progress: 10", "Upload progress: 20"}));
    g_progress = 100.0f;
    runFor(1.0);
    EXPECT_EQ(module.status(), MODULE_STATUS_DONE);
    EXPECT_EQ(progressLines().back(), "Upload progress: 100");
}

TEST_F(UploadProgressTaskTest, LeavingStateTwoEndsTheWait)
{
    // Progress stays at 0 here, so the change of state alone can end the wait.
    setModuleState(MODULE_STATE_MAINS_VALIDATE_FIRMWARE);
    runFor(2.0);
    EXPECT_TRUE(module.Validating());
    setModuleState(MODULE_STATE_MAINS_INITIALIZATION);
    EXPECT_FALSE(module.Validating());
    EXPECT_EQ(module.status(), MODULE_STATUS_DONE);
}
