// An upload's start code on the line while the running fixture keeps firmware
// reception off (a USB stick is mounted) is refused with a console line; with
// reception on, it starts the upload.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/Board.h"
#include "sim/dmx/DmxPeer.h"
#include "storage/firmware/FirmwareReceiveControl.h"
#include "tests/app/ApplicationFixture.h"

namespace {

class FirmwareReceptionOffTest : public ApplicationFixture {};

TEST_F(FirmwareReceptionOffTest, AnUploadWhileReceptionIsOffIsRefusedWithALine)
{
    bootApplication();
    runUntil(70.0);
    sim::DmxPeer peer(sim::TheBoard().DmxLineOf(2));
    // The firmware start code and the product code, zero-padded to 16 bytes.
    std::vector<uint8_t> header = {0xBB, 'Q', 'R', 'T', 'W', 'A', 'S', 'H'};
    header.resize(17, 0);
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "reception on" : "reception off");
        spawn("Stick", 120, [on] { FirmwareReceiveControl::Enable(on); });
        runFor(0.5);
        clearConsole();
        peer.Send(header);
        runFor(1.5);
        EXPECT_EQ(console().find("DmxDev1: firmware upload refused: firmware reception is off\n") != std::string::npos,
                  !on)
            << console();
        EXPECT_EQ(console().find("DMX Serial Firmware: Hunting MAIN_SYNC...") != std::string::npos, on);
    }
}

}  // namespace
