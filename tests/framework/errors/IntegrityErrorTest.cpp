/*
 * Checks that reporting an error code prints its number and name and stops the reporting task,
 * while another task keeps running.
 */
#include "framework/errors/IntegrityError.h"

#include "platform/Semaphores.h"
#include "platform/Tasks.h"
#include "tests/support/VirtualTimeFixture.h"

namespace {
class IntegrityErrorTest : public VirtualTimeFixture {};
}  // namespace

TEST_F(IntegrityErrorTest, PrintsTheErrorAndHaltsOnlyTheCallingTask)
{
    bool failingWentOn = false;
    int otherSteps = 0;
    spawn("failing", 20, [&] {
        reportIntegrityError(rtos::Success);  // nothing for success
        reportIntegrityError(rtos::NotOwnerError);
        failingWentOn = true;
    });
    spawn("other", 10, [&] {
        // These three sleeps fit into the run below, so otherSteps reaches 3 only if scheduling
        // went on after the halt.
        for (int i = 0; i < 3; ++i) {
            rtos::sleep(1);
            ++otherSteps;
        }
    });
    rtos::emulation::RunFor(10);
    EXPECT_EQ("IntegrityError = 5: NotOwnerError\n", console());
    EXPECT_FALSE(failingWentOn);
    EXPECT_EQ(3, otherSteps);
}
