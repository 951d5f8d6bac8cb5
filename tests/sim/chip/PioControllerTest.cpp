/*
 * Checks the parallel I/O controller model through its registers, as a driver would see it, while
 * the test plays the outside world by setting or releasing wires on the model. One test covers how
 * a pin level is decided, one how a change is latched and raises an interrupt, and the last what
 * an access outside the modelled peripherals does.
 */
#include "sim/chip/PioController.h"

#include <gtest/gtest.h>

#include "platform/DriverServices.h"
#include "sim/chip/Chip.h"
#include "sim/chip/RegisterAccess.h"
#include "tests/support/BoardFixture.h"

namespace {

namespace pio = chip::pio;

class PioControllerTest : public BoardFixture {
protected:
    // Must be the controller whose registers start at 0xFFFFF600, since the tests set a wire here
    // and read the result there.
    sim::PioController& pioC() { return board().Pio(2); }
    void write(uint32_t offset, uint32_t value) { hw::Write32(0xFFFFF600 + offset, value); }
    uint32_t read(uint32_t offset) { return hw::Read32(0xFFFFF600 + offset); }
};

TEST_F(PioControllerTest, LevelIsOwnOutputElseWireElsePullUp)
{
    struct Case {
        const char* name;
        bool output;
        bool outputHigh;
        int wire;  // -1 none
        bool pullUp;
        bool level;
    };
    const Case cases[] = {
        {"output high over a low wire", true, true, 0, false, true},
        {"output low over the pull-up", true, false, -1, true, false},
        {"input follows a low wire", false, true, 0, true, false},
        {"input follows a high wire", false, false, 1, false, true},
        {"input without wire: pull-up", false, false, -1, true, true},
        {"input without wire or pull-up", false, false, -1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.output ? pio::OER : pio::ODR, 1u << 7);
        // The output value is also written for inputs: the third case has it high over a low wire
        // and expects low, so it must not show through.
        write(c.outputHigh ? pio::SODR : pio::CODR, 1u << 7);
        write(c.pullUp ? pio::PUER : pio::PUDR, 1u << 7);
        if (c.wire < 0) {
            pioC().ReleaseWire(7);
        } else {
            pioC().SetWire(7, c.wire == 1);
        }
        EXPECT_EQ((read(pio::PDSR) >> 7) & 1u, c.level ? 1u : 0u);
    }
}

TEST_F(PioControllerTest, ChangeLatchesUntilReadAndRaisesLineOnlyWhenEnabled)
{
    // Static because the handler is a lambda without captures, which can still reach a static
    // local.
    static int runs;
    runs = 0;
    // The handler acknowledges the change by reading the status, as the chained
    // controller does.
    rtos::InstallInterruptHandler(9, "test", [](void*) {
        ++runs;
        hw::Read32(0xFFFFF600 + chip::pio::ISR);
    }, nullptr);
    rtos::EnableInterruptVector(9);
    // Discards changes latched before the test, so that the exact values below hold.
    read(pio::ISR);

    pioC().SetWire(3, false);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(read(pio::ISR), 1u << 3);
    EXPECT_EQ(read(pio::ISR), 0u);

    write(pio::IER, 1u << 3);
    // The handler's read clears the latched change and so drops the line, which is why it runs
    // once and the line is down afterwards.
    pioC().SetWire(3, true);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(pioC().LineRaised());
}

TEST_F(PioControllerTest, UnclaimedAddressStopsTheProgram)
{
    // The death test runs the access in a child process and matches the text on its error output,
    // so the test program itself goes on.
    EXPECT_DEATH(hw::Read32(0x12345678), "0x12345678");
    EXPECT_DEATH(hw::Write32(0x00000010, 1), "no peripheral model claims");
}

}  // namespace
