/*
 * Exercises the GPIO device driver through its device registers on a simulated board. A test
 * configures a pin by writing a packed descriptor to register 1, changes its level through
 * register 2, and selects it through register 3 so that register 1 reports on it. Edges are made
 * by moving a board wire and then serving the pin's interrupt vector by hand, and the events they
 * leave are taken from register 2.
 */
#include "kernel/src/at91sam9263_gpio.h"

#include <gtest/gtest.h>

#include "platform/DriverServices.h"
#include "platform/Resources.h"
#include "platform/Semaphores.h"
#include "tests/support/BoardFixture.h"

namespace {

// Descriptor: port bits 0-2, pin 3-7, type 8-11, state 12-13.
constexpr uint32_t D(uint32_t port, uint32_t pin, uint32_t type, uint32_t state)
{
    // D(3, 9, 8, 2) gives 3 + 72 + 2048 + 8192 = 10315. The fields are not masked, so a pin above
    // 31 would spill into the type bits.
    return port | (pin << 3) | (type << 8) | (state << 12);
}

class GpioDeviceTest : public BoardFixture {
protected:
    void SetUp() override
    {
        BoardFixture::SetUp();
        ASSERT_EQ(gpioDeviceInit(), 0);
        ASSERT_EQ(rtos::RequestResource(&device_, "GpioDev0", rtos::ResourceManagerPassword()), rtos::Success);
    }
    rtos::Error write(uint32_t reg, uint32_t value) { return rtos::WriteIODeviceRegister(device_, reg, value); }
    // The selection in register 3 has to come first, because a read of register 1 carries no pin
    // number. A refused read marks the test failed and yields 0.
    uint32_t readPin(uint32_t descriptor)
    {
        EXPECT_EQ(write(3, descriptor), 0);
        rtos::Value value = 0;
        EXPECT_EQ(rtos::ReadIODeviceRegister(device_, 1, &value), 0);
        return value;
    }
    // Drives an external wire and serves the pin's vector the way the chained
    // controller of the board start-up does.
    void edge(uint32_t port, uint32_t pin, bool high, uint32_t firstVector)
    {
        // The wire moves before the vector is served, so the handler finds the new level. Pin 10
        // of port 0 is served as vector 37 + 10 = 47.
        board().Pio(port).SetWire(pin, high);
        rtos::emulation::RunInInterruptContext([&] { rtos::DispatchInterruptVector(firstVector + pin); });
    }
    // Each successful read removes one event and the first refused read ends the loop, so this
    // both counts the events and empties the queue.
    int drainEvents()
    {
        int events = 0;
        rtos::Value value = 0;
        while (rtos::ReadIODeviceRegister(device_, 2, &value) == 0) ++events;
        return events;
    }

