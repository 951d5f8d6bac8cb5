#include "modules/motion/motor/MotorTask.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/Tasks.h"
#include "tests/modules/motion/MotionFixture.h"

namespace {

class MotorTaskTest : public MotionFixture {
protected:
    // The wash fixture's nodes started, every motor but the last configured, enabled and
    // sent to a target, and the motor task running.
    void runFixture()
    {
        fit("wash");
        createNodes();
        startNodes();
        ASSERT_TRUE(inTask([&] {
            motors_ = allMotors();
            for (size_t i = 0; i + 1 < motors_.size(); ++i) {
                configure(motors_[i]);
                motors_[i]->SetPosition(10.0);
                motors_[i]->ApplyEffectAxis(positionRecord(12.0f + 0.25f * static_cast<float>(i)));
            }
        }));
        startMotorTask();
    }

    std::vector<TResource_Motor*> motors_;
};

TEST_F(MotorTaskTest, SyncSetpointsAndStatusPollingOnTheWashFixture)
{
    runFixture();
    ASSERT_EQ(motors_.size(), 16u);  // pan, tilt and 7 on each node board
    log_.clear();
    const double from = now();
    runFor(1.0);

    const std::vector<Logged> syncs = framesWithId(0x100);
    ASSERT_GE(syncs.size(), 99u);
    ASSERT_LE(syncs.size(), 101u);
    for (size_t i = 1; i < syncs.size(); ++i) {
        EXPECT_NEAR(syncs[i].at - syncs[i - 1].at, 0.01, 0.002) << i;
        EXPECT_EQ(syncs[i].frame.data[0], static_cast<uint8_t>(syncs[i - 1].frame.data[0] + 1)) << i;
        EXPECT_EQ(syncs[i].frame.length, 1);
    }
    for (size_t i = 0; i + 1 < motors_.size(); ++i) {
        const uint32_t id = motors_[i]->Identifier();
        const size_t setpoints = framesWithId(id | 0x010).size();
        EXPECT_GE(setpoints + 1, syncs.size()) << std::hex << id;
        EXPECT_LE(setpoints, syncs.size() + 1) << std::hex << id;
        const std::vector<Logged> requests = framesWithId(id | 0x06E);
        ASSERT_EQ(requests.size(), 2u) << std::hex << id;  // every 500 ms
        EXPECT_NEAR(requests[1].at - requests[0].at, 0.5, 0.002);
        // The node tracks the set-points and reports where the motor stands.
        EXPECT_NEAR(motors_[i]->FeedbackPosition(), 12.0 + 0.25 * static_cast<double>(i), 1e-3) << std::hex << id;
        EXPECT_EQ(motors_[i]->GetStatus(), 0);
    }
    // The motor no driver claimed is neither driven nor asked.
    EXPECT_TRUE(framesWithId(motors_.back()->Identifier() | 0x010).empty());
    EXPECT_TRUE(framesWithId(motors_.back()->Identifier() | 0x06E).empty());
    EXPECT_GT(from, 0.0);
}

TEST_F(MotorTaskTest, SilentNodeRaisesTheWatchdogBitAfterFiveSeconds)
{
    runFixture();
    runFor(1.0);
    board().Node(0xC200000)->faults.silent = true;
    const double silentFrom = now();
    TResource_Motor* silent = nullptr;
    TResource_Motor* talking = nullptr;
    for (TResource_Motor* motor : motors_) {
        if ((motor->Identifier() & 0xFFF00000) == 0xC200000 && motor->IsClaimed()) silent = motor;
        if ((motor->Identifier() & 0xFFF00000) == 0xC100000) talking = motor;
    }
    ASSERT_NE(silent, nullptr);
    ASSERT_EQ(silent->GetStatus(), 0);
    runUntil([&] { return (silent->GetStatus() & 0x10) != 0; }, now() + 10.0);
    EXPECT_NEAR(now() - silentFrom, 5.0, 0.6);
    EXPECT_EQ(talking->GetStatus() & 0x10, 0);
}

TEST_F(MotorTaskTest, MissedTicksRunExtraPassesWithoutSync)
{
    runFixture();
    runFor(0.5);
    MotorTask* task = MotorTask::GetInstance();
    EXPECT_EQ(task->MaximumOverrun(), 0);
    log_.clear();
    // The task is held over three alarm instants: it wakes for the first with two more pending.
    bool resumed = false;
    spawn("hold", 200, [&] {
        rtos::usleep(5000);
        rtos::HaltTask(task->task());
        rtos::usleep(28000);
        rtos::RunTask(task->task());
        resumed = true;
    });
    runUntil([&] { return resumed; }, now() + 1.0);
    runFor(0.1);
    EXPECT_EQ(task->MaximumOverrun(), 2);
    const std::vector<Logged> syncs = framesWithId(0x100);
    size_t gap = 0;
    for (size_t i = 1; i < syncs.size() && gap == 0; ++i) {
        if (syncs[i].at - syncs[i - 1].at > 0.015) gap = i;
    }
    ASSERT_GT(gap, 0u);
    // One pass before the hold, three passes without a sync frame after it.
    EXPECT_NEAR(syncs[gap].at - syncs[gap - 1].at, 0.04, 0.002);
    EXPECT_EQ(static_cast<uint8_t>(syncs[gap].frame.data[0] - syncs[gap - 1].frame.data[0]), 4);
    // Each motor sent one set-point per pass.
    const uint32_t pan = motors_[0]->Identifier() | 0x010;
    size_t between = 0;
    for (const Logged& logged : framesWithId(pan)) {
        if (logged.at > syncs[gap - 1].at && logged.at < syncs[gap].at) ++between;
    }
    EXPECT_EQ(between, 4u);  // the pass before the hold and the three after it
}

TEST_F(MotorTaskTest, NoMotorNoSync)
{
    fit("wash");
    startMotorTask();
    runFor(0.2);
    EXPECT_TRUE(framesWithId(0x100).empty());
}

TEST_F(MotorTaskTest, SlotsFillFreeGapsAndShrinkFromTheTop)
{
    ASSERT_TRUE(inTask([&] {
        MotorTask* task = MotorTask::GetInstance();
        std::vector<TResource_Motor*> motors;
        for (uint32_t i = 0; i < 51; ++i) motors.push_back(new TResource_Motor(0xC010000 + (i << 12), static_cast<int32_t>(i + 1)));
        EXPECT_EQ(task->SlotCount(), 50u);
        EXPECT_NE(console().find("MotorTask: MOTOR ADD FALIURE: 0xC042000 - Motor51 resource\n"), std::string::npos);
        delete motors[50];
        EXPECT_NE(console().find("MotorTask: MOTOR REMOVE FALIURE: 0xC042000 - Motor51 resource\n"), std::string::npos);
        delete motors[47];
        delete motors[48];
        EXPECT_EQ(task->SlotCount(), 50u);
        delete motors[49];  // the top slot, and the two free slots below it
        EXPECT_EQ(task->SlotCount(), 47u);
        delete motors[3];
        TResource_Motor* refill = new TResource_Motor(0xC0F0000, 99);
        EXPECT_EQ(task->Slot(3), refill);  // the first free slot below the count
        EXPECT_EQ(task->SlotCount(), 47u);
    }));
}

}  // namespace
