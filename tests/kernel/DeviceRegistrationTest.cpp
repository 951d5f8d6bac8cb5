#include <gtest/gtest.h>

#include "kernel/src/at91sam9263_cpu.h"
#include "kernel/src/at91sam9263_gpio.h"
#include "tests/support/BoardFixture.h"

namespace {

class DeviceRegistrationTest : public BoardFixture {};

// A device whose name is taken stays absent; its hook says so and start-up goes on.
TEST_F(DeviceRegistrationTest, FailedRegistrationPrintsItsLine)
{
    struct Case {
        rtos::Error (*init)();
        const char* line;
    };
    const Case cases[] = {
        {gpioDeviceInit, "Error 8 Registering GpioDev0 IODeviceVector\n\r"},
        {cpuDeviceInit, "Error 8 Registering CpuDev IODeviceVector\n\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        restart();
        clearConsole();
        ASSERT_EQ(c.init(), 0);
        EXPECT_EQ(console(), "");
        EXPECT_NE(c.init(), 0);
        EXPECT_EQ(console(), c.line);
    }
}

}  // namespace
