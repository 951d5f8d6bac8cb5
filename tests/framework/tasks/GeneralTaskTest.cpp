/*
 * Checks that a task started on an object runs that object's run() with the priority and stack
 * size passed to start(), and that destroying a task prints its name. Each run() appends its name
 * to a vector owned by the test, so the entries show which objects ran and in what order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/tasks/GeneralTask.h"
#include "tests/support/VirtualTimeFixture.h"

namespace {

class NamedTask : public GeneralTask {
public:
    NamedTask(const char* name, std::vector<std::string>& ran) : GeneralTask(name), m_ran(ran) {}
    void run() override { m_ran.push_back(name()); }

private:
    std::vector<std::string>& m_ran;
};

using GeneralTaskTest = VirtualTimeFixture;

// The starter outranks the new tasks, so each start waits for the previous task
// to pick up its own object.
TEST_F(GeneralTaskTest, EachStartedTaskRunsItsOwnObject)
{
    std::vector<std::string> ran;
    NamedTask first("first", ran), second("second", ran), third("third", ran);
    spawn("starter", 130, [&] {
        first.start(120, 4096);
        second.start(120, 8192);
        third.start(120, 4096);
    });
    runFor(1.0);
    EXPECT_EQ((std::vector<std::string>{"first", "second", "third"}), ran);
    EXPECT_TRUE(second.isRunning());
    EXPECT_EQ(120u, rtos::TaskPriority(second.task()));
    EXPECT_EQ(8192u, rtos::TaskStackSize(second.task()));
    // The running flag is still set although run() has returned; it stays so until clearRunning()
    // drops it.
    second.clearRunning();
    EXPECT_FALSE(second.isRunning());
}

TEST_F(GeneralTaskTest, DestructorSaysWhichTaskWentAway)
{
    std::vector<std::string> ran;
    {
        NamedTask task("Short lived", ran);
    }
    EXPECT_EQ("GeneralTask::~GeneralTask() called for task Short lived\n", console());
}

}  // namespace
