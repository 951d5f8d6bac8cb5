/*
 * Parses one fixed set of version inputs repeatedly and compares the filled record with the
 * expected values, stopping at the first mismatch. The outcome is visible on the console only when
 * run as a task, because run drops the result of Test.
 */
#include "storage/selftest/FwfilecopyTest.h"

#include "platform/Console.h"

FwfilecopyTest::FwfilecopyTest(uint32_t repetitions) : GeneralTask("FwfilecopyTest"), m_repetitions(repetitions) {}

void FwfilecopyTest::run()
{
    Test();
}

bool FwfilecopyTest::Test()
{
    for (uint32_t i = 0; i < m_repetitions; ++i) {
        BankVersionRecord record;
        // "1.2.A" must come out as major 1, minor 2 and build character 'A', with internalBuild
        // and modified both 0.
        const int32_t result = ParseVersionText("i:/vol0/data/banks/test.bank", "1.2.A", "PUBLIC", "1029", "1029",
                                                "no", OwnProjectIndex, record);
        if (result != 0 || record.major != 1 || record.minor != 2 || record.buildCharacter != 'A' ||
            record.internalBuild != 0 || record.modified != 0 || record.projectIndex != OwnProjectIndex) {
            // A build character of 0 is printed as '-', since a zero byte would not show in the
            // line.
            rtos::ConsolePrintf("FwfilecopyTest: failed - result %d, version %u.%u.%c, internal %u, modified %u\n",
                                static_cast<int>(result), record.major, record.minor,
                                record.buildCharacter != 0 ? record.buildCharacter : '-', record.internalBuild,
                                record.modified);
            return false;
        }
    }
    rtos::ConsolePuts("FwfilecopyTest: succeeded\n");
    return true;
}
