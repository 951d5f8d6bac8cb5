/*
 * Checks the CPU device: its start-up reading of the board's wire links and its registers for
 * reset and shutdown. The simulated reset and shutdown controllers log the writes they get, and
 * the tests compare these logs in full, so order and extra writes matter too. The system is booted
 * anew for each table row, after which start must register and request the device again.
 */
#include "kernel/src/at91sam9263_cpu.h"

#include <gtest/gtest.h>

#include "platform/Resources.h"
#include "tests/support/BoardFixture.h"

namespace {

class CpuDeviceTest : public BoardFixture {
protected:
    // Uses EXPECT throughout, since the fatal ASSERT macros work only in functions that return
    // void. After a failure the returned device may be null.
    rtos::IODevice start()
    {
        EXPECT_EQ(cpuDeviceInit(), 0);
        rtos::IODevice device = nullptr;
        EXPECT_EQ(rtos::RequestResource(&device, "CpuDev", rtos::ResourceManagerPassword()), rtos::Success);
        return device;
    }
};

TEST_F(CpuDeviceTest, BootPinConfigurationFollowsTheWireLinks)
{
    struct Case {
        bool link0;
        bool link1;
        rtos::Value config;
    };
    // The two links act as bits: the first adds 1 and the second adds 2, so both together give 3.
    const Case cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 2}, {true, true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.link0 << c.link1);
        // Takes away the links of the row before; those of this row must be in place before the
        // boot and the device start that follow.
        sim::ResetBoard();
        if (c.link0) board().FitLink(1, 12, 13);
        if (c.link1) board().FitLink(1, 14, 18);
        rtos::emulation::Shutdown();
        rtos::emulation::Boot();
        rtos::IODevice device = start();
        // A start value outside the range 0 to 3 shows whether the read wrote anything.
        rtos::Value config = 99;
        EXPECT_EQ(rtos::ReadIODeviceRegister(device, 1, &config), 0);
        EXPECT_EQ(config, c.config);
    }
}

TEST_F(CpuDeviceTest, WriteRegistersGiveTheResetAndShutdownWords)
{
    using Writes = std::vector<sim::RegisterWrite>;
    struct Case {
        rtos::Value reg;
        rtos::Error result;
        Writes reset;
        Writes shutdown;
        bool restart;
    };
    // Pairs are register offset and value in the order written. Registers 1 and 3 lead to a
    // restart, 5 powers off, and the numbers on either side, 0 and 6, are refused without touching
    // the hardware.
    const Case cases[] = {
        {0, 1, {}, {}, false},
        {1, 0, {{0x08, 0xA5000F01}, {0x00, 0xA500000D}}, {}, true},
        {2, 0, {{0x08, 0xA5000F01}, {0x00, 0xA5000008}}, {}, false},
        {3, 0, {{0x00, 0xA5000001}}, {}, true},
        {4, 0, {{0x00, 0xA5000002}}, {}, false},
        {5, 0, {}, {{0x00, 0xA5000001}, {0x04, 0xF002}}, false},
        {6, 1, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "register " << c.reg);
        restart();
        rtos::IODevice device = start();
        EXPECT_EQ(rtos::WriteIODeviceRegister(device, c.reg, 0), c.result);
        EXPECT_EQ(board().Rstc().Log(), c.reset);
        EXPECT_EQ(board().Shdwc().Log(), c.shutdown);
        EXPECT_EQ(rtos::emulation::ResetRequested(), c.restart);
        EXPECT_EQ(board().Shdwc().PoweredOff(), c.reg == 5);
    }
}

TEST_F(CpuDeviceTest, ReadRegisters)
{
    rtos::IODevice device = start();
    rtos::Value value = 7;
    EXPECT_EQ(rtos::ReadIODeviceRegister(device, 0, &value), 0);
    EXPECT_EQ(rtos::ReadIODeviceRegister(device, 2, &value), 0);
    EXPECT_EQ(rtos::ReadIODeviceRegister(device, 3, &value), 1);
}

}  // namespace
