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

GeneralTask* Create(const char* name, bool confirmed)
{
    if (std::strcmp(name, "can") == 0) return new CanCompleteTest();
    if (std::strcmp(name, "file") == 0) return new KDFileTest(true, true);
    if (std::strcmp(name, "nand") == 0) return new NandFlashIoDeviceTest();
    if (std::strcmp(name, "eeprom-dump") == 0) return new EepromDumpTask(confirmed);
    if (std::strcmp(name, "fwfile") == 0) return new FwfilecopyTest();
    return nullptr;
}

const char* const Names[] = {"can", "file", "nand", "eeprom-dump", "fwfile"};

}  // namespace

bool IsSelfTest(const char* name)
{
    for (const char* known : Names) {
        if (std::strcmp(name, known) == 0) return true;
    }
    return false;
}

void StartSelfTest(const char* name, bool confirmed)
{
    static GeneralTask* test = nullptr;
    if (std::strcmp(name, "can") == 0) rtos::usleep(CanTestDelayMicroseconds);
    if (test == nullptr && (test = Create(name, confirmed)) != nullptr) {
        test->start(Priority, StackBytes);
    }
}
