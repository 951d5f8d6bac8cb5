// A bank deep in a stick's folders, chosen on the display's keys, is installed: the
// whole path of the listed bank reaches the update, however long it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/Emulation.h"
#include "sim/Board.h"
#include "sim/usb/UsbSticks.h"
#include "tests/app/ApplicationFixture.h"
#include "tools/firmware/FirmwareFiles.h"

namespace {

using firmware_files::Bytes;

Bytes Bank(const std::string& tag)
{
    const std::string descriptor = firmware_files::Descriptor("5812_WASH_AP", "2.0.A", "PUBLIC", 140);
    Bytes elf(4000, 0x5A);
    const std::string head = "\x7f" "ELF" + tag;
    std::copy(head.begin(), head.end(), elf.begin());
    return firmware_files::BuildBank({{"./ProjectDescriptorFile.xml", Bytes(descriptor.begin(), descriptor.end())},
                                      {"./bin/", {}},
                                      {"./bin/5812_WASH_AP.bin", firmware_files::BuildImage(elf)},
                                      {"./release.txt", Bytes(tag.begin(), tag.end())}});
}

class DisplayBankChoiceTest : public ApplicationFixture {};

TEST_F(DisplayBankChoiceTest, ABankWithALongPathIsInstalled)
{
    sim::UsbSticks::Watch();
    sim::TheBoard().FitModules("wash");
    bootApplication();
    runUntil(70.0);
    // Three folders of 60 characters, as deep as the listing looks: a path of over 190.
    std::string folder = stateDirectory_ + "/usb/stick/0";
    for (char level = 'a'; level < 'd'; ++level) folder += "/" + std::string(60, level);
    std::filesystem::create_directories(folder);
    firmware_files::WriteFile(folder + "/deep.bank", Bank("deep"));
    sim::DisplayNode& display = *sim::TheBoard().Display();
    runUntil([&] { return display.Param(227) == 2 && display.Param(228) != 0; }, now() + 10);
    ASSERT_EQ(display.Param(227), 2);
    display.Press(248, 0);
    runUntil([] { return rtos::emulation::ResetRequested(); }, now() + 120);
    EXPECT_EQ(console().find("An error occured copying the bank file"), std::string::npos);
    ASSERT_TRUE(rtos::emulation::ResetRequested()) << console();
    Bytes release;
    ASSERT_TRUE(firmware_files::ReadFile(stateDirectory_ + "/flash/vol0/data/app/release.txt", release));
    EXPECT_EQ(std::string(release.begin(), release.end()), "deep");
}

}  // namespace