    rtos::IODevice device_ = nullptr;
};

TEST_F(GpioDeviceTest, StartUpAndCreateDriveTheirBoardPins)
{
    EXPECT_TRUE(board().Pio(1).Drives(24));
    EXPECT_TRUE(board().Pio(1).Level(24));
    EXPECT_TRUE(board().Pio(3).Drives(14));
    EXPECT_FALSE(board().Pio(3).Level(14));
}

TEST_F(GpioDeviceTest, OutputStatesAndReadBack)
{
    const uint32_t pin = D(3, 9, 8, 2);  // PD9 output, low
    ASSERT_EQ(write(1, pin), 0);
    EXPECT_EQ(readPin(pin), D(3, 9, 8, 2));
    // The type bits are 0 here, yet the read-back still shows type 8: a write to register 2
    // changes the state and leaves the type alone.
    ASSERT_EQ(write(2, D(3, 9, 0, 1)), 0);
    EXPECT_EQ(readPin(pin), D(3, 9, 8, 1));

    // Toggling twice restores the level.
    ASSERT_EQ(write(2, D(3, 9, 0, 3)), 0);
    EXPECT_FALSE(board().Pio(3).Level(9));
    ASSERT_EQ(write(2, D(3, 9, 0, 3)), 0);
    EXPECT_TRUE(board().Pio(3).Level(9));
}

TEST_F(GpioDeviceTest, StateOnAnInputChangesNothing)
{
    ASSERT_EQ(write(1, D(0, 20, 0, 0)), 0);
    board().Pio(0).SetWire(20, false);
    // The write is accepted although the pin is an input. The read-back shows state 2, the low
    // wire, and not the requested state 1.
    ASSERT_EQ(write(2, D(0, 20, 0, 1)), 0);
    EXPECT_FALSE(board().Pio(0).Drives(20));
    EXPECT_EQ(readPin(D(0, 20, 0, 0)), D(0, 20, 0, 2));
}

TEST_F(GpioDeviceTest, SameTypeAgainChangesNothing)
{
    ASSERT_EQ(write(1, D(1, 2, 1, 0)), 0);  // PB2 input with pull-up
    board().Pio(1).Write(0x60, 1u << 2);    // pull-up switched off behind the driver's back
    ASSERT_EQ(write(1, D(1, 2, 1, 0)), 0);
    // Still off, so the repeated descriptor was answered with success without touching the port
    // again.
    EXPECT_FALSE(board().Pio(1).PullUp(2));
}

TEST_F(GpioDeviceTest, RefusedRegistersAndDescriptors)
{
    struct Case {
        const char* name;
        uint32_t reg;
        uint32_t value;
    };
    const Case cases[] = {
        {"register 0", 0, D(0, 1, 8, 1)},
        {"register 4", 4, D(0, 1, 8, 1)},
        {"port 5", 1, D(5, 1, 8, 1)},
        {"port 7 select", 3, D(7, 0, 0, 0)},
        {"edge on PIOC", 1, D(2, 4, 6, 0)},
        {"edge on PIOE", 1, D(4, 18, 2, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(write(c.reg, c.value), 1);
    }
    rtos::Value value = 0;
    EXPECT_EQ(rtos::ReadIODeviceRegister(device_, 3, &value), 1);
    // Register 0 can be read although the table above shows that it refuses writes.
    EXPECT_EQ(rtos::ReadIODeviceRegister(device_, 0, &value), 0);
    EXPECT_EQ(rtos::ReadIODeviceRegister(device_, 2, &value), 1);  // no event pending
}

TEST_F(GpioDeviceTest, EdgeKindsReportTheirEdges)
{
    struct Case {
        const char* name;
        uint32_t type;
        int rising;
        int falling;
    };
    const Case cases[] = {{"rising", 2, 1, 0}, {"falling", 4, 0, 1}, {"both", 6, 1, 1}};
    uint32_t pin = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The wire starts low so that the first edge of each case is a rising one. Each case takes
        // its own pin, 10 to 12, free of the settings of the case before.
        board().Pio(0).SetWire(pin, false);
        ASSERT_EQ(write(1, D(0, pin, c.type, 0)), 0);
        readPin(D(0, pin, c.type, 0));  // the first edge counts only after one read
        drainEvents();
        edge(0, pin, true, 37);
        EXPECT_EQ(drainEvents(), c.rising);
        edge(0, pin, false, 37);
        EXPECT_EQ(drainEvents(), c.falling);
        ++pin;
    }
}

TEST_F(GpioDeviceTest, EventCarriesLevelAfterTheEdgeAndNotifiesTheWaiter)
{
    ASSERT_EQ(write(1, D(1, 6, 6, 0)), 0);
    int woken = 0;
    spawn("waiter", 130, [&] {
        while (rtos::SynchronousReceive(device_, nullptr) == rtos::Success) ++woken;
    });
    // Lets the waiter block on the device before the edge comes.
    runFor(0.01);
    board().Pio(1).SetWire(6, false);
    rtos::emulation::ScheduleEvent(rtos::emulation::TimeFromSeconds(now() + 0.1), [] {
        sim::TheBoard().Pio(1).SetWire(6, true);
        rtos::DispatchInterruptVector(69 + 6);
    });
    runFor(0.2);
    EXPECT_EQ(woken, 1);
    rtos::Value event = 0;
    ASSERT_EQ(rtos::ReadIODeviceRegister(device_, 2, &event), 0);
    // The waiter only received the notification, so the event is still queued. Its state field is
    // 1 because the wire is high after the edge.
    EXPECT_EQ(event, D(1, 6, 6, 1));
}

TEST_F(GpioDeviceTest, ThirtyOneUnreadEventsArriveAndTheThirtySecondLosesThemAll)
{
    ASSERT_EQ(write(1, D(3, 3, 6, 0)), 0);
    for (int i = 0; i < 31; ++i) edge(3, 3, i % 2 == 0 ? false : true, 101);
    EXPECT_EQ(drainEvents(), 31);
    EXPECT_EQ(gpioFifo_Overflows(), 0u);

    for (int i = 0; i < 32; ++i) edge(3, 3, i % 2 == 0 ? false : true, 101);
    EXPECT_EQ(drainEvents(), 0);
    // The counter goes up once for the overflow, not once for each of the 32 lost events.
    EXPECT_EQ(gpioFifo_Overflows(), 1u);
}

}  // namespace
