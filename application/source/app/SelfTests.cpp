// The developer's self-tests as the host program starts them. Each lives for the
// rest of the run, as on the bench.
#include <cstring>

#include "modules/can/CanCompleteTest.h"
#include "platform/Boot.h"
#include "platform/Tasks.h"
#include "storage/selftest/EepromDumpTask.h"
#include "storage/selftest/FwfilecopyTest.h"
#include "storage/selftest/KDFileTest.h"
#include "storage/selftest/NandFlashIoDeviceTest.h"

namespace {

constexpr rtos::Value Priority = 126;
constexpr rtos::Value StackBytes = 0x4000;
// The CAN test talks through the bus service, whose task the start-up starts within
// the first second; on the bench it is started on a running board.
constexpr rtos::Value CanTestDelayMicroseconds = 3000000;

// One self-test: the name it is started by, how long it waits for the start-up
// first, and how it is made.
struct SelfTest {
    const char* name;
    rtos::Value delayMicroseconds;
    GeneralTask* (*create)(bool confirmed);
};

constexpr SelfTest Tests[] = {
    {"can", CanTestDelayMicroseconds, [](bool) -> GeneralTask* { return new CanCompleteTest(); }},
    {"file", 0, [](bool) -> GeneralTask* { return new KDFileTest(true, true); }},
    {"nand", 0, [](bool) -> GeneralTask* { return new NandFlashIoDeviceTest(); }},
    {"eeprom-dump", 0, [](bool confirmed) -> GeneralTask* { return new EepromDumpTask(confirmed); }},
    {"fwfile", 0, [](bool) -> GeneralTask* { return new FwfilecopyTest(); }},
};

const SelfTest* Find(const char* name)
{
    for (const SelfTest& test : Tests) {
        if (std::strcmp(name, test.name) == 0) return &test;
    }
    return nullptr;
}

}  // namespace

bool IsSelfTest(const char* name)
{
    return Find(name) != nullptr;
}

void StartSelfTest(const char* name, bool confirmed)
{
    static GeneralTask* test = nullptr;
    const SelfTest* known = Find(name);
    if (known == nullptr) return;
    if (known->delayMicroseconds != 0) rtos::usleep(known->delayMicroseconds);
    if (test == nullptr) {
        test = known->create(confirmed);
        test->start(Priority, StackBytes);
    }
}
