// The bus service over a stand-in device whose remote answers carry another
// identifier, which the chip's exact-match mailbox never delivers.
#include <gtest/gtest.h>

#include <cstring>

#include "modules/can/KDBus.h"
#include "platform/DriverServices.h"
#include "tests/support/VirtualTimeFixture.h"

namespace {

// The driver functions are plain functions without a context of their own, so they share these
// globals. The device is registered by address and must therefore outlive the bus task that uses
// it.
rtos::IODeviceVector fakeDevice;
CanEvent pending;
bool havePending = false;
CanFrame request;

rtos::Error FakeWriteStatus(rtos::IODeviceVector*, rtos::Value kind, const void* buffer, rtos::Value)
{
    // Keeps the frame for the later register write; other kinds are accepted and ignored.
    if (kind == 2) std::memcpy(&request, buffer, sizeof request);
    return 0;
}

rtos::Error FakeWriteRegister(rtos::IODeviceVector* device, rtos::Value reg, rtos::Value)
{
    if (reg == 2) {
        pending.code = 3;
        pending.frame = request;
        // The answer copies the request except for an identifier one higher, so a request with
        // 0xC000001 is answered by 0xC000002.
        pending.frame.identifier = request.identifier + 1;
        havePending = true;
        // Notifies only after the event is complete, since the reader may fetch it straight away.
        rtos::NotifyIODevice(device);
    }
    return 0;
}

rtos::Error FakeReadStatus(rtos::IODeviceVector*, rtos::Value, void* buffer, rtos::Value)
{
    if (!havePending) return 1;
    // Each event is handed out once; the next call reports that nothing is there.
    havePending = false;
    std::memcpy(buffer, &pending, sizeof pending);
    return 0;
}

class KDBusFakeDeviceTest : public VirtualTimeFixture {};

TEST_F(KDBusFakeDeviceTest, TextBeforeTheInstanceAndAReplyOfAnotherIdentifier)
{
    // Has to come before GetInstance, which creates the instance whose absence is tested here.
    EXPECT_EQ(KDBus::SendText("early"), KDBus::NoInstance);
    fakeDevice = rtos::IODeviceVector{};
    fakeDevice.name = "CanDev0";
    fakeDevice.writeStatus = FakeWriteStatus;
    fakeDevice.writeRegister = FakeWriteRegister;
    fakeDevice.readStatus = FakeReadStatus;
    ASSERT_EQ(rtos::RegisterIODeviceVector(&fakeDevice), rtos::Success);
    KDBus* bus = KDBus::GetInstance();
    bus->start(KDBus::Priority, KDBus::StackBytes);
    int32_t result = -1;
    bool done = false;
    spawn("reader", 127, [&] {
        uint8_t data[2];
        uint32_t length = 2;
        result = bus->Read(0xC000001, data, &length);
        done = true;
    });
    // If Read never returned, result would still be -1 after this second and the check below would
    // fail.
    runUntil([&] { return done; }, 1.0);
    EXPECT_EQ(result, KDBus::NoAnswer);
    EXPECT_NE(console().find("KDBus task started...\n"), std::string::npos);
}

}  // namespace
