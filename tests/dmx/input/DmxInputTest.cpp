// DmxInput against two stand-in port devices that log every register write, so the
// sequences of writes can be held against the ones the ports must see.
#include "dmx/input/DmxInput.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dmx/input/KDSerialInTask.h"
#include "kernel/src/at91sam9263_gpio.h"
#include "platform/DriverServices.h"
#include "storage/devices/KD_gpio.h"
#include "storage/firmware/FirmwareReceiveControl.h"
#include "tests/support/BoardFixture.h"

namespace {

struct LoggingPort {
    rtos::IODeviceVector vector{};
    std::map<uint32_t, uint32_t> reads;  // what the read registers answer
    alignas(8) uint8_t region[4096] = {};
};

std::vector<std::string>* theLog = nullptr;

rtos::Error LogWrite(rtos::IODeviceVector* device, rtos::Value reg, rtos::Value value)
{
    theLog->push_back(std::string(device->name) + " " + std::to_string(reg) + "=" + std::to_string(value));
    return 0;
}

rtos::Error AnswerRead(rtos::IODeviceVector* device, rtos::Value reg, rtos::Value* value)
{
    auto& reads = static_cast<LoggingPort*>(device->context)->reads;
    *value = reads.count(reg) ? reads[reg] : 0;
    if (reg == 4 || reg == 8) reads[reg] = 0;  // cleared by the read
    return 0;
}

class DmxInputTest : public BoardFixture {
protected:
    void SetUp() override
    {
        BoardFixture::SetUp();
        theLog = &log_;
        ASSERT_EQ(gpioDeviceInit(), 0);
    }
    void TearDown() override
    {
        BoardFixture::TearDown();
        theLog = nullptr;
    }

    void addPort(LoggingPort& port, const char* device, const char* region)
    {
        port.vector.name = device;
        port.vector.context = &port;
        port.vector.writeRegister = LogWrite;
        port.vector.readRegister = AnswerRead;
        ASSERT_EQ(rtos::RegisterIODeviceVector(&port.vector), rtos::Success);
        ASSERT_EQ(rtos::RegisterMemoryRegion(region, port.region, sizeof port.region), rtos::Success);
    }
    // A body in a task of its own, on ports started as the start-up starts them.
    void inTask(std::function<void()> body)
    {
        spawn("Caller", 127, [body = std::move(body)] {
            DmxInput::Instance()->StartPorts();
            body();
        });
        runFor(0.01);
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> taken;
        taken.swap(log_);
        return taken;
    }

