/*
 * Drives the GPIO wrapper by logical pin number and checks the result on the simulated ports, and
 * in the other direction changes simulated wires and checks what the wrapper and its callbacks
 * report. The instance is fetched inside a task for each test. The edge tests then start the
 * wrapper's own task, which takes events from the device and runs the matching callback, and a
 * short runFor after a wire change gives it time to do so.
 */
#include "storage/devices/KD_gpio.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/Resources.h"
#include "tests/storage/DeviceWrapperFixture.h"

namespace {

struct EdgeRecorder {
    void onEdge(uint32_t descriptor)
    {
        descriptors.push_back(descriptor);
        // Keeps the name of the task that made the latest call, which shows whether the callback
        // ran in the GPIO task or in the one that registered it.
        task = rtos::TaskName(rtos::CurrentTask());
    }
    std::vector<uint32_t> descriptors;
    std::string task;
};

class KD_gpioTest : public DeviceWrapperFixture {
protected:
    void SetUp() override
    {
        DeviceWrapperFixture::SetUp();
        ASSERT_TRUE(inTask([this] { gpio_ = KD_gpio::GetInstance(); }));
    }
    void startTask()
    {
        ASSERT_TRUE(inTask([this] { gpio_->start(130, 4096); }));
        runFor(0.01);
    }
    KD_gpio* gpio_ = nullptr;
};

TEST_F(KD_gpioTest, ConstructionSetsUpTheLogicalPins)
{
    struct Case {
        uint32_t port;
        uint32_t pin;
        bool output;
        bool high;
    };
    const Case cases[] = {
        {1, 24, true, false}, {3, 10, true, true}, {3, 14, true, true},
        {3, 6, true, false},  {1, 6, false, true}, {0, 18, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "port " << c.port << " pin " << c.pin);
        EXPECT_EQ(board().Pio(c.port).Drives(c.pin), c.output);
        EXPECT_EQ(board().Pio(c.port).Level(c.pin), c.high);
    }
    EXPECT_TRUE(board().Pio(0).PullUp(15));
}

TEST_F(KD_gpioTest, PinOperations)
{
    ASSERT_TRUE(inTask([this] {
        EXPECT_EQ(gpio_->SetPin(5), 0);
        // Logical pin 5 is port 3, pin 9. The level is read from the board first, because GetPin
        // alone would also agree with SetPin if both used the same wrong pin.
        EXPECT_TRUE(board().Pio(3).Level(9));
        EXPECT_TRUE(gpio_->GetPin(5));
        EXPECT_EQ(gpio_->ClearPin(5), 0);
        EXPECT_FALSE(gpio_->GetPin(5));

        // Toggling twice restores the level.
        EXPECT_EQ(gpio_->TogglePin(0), 0);
        EXPECT_TRUE(board().Pio(1).Level(24));
        EXPECT_EQ(gpio_->TogglePin(0), 0);
        EXPECT_FALSE(board().Pio(1).Level(24));

        board().Pio(1).SetWire(2, false);
        EXPECT_FALSE(gpio_->GetPin(10));
        board().Pio(1).SetWire(2, true);
        EXPECT_TRUE(gpio_->GetPin(10));
    }));
}

TEST_F(KD_gpioTest, BadPinsAndTypesAreRefused)
{
    EdgeRecorder recorder;
    ASSERT_TRUE(inTask([&] {
        // Pin 21 is the last valid number and 22 the first refused one. Comparing the descriptor
        // of 21 before and after shows that refused calls leave the last slot alone.
        uint32_t before = gpio_->Descriptor(21);
        EXPECT_EQ(gpio_->SetPin(22), 8);
        EXPECT_EQ(gpio_->ClearPin(100), 8);
        // GetPin has no error code to give, so a bad pin reads as true.
        EXPECT_TRUE(gpio_->GetPin(22));
        GpioCallback callback = GpioCallback::bind<&EdgeRecorder::onEdge>(&recorder);
        EXPECT_EQ(gpio_->SetInterruptHandler(22, 6, callback), 8);
        EXPECT_EQ(gpio_->SetInterruptHandler(12, 1, callback), 8);
        EXPECT_EQ(gpio_->SetInterruptHandler(12, 8, callback), 8);
        EXPECT_EQ(gpio_->RemoveInterruptHandler(22), 8);
        EXPECT_EQ(gpio_->Descriptor(21), before);
    }));
}

TEST_F(KD_gpioTest, EdgeReachesItsCallbackInTheGpioTask)
{
    startTask();
    EdgeRecorder recorder;
    board().Pio(3).SetWire(4, true);  // the display board holds its interrupt line high
    ASSERT_TRUE(inTask([&] {
        EXPECT_EQ(gpio_->SetInterruptHandler(12, 6, GpioCallback::bind<&EdgeRecorder::onEdge>(&recorder)), 0);
    }));
    // The descriptor is 0x0600 for both edges, plus pin 4 shifted left by 3 (0x20), plus port 3,
    // which makes 0x0623. The falling edge arrives as 0x2623 and the rising one as 0x1623.
    board().Pio(3).SetWire(4, false);
    runFor(0.01);
    board().Pio(3).SetWire(4, true);
    runFor(0.01);
    // PD4 both edges: the stored descriptor with the level after each edge.
    EXPECT_EQ(recorder.descriptors, (std::vector<uint32_t>{0x2623, 0x1623}));
    EXPECT_EQ(recorder.task, "KD_gpio");

    ASSERT_TRUE(inTask([&] { EXPECT_EQ(gpio_->RemoveInterruptHandler(12), 0); }));
    board().Pio(3).SetWire(4, false);
    runFor(0.01);
    EXPECT_EQ(recorder.descriptors.size(), 2u);
}

TEST_F(KD_gpioTest, EventOnAnEmptySlotIsReadAndDropped)
{
    startTask();
    rtos::IODevice device = nullptr;
    ASSERT_EQ(rtos::RequestResource(&device, "GpioDev0", rtos::ResourceManagerPassword()), rtos::Success);
    // The edge is armed in the device itself, not through SetInterruptHandler, so the wrapper has
    // no callback for PA15 when the event arrives.
    ASSERT_EQ(rtos::WriteIODeviceRegister(device, 1, 0x0600 | (15 << 3)), 0);  // PA15, both edges
    board().Pio(0).SetWire(15, false);
    runFor(0.01);
    rtos::Value event = 0;
    EXPECT_EQ(rtos::ReadIODeviceRegister(device, 2, &event), 1);
    EXPECT_EQ(console(), "");
}

}  // namespace

namespace {

// A callback runs with the GPIO mutex held and may still drive pins itself.
struct PinFollower {
    void onEdge(uint32_t) { gpio->TogglePin(1); }
    KD_gpio* gpio;
};

TEST_F(KD_gpioTest, CallbackMayDrivePins)
{
    startTask();
    PinFollower follower{gpio_};
    board().Pio(1).SetWire(6, true);
    ASSERT_TRUE(inTask([&] {
        EXPECT_EQ(gpio_->SetInterruptHandler(9, 4, GpioCallback::bind<&PinFollower::onEdge>(&follower)), 0);
        gpio_->GetPin(9);  // a falling-edge pin counts its first edge only after a read
    }));
    board().Pio(1).SetWire(6, false);
    runFor(0.01);
    // A single toggle leaves logical pin 1 high, while a second call for the same edge would take
    // it low again.
    EXPECT_TRUE(board().Pio(1).Level(25));
}

}  // namespace
