/*
 * Checks what the board support code leaves behind after boot: the order of the driver hooks, the
 * devices and memory regions that can be requested, the target name taken from the clock, the
 * memory bank size and the dispatch of port interrupts. Each test runs on the simulated board of
 * BoardFixture, sets chip registers or wires where a case needs them, and reads the result through
 * board and kernel calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bsp/at91sam926x.h"
#include "kernel/src/integritykernel_kernel.h"
#include "platform/Boot.h"
#include "platform/DriverServices.h"
#include "platform/Resources.h"
#include "sim/chip/Chip.h"
#include "sim/chip/RegisterAccess.h"
#include "tests/support/BoardFixture.h"

namespace {

class BoardStartupTest : public BoardFixture {};

TEST_F(BoardStartupTest, DriverHooksRunInBootOrder)
{
    size_t count = 0;
    const DriverStartupHook* hooks = DriverStartupHooks(&count);
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) names.push_back(hooks[i].name);
    EXPECT_EQ(names, (std::vector<std::string>{"nand flash driver", "ShutDownControllerInit", "initDmxDevice",
                                               "gpioDeviceInit", "can_init", "cpuDeviceInit"}));
}

TEST_F(BoardStartupTest, StartsTheDevicesQuietly)
{
    BoardStartup();
    runFor(0.1);
    for (const char* name : {"NfIodev0", "GpioDev0", "CpuDev", "TwiDev0", "DmxDev1", "DmxDev2", "_nandflashbuf", "_twibuf0",
                             "_dmxbuf1", "_dmxbuf2"}) {
        SCOPED_TRACE(name);
        rtos::Object object = nullptr;
        EXPECT_EQ(rtos::RequestResource(&object, name, rtos::ResourceManagerPassword()), rtos::Success);
    }
    EXPECT_NE(rtos::emulation::DescribeTasks().find("nand_task"), std::string::npos);
    EXPECT_TRUE(board().Pmc().PeripheralClocks() & (1u << 1));  // system controller
    EXPECT_EQ(board().Watchdog().Written(0x04), 0x8000u);
    EXPECT_EQ(console(), "");
}

TEST_F(BoardStartupTest, TargetNameCarriesTheRoundedProcessorClock)
{
    struct Case {
        uint32_t pllA;
        uint32_t masterClock;
        const char* name;
    };
    // PLL A = 16367660 / DIV x (MUL + 1); source PLL A, prescaler and divider as given.
    const Case cases[] = {
        {(399u << 16) | 33u, 2u, "VO91DEZ9263-ODAZIR @ 198 MHz"},             // 198.40 MHz
        {(181u << 16) | 15u, 2u | (1u << 8), "VO91DEZ9263-ODAZIR @ 199 MHz"},  // 198.59 MHz
        {(181u << 16) | 15u, 2u | (1u << 2), "VO91DEZ9263-ODAZIR @ 99 MHz"},   // prescaler 2
        {(181u << 16) | 15u, 1u, "VO91DEZ9263-ODAZIR"},                        // main clock: unknown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The registers are set before BSP_Initialize so that the name reflects them. 16367660 /
        // 15 x 182 is about 198.59 MHz and rounds to 199; prescaler 2 halves it to 99.30, which
        // gives 99. The divider in bit 8 leaves the name alone.
        board().Pmc().SetClockRegisters(c.pllA, 0, c.masterClock);
        BSP_Initialize();
        EXPECT_STREQ(RTOS_TargetName(), c.name);
    }
    // The loop ended on the main clock, so the PLL is selected again. The expected value follows
    // integer steps: 16367660 / 15 is cut to 1091177, times 182 gives 198594214, and here the
    // divider does halve the result.
    board().Pmc().SetClockRegisters((181u << 16) | 15u, 0, 2u | (1u << 8));
    BSP_Initialize();
    EXPECT_EQ(GetMasterClock(), 198594214u / 2);
}

TEST_F(BoardStartupTest, MemoryBankSize)
{
    uint32_t kilobytes = 0;
    EXPECT_EQ(BSP_GetMemoryBankSize(1, &kilobytes), 1);
    ASSERT_EQ(BSP_GetMemoryBankSize(0, &kilobytes), 0);
    EXPECT_EQ(kilobytes, 0x10000u);
    // Handing pin 20 of port D to its peripheral B function halves the reported size from 65536 to
    // 32768 KB.
    hw::Write32(chip::PioBase[3] + chip::pio::BSR, 1u << 20);
    hw::Write32(chip::PioBase[3] + chip::pio::PDR, 1u << 20);
    ASSERT_EQ(BSP_GetMemoryBankSize(0, &kilobytes), 0);
    EXPECT_EQ(kilobytes, 0x8000u);
}

TEST_F(BoardStartupTest, ChainedControllerServesHighestPinFirstOnItsOwnVectors)
{
    BoardStartup();
    // A lambda without captures can use this list only because it is static.
    static std::vector<int> served;
    served.clear();
    // Vectors run 32 to a port, with pin 0 of port B at 69 and pin 0 of port D at 101.
    for (int vector : {101 + 3, 101 + 9, 69 + 6}) {
        rtos::InstallInterruptHandler(static_cast<rtos::Value>(vector), "probe",
                                      [](void* context) { served.push_back(static_cast<int>(reinterpret_cast<intptr_t>(context))); },
                                      reinterpret_cast<void*>(static_cast<intptr_t>(vector)));
    }
    // Both PIOD pins have changed when their interrupts are enabled together.
    board().Pio(3).SetWire(3, false);
    board().Pio(3).SetWire(9, false);
    hw::Write32(chip::PioBase[3] + chip::pio::IER, (1u << 3) | (1u << 9));
    hw::Write32(chip::PioBase[1] + chip::pio::IER, 1u << 6);
    board().Pio(1).SetWire(6, true);
    EXPECT_EQ(served, (std::vector<int>{110, 104, 75}));
}

}  // namespace
