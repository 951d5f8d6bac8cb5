/*
 * Runs the parameter dump against the simulated EEPROM and checks both the console text and the
 * bytes left in the chip. The flag given to the task decides whether a blank store may be written:
 * without it the dump only reports, with it a default descriptor is created and then read out.
 */
#include "storage/selftest/EepromDumpTask.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/storage/DeviceWrapperFixture.h"

namespace {

class EepromDumpTaskTest : public DeviceWrapperFixture {
protected:
    void dump(bool createDefault)
    {
        ASSERT_TRUE(inTask([&] { EepromDumpTask(createDefault).Dump(); }));
    }
    bool eepromBlank()
    {
        // Looks at the chip itself rather than through the code under test; 0xFF is the erased
        // value.
        for (uint32_t address = 0; address < 2048; ++address) {
            if (board().Eeprom().At(address) != 0xFF) return false;
        }
        return true;
    }
};

TEST_F(EepromDumpTaskTest, WithoutConfirmationABlankStoreIsLeftBlank)
{
    ASSERT_TRUE(eepromBlank());
    dump(false);
    const std::string expected =
        "No descriptor found, not creating a default one without confirmation\n"
        "Read out all parameters\n"
        "All parameters read\n";
    // Only the start of the console is compared, so later output does not matter.
    EXPECT_EQ(expected, console().substr(0, expected.size()));
    EXPECT_TRUE(eepromBlank());
}

TEST_F(EepromDumpTaskTest, WithConfirmationABlankStoreGetsTheDefaultDescriptor)
{
    dump(true);
    const std::string expected =
        "No descriptor found, creating a default one\n"
        "Read out all parameters\n"
        "ParameterId_8 is 02 00 00 00 00 01\n"
        "ParameterId_9 is 3232235876\n"
        "ParameterId_10 is 0\n"
        "ParameterId_11 is 4294967040\n"
        "ParameterId_12 is 0\n"
        "All parameters read\n";
    EXPECT_EQ(expected, console().substr(0, expected.size()));
    // The default descriptor must stay below address 40; a stray write between 40 and 499 shows
    // here.
    for (uint32_t address = 40; address < 500; ++address) {
        ASSERT_EQ(0xFF, board().Eeprom().At(address)) << address;
    }

    // A valid store is read as it stands, also with confirmation.
    clearConsole();
    dump(true);
    // Position 0 means that no line about a missing descriptor came before the read-out.
    EXPECT_EQ(0u, console().find("Read out all parameters\nParameterId_8 is"));
}

}  // namespace