    LoggingPort port1_;
    LoggingPort port2_;
    std::vector<std::string> log_;
};

using Log = std::vector<std::string>;

Log Clear(const char* port)
{
    const std::string p = port;
    return {p + " 7=0", p + " 7=0", p + " 15=0", p + " 16=0"};
}

Log Flags(const char* port, uint32_t dmx, uint32_t rdm, uint32_t firmware)
{
    const std::string p = port;
    return {p + " 7=" + std::to_string(dmx), p + " 15=" + std::to_string(rdm), p + " 16=" + std::to_string(firmware)};
}

Log Join(std::initializer_list<Log> parts)
{
    Log joined;
    for (const Log& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// The first window of a port starts its reception.
Log Window(const char* port, uint32_t first, uint32_t count, uint32_t dmx, uint32_t rdm, uint32_t firmware)
{
    const std::string p = port;
    return Join({{p + " 3=1", p + " 11=" + std::to_string(count), p + " 10=" + std::to_string(first + count), p + " 3=3"},
                 Flags(port, dmx, rdm, firmware)});
}

Log Uid(const char* port)
{
    return {std::string(port) + " 12=27473", std::string(port) + " 13=65536"};
}

// Taking the instance starts nothing: the ports open only when the start-up starts them.
TEST_F(DmxInputTest, TheInstanceAloneOpensNoPort)
{
    addPort(port1_, "DmxDev1", "_dmxbuf1");
    addPort(port2_, "DmxDev2", "_dmxbuf2");
    DmxInput* input = nullptr;
    spawn("Caller", 127, [&input] { input = DmxInput::Instance(); });
    runFor(0.01);
    ASSERT_NE(input, nullptr);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(input->Port(1), nullptr);
    EXPECT_EQ(input->Port(2), nullptr);
    inTask([] {});
    EXPECT_EQ(take(), (Log{"DmxDev1 3=1", "DmxDev2 3=1"}));
    inTask([] {});
    EXPECT_TRUE(take().empty());
}

TEST_F(DmxInputTest, OpenAndEveryPortChoiceWriteTheirRegisters)
{
    addPort(port1_, "DmxDev1", "_dmxbuf1");
    addPort(port2_, "DmxDev2", "_dmxbuf2");
    inTask([] { DmxInput::Instance(); });
    EXPECT_EQ(take(), (Log{"DmxDev1 3=1", "DmxDev2 3=1"}));

    struct Case {
        uint32_t dmx;
        uint32_t rdm;
        Log log;
    };
    // Each choice after the one before: a port is started once, and later only the
    // flags that change are written, never a restart.
    const Case cases[] = {
        {0, 0, Join({Uid("DmxDev1"), Window("DmxDev1", 489, 24, 1, 1, 0)})},
        {1, 1, Join({Uid("DmxDev1"), Flags("DmxDev1", 1, 1, 1)})},
        {3, 3, Uid("DmxDev1")},
        {2, 1, Join({Uid("DmxDev1"), Uid("DmxDev2"), Flags("DmxDev1", 0, 1, 0), Window("DmxDev2", 489, 24, 1, 0, 1)})},
        {2, 2, Join({Uid("DmxDev2"), Clear("DmxDev1"), Flags("DmxDev2", 1, 1, 1)})},
        {1, 7, Join({Uid("DmxDev1"), Flags("DmxDev1", 1, 0, 1), Clear("DmxDev2")})},
        {7, 7, Clear("DmxDev1")},
        {7, 2, Join({Uid("DmxDev2"), Flags("DmxDev2", 0, 1, 0)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dmx) + " " + std::to_string(c.rdm));
        inTask([&c] { EXPECT_EQ(DmxInput::Instance()->ConfigurePorts(489, 24, c.dmx, c.rdm, 0), 0u); });
        EXPECT_EQ(take(), c.log);
    }

    // Firmware receive is a flag of port 1 alone, whatever port carries DMX.
    inTask([] {
        DmxInput::Instance()->ConfigurePorts(489, 24, 2, 1, 0);
        DmxInput::Instance()->EnableFirmwareReceive(false);
    });
    take();
    inTask([] { DmxInput::Instance()->EnableFirmwareReceive(true); });
    EXPECT_EQ(take(), (Log{"DmxDev1 7=0", "DmxDev1 15=1", "DmxDev1 16=1"}));
    inTask([] { DmxInput::Instance()->EnableFirmwareReceive(false); });
    EXPECT_EQ(take(), (Log{"DmxDev1 7=0", "DmxDev1 15=1", "DmxDev1 16=0"}));
}

// A new start address or footprint moves the window of the running port without
// stopping it (a stop would cut the RDM exchange on the line); the same window again
// writes nothing.
TEST_F(DmxInputTest, ANewWindowOnARunningPortIsNoRestart)
{
    addPort(port1_, "DmxDev1", "_dmxbuf1");
    addPort(port2_, "DmxDev2", "_dmxbuf2");
    inTask([] { DmxInput::Instance()->ConfigurePorts(1, 18, 1, 1, 0); });
    EXPECT_EQ(take(), Join({(Log{"DmxDev1 3=1", "DmxDev2 3=1"}), Uid("DmxDev1"), Window("DmxDev1", 1, 18, 1, 1, 1)}));
    inTask([] { DmxInput::Instance()->ConfigurePorts(100, 18, 1, 1, 0); });
    EXPECT_EQ(take(), Join({Uid("DmxDev1"), {"DmxDev1 11=18", "DmxDev1 10=118"}}));
    inTask([] { DmxInput::Instance()->ConfigurePorts(100, 24, 1, 1, 0); });
    EXPECT_EQ(take(), Join({Uid("DmxDev1"), {"DmxDev1 11=24", "DmxDev1 10=124"}}));
    inTask([] { DmxInput::Instance()->ConfigurePorts(100, 24, 1, 1, 0); });
    EXPECT_EQ(take(), Uid("DmxDev1"));
}

// DMX settings applied while a USB stick is mounted keep firmware reception off, and
// the pull turns it on again.
TEST_F(DmxInputTest, SettingsWhileAStickIsMountedKeepFirmwareReceptionOff)
{
    addPort(port1_, "DmxDev1", "_dmxbuf1");
    addPort(port2_, "DmxDev2", "_dmxbuf2");
    inTask([] {
        DmxInput::Instance();
        FirmwareReceiveControl::Enable(false);
    });
    take();
    inTask([] { DmxInput::Instance()->ConfigurePorts(489, 24, 1, 1, 0); });
    EXPECT_EQ(take(), Join({Uid("DmxDev1"), Window("DmxDev1", 489, 24, 1, 1, 0)}));
    inTask([] { FirmwareReceiveControl::Enable(true); });
    EXPECT_EQ(take(), (Log{"DmxDev1 7=1", "DmxDev1 15=1", "DmxDev1 16=1"}));
    inTask([] { DmxInput::Instance()->ConfigurePorts(489, 24, 1, 1, 0); });
    EXPECT_EQ(take(), Uid("DmxDev1"));
    inTask([] { FirmwareReceiveControl::Enable(false); });
    take();
    inTask([] { DmxInput::Instance()->ConfigurePorts(489, 24, 1, 1, 0); });
    EXPECT_EQ(take(), Uid("DmxDev1"));
}

TEST_F(DmxInputTest, TerminationIsPinEight)
{
    addPort(port1_, "DmxDev1", "_dmxbuf1");
    addPort(port2_, "DmxDev2", "_dmxbuf2");
    bool pin = false;
    inTask([&] {
        DmxInput::Instance()->ConfigurePorts(1, 18, 1, 1, 1);
        pin = KD_gpio::GetInstance()->GetPin(8);
    });
    EXPECT_TRUE(pin);
    inTask([&] {
        DmxInput::Instance()->ConfigurePorts(1, 18, 1, 1, 0);
        pin = KD_gpio::GetInstance()->GetPin(8);
    });
    EXPECT_FALSE(pin);
}

// A divider of 0 (DMX ignored) survives a new configuration and every measurement.
TEST_F(DmxInputTest, DividerZeroIsSticky)
{
    addPort(port1_, "DmxDev1", "_dmxbuf1");
    addPort(port2_, "DmxDev2", "_dmxbuf2");
    inTask([] {
        DmxInput::Instance()->ConfigurePorts(1, 24, 1, 1, 0);
        DmxInput::Instance()->SetFrameDivider(0);
    });
    take();
    inTask([] { DmxInput::Instance()->ConfigurePorts(1, 24, 1, 1, 0); });
    for (const std::string& line : take()) EXPECT_NE(line.rfind("DmxDev1 7=", 0), 0u) << line;
    // New flags write the driver's divider; the 0 is written again behind them.
    inTask([] { DmxInput::Instance()->ConfigurePorts(1, 24, 0, 1, 0); });
    EXPECT_EQ(take().back(), "DmxDev1 7=0");
    for (int second = 0; second < 5; ++second) {
        port1_.reads[4] = 200;
        runFor(1.0);
        inTask([] {
            DmxQuality quality;
            DmxInput::Instance()->MeasureQuality(quality);
        });
    }
    EXPECT_EQ(DmxInput::Instance()->FrameDivider(), 0u);
    for (const std::string& line : take()) EXPECT_NE(line.rfind("DmxDev1 7=", 0), 0u) << line;
}

TEST_F(DmxInputTest, QualityStaysWithinZeroAndHundred)
{
    addPort(port1_, "DmxDev1", "_dmxbuf1");
    addPort(port2_, "DmxDev2", "_dmxbuf2");
    inTask([] { DmxInput::Instance()->ConfigurePorts(1, 24, 1, 1, 0); });
    // Half a second: 10 frames give 20 per second, so 15 errors pass the rate test.
    DmxQuality quality;
    runFor(1.0);
    inTask([&] { DmxInput::Instance()->MeasureQuality(quality); });
    port1_.reads[4] = 10;
    port1_.reads[8] = 15;
    port1_.reads[5] = 25;
    runFor(0.5);
    inTask([&] { DmxInput::Instance()->MeasureQuality(quality); });
    EXPECT_EQ(quality.quality, 0.0f);
    EXPECT_EQ(quality.frameSize, 25u);
    port1_.reads[4] = 50;
    port1_.reads[8] = 5;
    runFor(1.0);
    inTask([&] { DmxInput::Instance()->MeasureQuality(quality); });
    EXPECT_FLOAT_EQ(quality.quality, 90.0f);
}

// A port that did not open, or a choice outside the table, leaves the calls on the
// DMX port without a device: nothing is written and nothing breaks.
TEST_F(DmxInputTest, CallsOnAMissingPortDoNothing)
{
    addPort(port1_, "DmxDev1", "_dmxbuf1");
    auto everyCall = [] {
        DmxInput* input = DmxInput::Instance();
        DmxQuality quality;
        input->SetFrameDivider(3);
        input->MeasureQuality(quality);
        input->RestartReceive();
        input->FlushFirmwareReceive();
    };
    inTask(everyCall);  // no DMX port chosen yet
    EXPECT_EQ(take(), (Log{"DmxDev1 3=1"}));
    inTask([&] { DmxInput::Instance()->ConfigurePorts(1, 24, 2, 7, 0); });
    take();
    inTask(everyCall);
    EXPECT_TRUE(take().empty());
    runFor(1.0);
}

}  // namespace
