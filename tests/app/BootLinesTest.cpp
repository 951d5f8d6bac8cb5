// The console of a start-up with no CAN modules, over the first 120 s: the module
// reset takes about 50 s, every group running to its time limit.
#include <string>
#include <vector>

#include "tests/app/ApplicationFixture.h"

class BootLinesTest : public ApplicationFixture {};

TEST_F(BootLinesTest, PrintsTheStartUpLinesInOrder)
{
    bootApplication();
    runUntil(120.0);

    const std::vector<std::string> lines = {
        "* SVNInfo:",
        "SSQ: set MODULE_STATE_COMMON_INITIALIZATION: OK\n",
        "We dont know what fixture we are :o(",
        "SSQ: set MODULE_STATE_MAINS_VALIDATE_FIRMWARE: OK\n",
        "SSQ: set MODULE_STATE_MAINS_INITIALIZATION: OK\n",
        "SSQ: set MODULE_STATE_MAINS_START_MOTORS: OK\n",
        "SSQ: Reset Complete: OK\n",
        "SSQ: set MODULE_STATE_MAINS_ATTACH_AND_RUN: OK\n",
        "SYSTEM: Lost messages: 0, alloc retries: 0\n",
        "SYSTEM: Lost messages: 0, alloc retries: 0\n",
    };
    size_t from = 0;
    for (const std::string& line : lines) {
        const size_t at = console().find(line, from);
        ASSERT_NE(at, std::string::npos) << "missing after offset " << from << ": " << line << "\n" << console();
        from = at + line.size();
    }
    EXPECT_EQ(console().find("SYSTEM: Lost messages", from), std::string::npos) << "a third statistics line";
}
