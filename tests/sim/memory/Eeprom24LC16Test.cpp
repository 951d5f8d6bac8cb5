#include "sim/memory/Eeprom24LC16.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/BoardFixture.h"

namespace {

class Eeprom24LC16Test : public BoardFixture {
protected:
    std::vector<uint8_t> imageFile() const
    {
        std::ifstream in(stateFolder() + "/eeprom.bin", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
};

// The image is saved whole or not at all: a save that cannot be completed (here the
// host refuses files over 1 KiB, as a full disk or a kill half-way would stop it)
// leaves the previous image in place.
TEST_F(Eeprom24LC16Test, FailedSaveKeepsThePreviousImage)
{
    const uint8_t first[4] = {1, 2, 3, 4};
    board().Eeprom().Load(100, first, 4);
    const std::vector<uint8_t> before = imageFile();
    ASSERT_EQ(2048u, before.size());
    ASSERT_EQ(3, before[102]);

    pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const uint8_t second[4] = {9, 9, 9, 9};
        sim::TheBoard().Eeprom().Load(100, second, 4);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(before, imageFile());
    EXPECT_FALSE(std::filesystem::exists(stateFolder() + "/eeprom.bin.new"));

    const uint8_t third[1] = {7};
    board().Eeprom().Load(0, third, 1);
    EXPECT_EQ(7, imageFile()[0]);
    EXPECT_EQ(3, imageFile()[102]);
}

}  // namespace
