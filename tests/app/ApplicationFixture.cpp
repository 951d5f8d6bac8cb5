/*
 * Gives each test a temporary state folder, set before the board starts and removed after the
 * virtual clock's teardown.
 */
#include "tests/app/ApplicationFixture.h"

#include <cstdlib>
#include <filesystem>

#include "pjfs_server/PJFSInit.h"
#include "platform/Boot.h"
#include "platform/HostSettings.h"

void ApplicationFixture::SetUp()
{
    // mkdtemp writes the unique name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/app_tests_XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    stateDirectory_ = made;
    rtos::host::SetStateDirectory(stateDirectory_);
    VirtualTimeFixture::SetUp();
    BoardStartup();
    PJFSInit_StartAddressSpace();
}

void ApplicationFixture::TearDown()
{
    VirtualTimeFixture::TearDown();
    // With an error code a failed removal does not throw.
    std::error_code ignored;
    std::filesystem::remove_all(stateDirectory_, ignored);
}

void ApplicationFixture::bootApplication()
{
    spawn("Initial", 127, [] { ApplicationMain(); }, 0x10000);
}
