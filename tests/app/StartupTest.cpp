// The start-up order: every task that the initial task and the sequencer let run, with
// its priority and stack size, and the services they call in between.
#include <cstdint>
#include <string>
#include <vector>

#include "framework/util/SVNInfo.h"
#include "storage/devices/KD_gpio.h"
#include "storage/firmware/FileBank2Handler.h"
#include "platform/Boot.h"
#include "platform/Tasks.h"
#include "tests/app/ApplicationFixture.h"

namespace {

struct Step {
    std::string what;  // a task name, or the service called
    uint32_t priority;
    uint32_t stack;
    bool operator==(const Step&) const = default;
};

std::vector<Step> g_steps;

// Only what the start-up itself does counts, not what the started tasks do later.
bool fromStartup()
{
    rtos::Task current = rtos::CurrentTask();
    if (current == nullptr) {
        return false;
    }
    const std::string name = rtos::TaskName(current);
    return name == "Initial" || name == "SSQ";
}

void recordCall(const char* service)
{
    if (fromStartup()) {
        g_steps.push_back({service, 0, 0});
    }
}

}  // namespace

extern "C" {
rtos::Error __real__ZN4rtos7RunTaskEPNS_10TaskRecordE(rtos::Task task);
void __real__ZN9TextTable4InitERK7SVNInfo(const SVNInfo& build);
void __real__ZN16FileBank2Handler7StartupEv(FileBank2Handler* self);
int32_t __real__ZN7KD_gpio6SetPinEj(KD_gpio* self, uint32_t pin);

rtos::Error __wrap__ZN4rtos7RunTaskEPNS_10TaskRecordE(rtos::Task task)
{
    if (fromStartup()) {
        g_steps.push_back({rtos::TaskName(task), rtos::TaskPriority(task), rtos::TaskStackSize(task)});
    }
    return __real__ZN4rtos7RunTaskEPNS_10TaskRecordE(task);
}

void __wrap__ZN9TextTable4InitERK7SVNInfo(const SVNInfo& build)
{
    recordCall("TextTable::Init");
    __real__ZN9TextTable4InitERK7SVNInfo(build);
}

void __wrap__ZN16FileBank2Handler7StartupEv(FileBank2Handler* self)
{
    recordCall("FileBank2Handler::Startup");
    __real__ZN16FileBank2Handler7StartupEv(self);
}

int32_t __wrap__ZN7KD_gpio6SetPinEj(KD_gpio* self, uint32_t pin)
{
    recordCall(pin == 0 ? "KD_gpio::SetPin(0)" : "KD_gpio::SetPin(other)");
    return __real__ZN7KD_gpio6SetPinEj(self, pin);
}
}

class StartupTest : public ApplicationFixture {};

TEST_F(StartupTest, StartsEveryTaskInOrderWithItsPriorityAndStack)
{
    g_steps.clear();
    bootApplication();
    runUntil(30.0);

    const std::vector<Step> expected = {
        {"DebugLedBlink", 127, 4096},
        {"SSQ", 127, 0x5a000},
        {"TextTable::Init", 0, 0},
        {"GeneralTiming", 128, 4096},
        {"Database", 126, 4096},
        // The DMX ports, started before the firmware task that reads port 1.
        {"Serial1 In", 136, 4096},
        {"Serial2 In", 136, 4096},
        {"SerialOut", 131, 4096},
        {"FileBank2Handler::Startup", 0, 0},
        {"CopyFileManager", 127, 4096},
        {"DMXfirmware", 127, 4096},
        {"KD_gpio", 130, 4096},
        {"KD_gpio::SetPin(0)", 0, 0},
        {"FirmwareUtil", 126, 4096},
        {"Cooling module", 127, 4608},
        {"BusManager Task", 127, 28672},
        {"AutomountTask", 126, 8192},
        {"KDBus Task", 137, 4096},
        // The sequence player, started before the DMX decoder that drives it.
        {"SequencePlayer", 127, 4096},
        {"UploadProgress ", 127, 4096},  // "UploadProgress Task" cut to 15 characters
        {"LampDrv", 127, 4096},
        {"CmyMixer", 127, 4096},
        {"FixtureDmx", 127, 4096},
        {"FixtureRdm", 127, 4096},
        {"Safety Task", 127, 4096},
        {"Service", 127, 4096},
        // Mains running: the motor task after module state 3, the reset task at the reset.
        {"Motor", 132, 4096},
        {"ResetModules", 127, 4096},
    };
    ASSERT_EQ(g_steps.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(g_steps[i].what, expected[i].what) << "step " << i;
        EXPECT_EQ(g_steps[i].priority, expected[i].priority) << g_steps[i].what;
        EXPECT_EQ(g_steps[i].stack, expected[i].stack) << g_steps[i].what;
    }
}
