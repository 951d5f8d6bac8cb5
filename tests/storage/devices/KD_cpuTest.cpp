/*
 * Runs the CPU wrapper's reset, processor reset and shutdown on the simulated board and compares
 * the exact register writes, in order, with the expected lists. The reset controller's log also
 * holds writes made during start-up, so the fixture notes its length after the base set-up and the
 * tests look only at what follows.
 */
#include "storage/devices/KD_cpu.h"

#include <gtest/gtest.h>

#include "tests/storage/DeviceWrapperFixture.h"

namespace {

using Writes = std::vector<sim::RegisterWrite>;

class KD_cpuTest : public DeviceWrapperFixture {
protected:
    // The reset controller's writes since the start-up.
    Writes resetWrites() const
    {
        const Writes& log = sim::TheBoard().Rstc().Log();
        return Writes(log.begin() + static_cast<long>(startWrites_), log.end());
    }
    void SetUp() override
    {
        DeviceWrapperFixture::SetUp();
        startWrites_ = board().Rstc().Log().size();
    }
    size_t startWrites_ = 0;
};

TEST_F(KD_cpuTest, ResetWritesTheResetControllerAndRestarts)
{
    bool after = false;
    // inTask gives false because the task never gets past Reset: the restart ends it, so after
    // keeps its first value.
    EXPECT_FALSE(inTask([&] {
        KD_cpu cpu("KD_cpu");
        cpu.Reset();
        after = true;
    }));
    EXPECT_FALSE(after);
    EXPECT_TRUE(rtos::emulation::ResetRequested());
    EXPECT_EQ(resetWrites(), (Writes{{0x08, 0xA5000F01}, {0x00, 0xA500000D}}));
}

TEST_F(KD_cpuTest, ProcessorReset)
{
    inTask([] {
        KD_cpu cpu("KD_cpu");
        cpu.ProcessorReset();
    });
    EXPECT_EQ(resetWrites(), (Writes{{0x00, 0xA5000001}}));
    EXPECT_TRUE(rtos::emulation::ResetRequested());
}

TEST_F(KD_cpuTest, ShutdownPowersOffWithoutAReset)
{
    inTask([] {
        KD_cpu cpu("KD_cpu");
        EXPECT_EQ(cpu.Shutdown(), 0);
    });
    EXPECT_TRUE(board().Shdwc().PoweredOff());
    EXPECT_EQ(board().Shdwc().Log(), (Writes{{0x00, 0xA5000001}, {0x04, 0xF002}}));
    EXPECT_TRUE(resetWrites().empty());
    EXPECT_FALSE(rtos::emulation::ResetRequested());
}

}  // namespace
